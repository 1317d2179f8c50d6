#include "platform/unicode.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string Utf8Of(char32_t code_point) {
  std::string out;
  AppendUtf8(out, code_point);
  return out;
}

// The characters of a text as DecodeUtf8 steps through it.
std::size_t CharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += DecodeUtf8(text, at).length) ++count;
  return count;
}

TEST(Utf8, EveryScalarValueRoundTripsAndNothingElseEncodes) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes = Utf8Of(c);
    Utf8Char decoded = DecodeUtf8(bytes, 0);
    ASSERT_TRUE(decoded.valid) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(decoded.code_point, c);
    ASSERT_EQ(decoded.length, bytes.size());
    ASSERT_EQ(bytes.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
  }
  EXPECT_EQ(Utf8Of(0xD800), "\uFFFD");
  EXPECT_EQ(Utf8Of(0x110000), "\uFFFD");
}

// Each byte of a sequence that is not valid UTF-8 is one invalid character
// of one byte, one column wide.
TEST(Utf8, BytesOfBrokenSequencesAreEachOneInvalidCharacter) {
  const std::string_view broken[] = {
      "\xE9",              // Latin-1 é
      "\x80",              // a continuation byte alone
      "\xE6\x97",          // 日 cut short
      "\xF0\x9F\x8E",      // 🎉 cut short
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong "/" in three bytes
      "\xF0\x80\x80\xAF",  // and in four
      "\xED\xA0\x80",      // the surrogate U+D800
      "\xF4\x90\x80\x80",  // U+110000
      "\xF8\x88\x80\x80\x80",
      "\xFF",
  };
  for (std::string_view text : broken) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      Utf8Char c = DecodeUtf8(text, at);
      EXPECT_FALSE(c.valid) << at << " in " << testing::PrintToString(text);
      EXPECT_EQ(c.length, 1u);
      EXPECT_EQ(c.code_point, static_cast<unsigned char>(text[at]));
    }
    EXPECT_EQ(DisplayWidth(text), text.size());
  }
  // A broken sequence leaves the character after it whole.
  EXPECT_EQ(CharCount("\xE6\x97" "a\xE6\x97\xA5"), 4u);
}

TEST(DisplayWidth, CountsColumns) {
  const struct {
    std::string_view text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"a", 1},
      {"\u00E9", 1},           // é precomposed
      {"e\u0301", 1},          // é decomposed
      {"\u0301", 0},           // a combining mark alone
      {"\u20DD", 0},           // an enclosing mark
      {"\u65E5", 2},           // 日
      {"\U0001F389", 2},       // 🎉
      {"\uFF21", 2},           // fullwidth A
      {"\u3099", 0},           // a combining mark that is also wide
      {"\u200B", 0},           // zero width space
      {"\u2060\uFEFF", 0},     // other format characters
      {"\u00AD", 1},           // soft hyphen
      {"\u1100\u1161\u11A8", 2},  // a Hangul syllable from its jamo
      {std::string_view("\0\t\x7F", 3), 3},  // controls show as blanks
      {"\u0085", 1},
      {"\u0378", 1},           // unassigned
      {"\U0002FFFD", 2},       // unassigned, in a wide plane
      {"na\u00EFve \u65E5\u672C e\u0301\U0001F389\xE9", 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << testing::PrintToString(c.text);
  }
}

TEST(DisplayWidth, AWideCharacterCountsWhereverItStandsInAsciiText) {
  for (std::size_t length = 0; length < 20; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string text(length, 'x');
      text.insert(at, "\u65E5");
      EXPECT_EQ(DisplayWidth(text), length + 2) << length << " " << at;
    }
  }
}

TEST(LowerCodePoint, GivesTheSimpleLowercaseMapping) {
  const std::pair<char32_t, char32_t> cases[] = {
      {'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'}, {'[', '['},
      {0x00C9, 0x00E9},    // É
      {0x00D7, 0x00D7},    // ×, between the capitals
      {0x03A3, 0x03C3},    // Σ
      {0x03C2, 0x03C2},    // final ς stays
      {0x00DF, 0x00DF},    // ß has no single capital
      {0x0130, 'i'},       // İ
      {0x0100, 0x0101},    // Ā: capitals and small letters alternate
      {0x0101, 0x0101},
      {0x0178, 0x00FF},    // Ÿ
      {0x0414, 0x0434},    // Д
      {0x1E9E, 0x00DF},    // ẞ
      {0x2C6F, 0x0250},    // Ɐ, to a shorter UTF-8 form
      {0xFF21, 0xFF41},    // fullwidth A
      {0x10400, 0x10428},  // Deseret
      {0x65E5, 0x65E5},
  };
  for (auto [upper, lower] : cases) {
    EXPECT_EQ(LowerCodePoint(upper), lower) << std::hex << static_cast<std::uint32_t>(upper);
  }
}

TEST(LowerChar, FoldedCharactersCompareEqualWhateverTheirLengths) {
  EXPECT_EQ(LowerChar(DecodeUtf8("\u0130", 0)), DecodeUtf8("i", 0));
  EXPECT_EQ(LowerChar(DecodeUtf8("\u00C9", 0)), LowerChar(DecodeUtf8("\u00E9", 0)));
  // An invalid byte is not the code point of the same number.
  EXPECT_FALSE(LowerChar(DecodeUtf8("\xC9", 0)) == DecodeUtf8("\u00C9", 0));
  EXPECT_FALSE(LowerChar(DecodeUtf8("\xC9", 0)) == DecodeUtf8("\u00E9", 0));
}

TEST(Cp437, EveryByteFrom0x20RoundTripsThroughItsGlyph) {
  std::set<char32_t> seen;
  for (int b = 0x20; b <= 0xFF; ++b) {
    auto byte = static_cast<unsigned char>(b);
    char32_t code_point = Cp437CodePoint(byte);
    EXPECT_TRUE(seen.insert(code_point).second) << b;
    EXPECT_EQ(Cp437Byte(code_point), static_cast<char>(byte)) << b;
    EXPECT_EQ(Cp437Utf8(byte), Utf8Of(code_point)) << b;
  }
  const std::pair<unsigned char, char32_t> glyphs[] = {
      {'A', 'A'},       {0x7E, '~'},      {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9B, 0x00A2},
      {0xB0, 0x2591},   {0xB3, 0x2502},   {0xC4, 0x2500}, {0xC5, 0x253C}, {0xDA, 0x250C},
      {0xDB, 0x2588},   {0xE1, 0x00DF},   {0xE3, 0x03C0}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (auto [byte, code_point] : glyphs) EXPECT_EQ(Cp437CodePoint(byte), code_point) << int{byte};
}

TEST(Cp437, ControlsStayThemselvesAndOtherCodePointsBecomeAQuestionMark) {
  for (unsigned char byte : {0x00, 0x09, 0x1B, 0x1F}) {
    EXPECT_EQ(Cp437CodePoint(byte), byte);
    EXPECT_EQ(Cp437Byte(byte), static_cast<char>(byte));
  }
  EXPECT_EQ(Cp437Byte(0x7F), '\x7F');
  for (char32_t code_point : {0x0085, 0x00C0, 0x263A, 0x65E5, 0x1F389, 0x10FFFF}) {
    EXPECT_EQ(Cp437Byte(code_point), '?') << std::hex << static_cast<std::uint32_t>(code_point);
  }
}

TEST(Conversions, ConvertWholeTexts) {
  EXPECT_EQ(Cp437ToUtf8("a\x82\xC4\xB3\t"), "a\u00E9\u2500\u2502\t");
  // The printer gets code page 437: an invalid byte as itself.
  EXPECT_EQ(Utf8ToCp437("a\u00E9\u2500\u65E5\xE9\t"), "a\x82\xC4?\xE9\t");
  EXPECT_EQ(ValidUtf8("a\xE9" "b\xE6\x97\U0001F389"), "a\uFFFD" "b\uFFFD\uFFFD\U0001F389");
  EXPECT_EQ(ValidUtf8(""), "");
}

}  // namespace
