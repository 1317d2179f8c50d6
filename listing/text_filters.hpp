// The character filters every writer of the listing and the report uses:
// MaskControls makes the compared text safe to show, PlainGraphics gives
// option A's plain frames. (LowerCase, the third filter, folds option text
// and lives with the option letters.)
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/bounded_text.hpp"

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
// Whether every byte is printable ASCII (32 to 126): such text needs no
// filter and shows the same everywhere. Eight bytes at a time: a byte is
// outside 32 to 126 when its high bit is set, when adding 1 to its low seven
// bits carries into the high bit (127), or when adding 0x60 does not (below
// 32).
inline bool IsPrintableAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kLow = ~kHighBits;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kOffset = 0x6060606060606060ULL;
  std::size_t i = 0;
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

// PlainGraphics of a single box-drawing character.
char PlainGraphic(char c);

// The substitution itself, whatever the options; used inside this module
// and by its tests.
char PlainGraphicsChar(char c);
