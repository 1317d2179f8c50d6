/*
 * Decodes, measures, lowercases and re-encodes text, converting between UTF-8 and code page 437
 * through lookup tables. Texts in UTF-8 go through WalkUtf8, which hands ASCII runs over whole and
 * sends every other character through DecodeMultibyteUtf8; DisplayWidth sums widths over that
 * walk, while Utf8ToCp437 and ValidUtf8 append to a string by way of ConvertUtf8. The code page
 * tables, one for each direction, are computed at compile time from the same byte-to-code-point
 * function, so they cannot disagree. The functions keep no state between calls.
 */
#include "platform/unicode.hpp"

#include <algorithm>
#include <iterator>

namespace {

struct WidthRange {
  char32_t first;
  char32_t last;
  std::uint8_t width;
};

struct LowerRange {
  char32_t first;
  char32_t last;
  // Signed, because a lowercase form can have the smaller number: U+0178 to U+00FF is a delta of
  // -121.
  std::int32_t delta;
  // Only first, first + step, first + 2 * step and so on have the mapping. It is used as a
  // divisor, so it must not be 0.
  std::uint8_t step;
};

#include "platform/unicode_tables.inc"

// The range of a sorted, disjoint table that holds `code_point`, or null.
template <typename Range, std::size_t N>
const Range* FindRange(const Range (&ranges)[N], char32_t code_point) {
  const Range* end = ranges + N;
  // Finds the first range that ends at or after the code point. As the ranges are sorted and
  // disjoint, no other can hold it, but it may lie in the gap before that range, hence the check
  // of `first`.
  const Range* range = std::lower_bound(
      ranges, end, code_point, [](const Range& r, char32_t c) { return r.last < c; });
  if (range == end || code_point < range->first) return nullptr;
  return range;
}

// The glyphs of the PC screen for the bytes 0x80 to 0xFF (0x7F is U+2302).
constexpr char32_t kHouse = 0x2302;
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

constexpr char32_t Cp437CodePointOf(unsigned char byte) {
  if (byte < 0x7F) return byte;
  return byte == 0x7F ? kHouse : kCp437High[byte - 0x80];
}

// Expects a scalar value and room for the whole form; it checks neither, which EncodeUtf8 does for
// callers outside. U+2502 gives E2 94 82: the top 4 bits, then two groups of 6.
constexpr std::size_t EncodeScalar(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

constexpr std::array<Cp437Glyph, 256> MakeCp437Glyphs() {
  std::array<Cp437Glyph, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    char bytes[kMaxUtf8Bytes] = {};
    std::size_t length = EncodeScalar(Cp437CodePointOf(static_cast<unsigned char>(byte)), bytes);
    Cp437Glyph& glyph = glyphs[static_cast<std::size_t>(byte)];
    // Fits the three bytes of a Cp437Glyph because every code point here is below 0x10000. Unused
    // bytes stay zero from the initialisation above.
    std::copy_n(bytes, length, glyph.bytes);
    glyph.length = static_cast<std::uint8_t>(length);
  }
  return glyphs;
}

// The glyphs of 0x7F to 0xFF by code point, for the way back.
struct GlyphByte {
  char32_t code_point;
  unsigned char byte;
};

constexpr std::array<GlyphByte, 129> MakeGlyphBytes() {
  std::array<GlyphByte, 129> pairs{};
  for (int byte = 0x7F; byte < 256; ++byte) {
    auto b = static_cast<unsigned char>(byte);
    pairs[static_cast<std::size_t>(byte - 0x7F)] = {Cp437CodePointOf(b), b};
  }
  // Cp437Byte searches this table by halves, so it must be in code point order, not byte order.
  std::sort(pairs.begin(), pairs.end(),
            [](GlyphByte a, GlyphByte b) { return a.code_point < b.code_point; });
  return pairs;
}

constexpr std::array<GlyphByte, 129> kGlyphBytes = MakeGlyphBytes();

// Walks utf-8 text: `ascii` takes each run of ASCII bytes whole, `other`
// each other character.
template <typename Ascii, typename Other>
void WalkUtf8(std::string_view text, Ascii ascii, Other other) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t run = AsciiPrefixLength(text.substr(at));
    ascii(text.substr(at, run));
    at += run;
    // The text ended in ASCII; decoding now would read past its end.
    if (at == text.size()) break;
    Utf8Char c = DecodeMultibyteUtf8(text, at);
    other(c);
    at += c.length;
  }
}

// utf-8 text with its ASCII runs copied and every other character appended
// by `convert`.
template <typename Convert>
std::string ConvertUtf8(std::string_view text, Convert convert) {
  std::string out;
  // Only a first estimate: in ValidUtf8 an invalid byte grows from one byte to three.
  out.reserve(text.size());
  WalkUtf8(
      text, [&](std::string_view run) { out.append(run); },
      [&](Utf8Char c) { convert(out, c); });
  return out;
}

}  // namespace

// Built at compile time, so the inline readers in the header can use it even during the start-up
// of other static objects.
constinit const std::array<Cp437Glyph, 256> kCp437Glyphs = MakeCp437Glyphs();

Utf8Char DecodeMultibyteUtf8(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  const Utf8Char invalid{lead, 1, false};
  // The second byte's range excludes overlong forms (after 0xE0 and 0xF0),
  // surrogates (after 0xED) and values above U+10FFFF (after 0xF4).
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code_point = 0;
  // Rules out continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could only start overlong
  // forms, and leads beyond U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return invalid;
  if (lead < 0xE0) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // Since `at` is below the size, this subtraction cannot wrap.
  if (text.size() - at < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[at + i]);
    // Gives up only the lead byte, so the caller resumes at the very next one: E6 97 followed by
    // "a" yields two invalid bytes and then the "a".
    if (byte < low || byte > high) return invalid;
    // The narrowed bounds apply to the second byte alone; later ones take the full continuation
    // range.
    low = 0x80;
    high = 0xBF;
    // For E6 97 A5 the value goes 0x6, 0x197, 0x65E5.
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, static_cast<std::uint8_t>(length), true};
}

int TableWidth(char32_t code_point) {
  // Blocks of one width are answered by a single index. Mixed blocks and code points past the
  // block table need the range search.
  if (code_point / kBlockSize < std::size(kBlockWidths)) {
    std::uint8_t width = kBlockWidths[code_point / kBlockSize];
    if (width != kMixedBlock) return width;
  }
  const WidthRange* range = FindRange(kWidthRanges, code_point);
  return range ? range->width : 1;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  WalkUtf8(
      text, [&](std::string_view run) { width += run.size(); },
      [&](Utf8Char c) { width += static_cast<std::size_t>(CharWidth(c)); });
  return width;
}

char32_t TableLower(char32_t code_point) {
  const LowerRange* range = FindRange(kLowerRanges, code_point);
  // With a range starting at U+0100 and a step of 2, U+0101 is inside but off the step, so it
  // comes back unchanged.
  if (range == nullptr || (code_point - range->first) % range->step != 0) return code_point;
  return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + range->delta);
}

char32_t Cp437CodePoint(unsigned char byte) {
  return Cp437CodePointOf(byte);
}

char Cp437Byte(char32_t code_point) {
  // U+007F returns here as byte 0x7F, the same byte that U+2302 finds through the table.
  if (code_point < 0x80) return static_cast<char>(code_point);
  const GlyphByte* end = kGlyphBytes.data() + kGlyphBytes.size();
  const GlyphByte* found = std::lower_bound(
      kGlyphBytes.data(), end, code_point,
      [](const GlyphByte& g, char32_t c) { return g.code_point < c; });
  // The search stops at the first entry not below the code point, which may be a neighbour: U+00C0
  // lands on U+00C4 and so gives '?'.
  if (found == end || found->code_point != code_point) return '?';
  return static_cast<char>(found->byte);
}

std::size_t EncodeUtf8(char32_t code_point, char* out) {
  bool scalar = code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
  return EncodeScalar(scalar ? code_point : kReplacementCharacter, out);
}

void AppendUtf8(std::string& out, char32_t code_point) {
  char bytes[kMaxUtf8Bytes];
  out.append(bytes, EncodeUtf8(code_point, bytes));
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char byte : text) out.append(Cp437Utf8(static_cast<unsigned char>(byte)));
  return out;
}

std::string Utf8ToCp437(std::string_view text) {
  return ConvertUtf8(text, [](std::string& out, Utf8Char c) {
    // An invalid character carries its raw byte as code point, so the cast restores it: a lone E9
    // stays E9, while a valid U+00E9 becomes 0x82.
    out.push_back(c.valid ? Cp437Byte(c.code_point) : static_cast<char>(c.code_point));
  });
}

std::string ValidUtf8(std::string_view text) {
  return ConvertUtf8(text, [](std::string& out, Utf8Char c) { AppendUtf8(out, ValidCodePoint(c)); });
}
