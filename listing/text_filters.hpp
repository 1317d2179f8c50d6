// The character filters every writer of the listing and the report uses:
// MaskControls makes the compared text safe to show, PlainGraphics gives
// option A's plain frames. (LowerCase, the third filter, folds option text
// and lives with the option letters.)
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "options/option_gathering.hpp"
#include "platform/bounded_text.hpp"
#include "platform/text_reader.hpp"

// Every byte below 32 becomes a blank; the length stays the same.
Text255 MaskControls(std::string_view text);
// Text in the run's character set with every control character as a blank:
// in code page 437 MaskControls; in utf-8 also DEL and U+0080 to U+009F.
std::string MaskTextControls(std::string_view text);

// With option A, the box-drawing bytes 0xB3 to 0xDA become "|", "-", "+"
// or "*"; without it, the text unchanged.
Text255 PlainGraphics(std::string_view text);

// Whether the text holds a byte below 32 (MaskControls would change it).
bool HasControls(std::string_view text);
// Whether the processor has AVX-512, for IsPrintableAscii: set once.
extern const bool kAsciiCheckWide;
// IsPrintableAscii 64 bytes a step, the last step masked: no branch on the
// length of a text of up to 64 bytes.
bool IsPrintableAsciiWide(std::string_view text);

// Whether every byte is printable ASCII (32 to 126): such text needs no
// filter and shows the same everywhere. 64 bytes a step where the
// processor has AVX-512 (and UseWideMasks is on); else sixteen where the
// processor allows (a text of 16 bytes or more ends with a step over its
// last 16, which may go over bytes already passed), else eight: a byte is
// outside 32 to 126 when its high bit is set, when adding 1 to its low
// seven bits carries into the high bit (127), or when adding 0x60 does not
// (below 32).
inline bool IsPrintableAscii(std::string_view text) {
  std::size_t i = 0;
  if (text.size() >= 16 && kAsciiCheckWide && UseWideMasks) return IsPrintableAsciiWide(text);
#ifdef __SSE2__
  if (text.size() >= 16) {
    // As signed bytes, printable ASCII is above 31 and below 127.
    auto outside = [&text](std::size_t at) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      __m128i inside = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(31)),
                                     _mm_cmplt_epi8(block, _mm_set1_epi8(127)));
      return _mm_movemask_epi8(inside) != 0xFFFF;
    };
    for (; i + 16 <= text.size(); i += 16) {
      if (outside(i)) return false;
    }
    return i == text.size() || !outside(text.size() - 16);
  }
#endif
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kLow = ~kHighBits;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kOffset = 0x6060606060606060ULL;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    std::uint64_t low = word & kLow;
    if (((word | (low + kOnes) | ~(low + kOffset)) & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 32 || byte > 126) return false;
  }
  return true;
}

// The substitution itself, whatever the options; used inside this module
// and by its tests.
char PlainGraphicsChar(char c);

// PlainGraphics of a single box-drawing character.
inline char PlainGraphic(char c) {
  return PlainFrames ? PlainGraphicsChar(c) : c;
}
