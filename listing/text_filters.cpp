/*
 * Blanks control characters, turns box-drawing bytes into plain ones, and tests whether a text
 * holds anything a filter would change. The filters work on a copy; only the utf-8 one rebuilds
 * the text character by character, since a control character there may take two bytes. The
 * processor is asked once, at start-up, and IsPrintableAscii in the header consults that answer
 * before it calls the 64-byte check, whose instructions would stop the program on a processor
 * without them.
 */
#include "listing/text_filters.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "platform/unicode.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

bool HasAsciiCheckWide() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

}  // namespace

// Set while the program's globals are initialised; until then it reads as false, which merely
// selects the narrower check.
const bool kAsciiCheckWide = HasAsciiCheckWide();

__attribute__((target("avx512f,avx512bw"))) bool IsPrintableAsciiWide(std::string_view text) {
  const char* p = text.data();
  std::size_t size = text.size();
  // A byte is printable when it is less than 95 above a blank, unsigned.
  const __m512i blank = _mm512_set1_epi8(' ');
  const __m512i span = _mm512_set1_epi8(95);
  // Strictly more than 64, so that a non-empty text leaves 1 to 64 bytes for the masked step: 65
  // bytes make one full block and a rest of 1.
  for (; size > 64; size -= 64, p += 64) {
    __m512i block = _mm512_loadu_si512(p);
    // The subtraction wraps: 31 becomes 255 and fails, 126 becomes 94 and passes, 127 becomes 95
    // and fails.
    if (_mm512_cmpge_epu8_mask(_mm512_sub_epi8(block, blank), span) != 0) return false;
  }
  // Shifting by 64 would be undefined, hence the separate case. Size 0 gives an empty mask and the
  // answer true.
  const __mmask64 kept = size == 64 ? ~__mmask64{0} : (__mmask64{1} << size) - 1;
  // Bytes outside the mask are not read, so a text that ends just before an unmapped page causes
  // no fault.
  __m512i block = _mm512_maskz_loadu_epi8(kept, p);
  return _mm512_mask_cmpge_epu8_mask(kept, _mm512_sub_epi8(block, blank), span) == 0;
}
#else
const bool kAsciiCheckWide = false;

// No endless recursion: with kAsciiCheckWide false, IsPrintableAscii does not call back here.
bool IsPrintableAsciiWide(std::string_view text) {
  return IsPrintableAscii(text);
}
#endif

Text255 MaskControls(std::string_view text) {
  Text255 result(text);
  for (std::size_t i = 0; i < result.Length(); ++i) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be blanked without
    // the cast.
    if (static_cast<unsigned char>(result[i]) < 32) result.Data()[i] = ' ';
  }
  return result;
}

std::string MaskTextControls(std::string_view text) {
  if (!TextIsUtf8()) return MaskControls(text).Str();
  std::string masked;
  masked.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    Utf8Char c = DecodeUtf8(text, at);
    bool control = c.valid && (c.code_point < 0x20 || c.code_point == 0x7F ||
                               (c.code_point >= 0x80 && c.code_point <= 0x9F));
    // A control character becomes one blank whatever its length, so the two bytes of U+0085 shrink
    // to one. Invalid bytes are copied as they are.
    if (control) {
      masked += ' ';
    } else {
      masked.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return masked;
}

bool HasControls(std::string_view text) {
  // Eight bytes at a time: adding 0x60 to the low seven bits of a byte sets
  // its high bit unless the byte is below 32.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kOffset = 0x6060606060606060ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // 0x1F + 0x60 is 0x7F, high bit clear; 0x20 + 0x60 is 0x80, high bit set. The largest sum is
    // 0xDF, so nothing carries into the next byte. Or-ing in the word itself keeps 0x9F, whose low
    // bits look like 0x1F, from counting as a control.
    if ((~(((word & ~kHighBits) + kOffset) | word) & kHighBits) != 0) return true;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 32) return true;
  }
  return false;
}

char PlainGraphicsChar(char c) {
  // The labels are above 127, so a signed char would match none of them without the cast.
  switch (static_cast<unsigned char>(c)) {
    // Vertical lines and the junctions that open to the left or right.
    case 0xB3: case 0xBA: case 0xB4: case 0xB5: case 0xB6:
    case 0xB9: case 0xC3: case 0xC6: case 0xC7: case 0xCC:
      return '|';
    // Horizontal lines and the junctions that open up or down.
    case 0xC4: case 0xCD: case 0xC1: case 0xC2: case 0xCA:
    case 0xCB: case 0xCF: case 0xD0: case 0xD1: case 0xD2:
      return '-';
    // Four-way crossings.
    case 0xC5: case 0xCE: case 0xD7: case 0xD8:
      return '+';
    // Corners.
    case 0xB7: case 0xB8: case 0xBB: case 0xBC: case 0xBD: case 0xBE:
    case 0xBF: case 0xC0: case 0xC8: case 0xC9: case 0xD3: case 0xD4:
    case 0xD5: case 0xD6: case 0xD9: case 0xDA:
      return '*';
    default:
      return c;
  }
}

Text255 PlainGraphics(std::string_view text) {
  Text255 result(text);
  if (!PlainFrames) return result;
  for (std::size_t i = 0; i < result.Length(); ++i) result.Data()[i] = PlainGraphicsChar(result[i]);
  return result;
}
