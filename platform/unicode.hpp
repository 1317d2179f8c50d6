// Unicode: the rules of text in the utf-8 character set, and the code page
// 437 glyphs both character sets show.
//
// Decoding, display widths and case folding come from tables built into the
// program (unicode_tables.inc, generated from the Unicode 15 data files), not
// from the locale, so that what Kolvanti shows does not depend on LC_ALL.
//
// Text in utf-8 may hold bytes that start no valid UTF-8 sequence (Latin-1
// or binary input). Each such byte is an invalid byte: one character of one
// byte, shown as its code page 437 glyph, one column wide.
//
// ASCII is the common case: a run of ASCII bytes costs no table look-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::size_t kMaxUtf8Bytes = 4;

// One character of utf-8 text.
struct Utf8Char {
  // The code point; for an invalid byte, the byte's value (0x80 to 0xFF).
  char32_t code_point;
  // The bytes it takes in the text: 1 to 4, and 1 for an invalid byte.
  std::uint8_t length;
  // Whether those bytes are the shortest UTF-8 form of a Unicode scalar
  // value (no surrogate, nothing above U+10FFFF, nothing cut short).
  bool valid;

  // Characters are equal when they stand for the same code point, or are
  // the same invalid byte (after LowerChar, İ equals i whatever the lengths).
  friend bool operator==(Utf8Char a, Utf8Char b) {
    return a.code_point == b.code_point && a.valid == b.valid;
  }
};

// The character that starts at byte `at` (below text.size()). The ASCII
// case is inline; DecodeMultibyteUtf8 does the rest.
Utf8Char DecodeMultibyteUtf8(std::string_view text, std::size_t at);
inline Utf8Char DecodeUtf8(std::string_view text, std::size_t at) {
  auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, 1, true};
  return DecodeMultibyteUtf8(text, at);
}

// The length of the start of `text` that is ASCII (bytes below 0x80),
// sixteen bytes at a time, then eight.
inline std::size_t AsciiPrefixLength(std::string_view text) {
  std::size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= text.size(); i += 16) {
    // The high bit of each byte, which only non-ASCII bytes have.
    auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i))));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
  }
#endif
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// Display columns of a code point: 0 for combining marks (general
// categories Mn, Me), format characters (Cf, U+200B among them) other than
// the soft hyphen U+00AD, and the Hangul medial vowels and final consonants
// (U+1160..U+11FF, U+D7B0..U+D7FB), which join the syllable before them;
// 2 for East Asian wide and fullwidth characters (CJK ideographs, most
// emoji); 1 for every other code point. Control characters (C0, DEL, C1)
// are 1 as well: the writers show them as a blank. Unassigned code points
// are 1, except in the CJK blocks and planes that are wide throughout.
// TableWidth is the look-up behind the inline fast path.
int TableWidth(char32_t code_point);
inline int CodePointWidth(char32_t code_point) {
  // Nothing below the combining diacritical marks is anything but 1.
  if (code_point < 0x300) return 1;
  return TableWidth(code_point);
}
// An invalid byte shows as one glyph, one column.
inline int CharWidth(Utf8Char c) { return c.valid ? CodePointWidth(c.code_point) : 1; }
// The display columns of utf-8 text: the sum of its characters' widths.
std::size_t DisplayWidth(std::string_view text);

// The simple lowercase mapping of a code point (UnicodeData.txt, as towlower
// gives it): É to é, Σ to σ, İ to i; ß and code points without a mapping stay
// as they are. Comparing lowered code points ignores the case of letters.
// TableLower is the look-up behind the inline ASCII case.
char32_t TableLower(char32_t code_point);
inline char32_t LowerCodePoint(char32_t code_point) {
  if (code_point < 0x80) {
    return code_point >= 'A' && code_point <= 'Z' ? code_point + ('a' - 'A') : code_point;
  }
  return TableLower(code_point);
}
// A valid character lowered; an invalid byte stays itself. The length stays
// the bytes the character takes in its text.
inline Utf8Char LowerChar(Utf8Char c) {
  if (c.valid) c.code_point = LowerCodePoint(c.code_point);
  return c;
}

// Code page 437. Each byte shows as one code point: bytes below 0x20 as
// themselves (control characters, which the writers mask), 0x20 to 0x7E as
// ASCII, 0x7F to 0xFF as the PC screen's glyphs (0x7F U+2302, 0xB3 U+2502,
// 0xC4 U+2500, 0xFF U+00A0 ...).
char32_t Cp437CodePoint(unsigned char byte);
// The byte that shows as `code_point`, or '?' when none does (for the
// printer, which takes code page 437 only). U+0000 to U+007F are their own
// bytes, so control characters stay controls; every other code point maps
// back only from the glyph of one byte.
char Cp437Byte(char32_t code_point);

// The UTF-8 form of each byte's code point, built from Cp437CodePoint: how
// code page 437 text reaches the screen.
constexpr std::size_t kMaxCp437Utf8Bytes = 3;
struct Cp437Glyph {
  char bytes[kMaxCp437Utf8Bytes];
  std::uint8_t length;
};
extern const std::array<Cp437Glyph, 256> kCp437Glyphs;
inline std::string_view Cp437Utf8(unsigned char byte) {
  const Cp437Glyph& glyph = kCp437Glyphs[byte];
  return std::string_view(glyph.bytes, glyph.length);
}
// Writes Cp437Utf8(byte) to `out` and returns its length. `out` must have
// room for kMaxCp437Utf8Bytes: a copy of fixed size is much faster than one
// of the form's length, and what follows the form is overwritten next.
inline std::size_t PutCp437Utf8(unsigned char byte, char* out) {
  const Cp437Glyph& glyph = kCp437Glyphs[byte];
  std::memcpy(out, glyph.bytes, kMaxCp437Utf8Bytes);
  return glyph.length;
}

// The code point a character shows as: an invalid byte as its code page 437
// glyph.
inline char32_t ShownCodePoint(Utf8Char c) {
  return c.valid ? c.code_point : Cp437CodePoint(static_cast<unsigned char>(c.code_point));
}
// The code point a character stands for where the output must be valid
// UTF-8 (the JSON record): an invalid byte as U+FFFD.
inline char32_t ValidCodePoint(Utf8Char c) { return c.valid ? c.code_point : kReplacementCharacter; }

// Writes the UTF-8 form of a code point to `out` (room for kMaxUtf8Bytes)
// and returns its length; a surrogate or a value above U+10FFFF, which have
// no UTF-8 form, is written as U+FFFD.
std::size_t EncodeUtf8(char32_t code_point, char* out);
void AppendUtf8(std::string& out, char32_t code_point);

// Whole texts. Code page 437 text as UTF-8, byte by byte as Cp437Utf8.
std::string Cp437ToUtf8(std::string_view text);
// utf-8 text as code page 437, character by character as Cp437Byte; an
// invalid byte stays itself, the byte whose glyph the screen shows for it.
std::string Utf8ToCp437(std::string_view text);
// utf-8 text made valid UTF-8: every invalid byte becomes U+FFFD.
std::string ValidUtf8(std::string_view text);
