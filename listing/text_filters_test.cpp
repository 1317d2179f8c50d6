/*
 * Checks the filters and the two byte tests at their limits, with lengths and positions chosen to
 * reach each kind of step: whole words or blocks, overlapping or masked last steps, and single
 * trailing bytes. UseWideMasks and PlainFrames are globals, so the tests that change them set them
 * back.
 */
#include "listing/text_filters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "options/option_gathering.hpp"

namespace {

TEST(MaskControls, ControlsBecomeBlanksAndTheLengthStays) {
  // The literal is split after \x0C because the d that follows would be read as another hex digit.
  EXPECT_EQ(MaskControls("a\tb\rc\x0C" "d\x7F\x1F").View(), "a b c d\x7F ");
  // The length is given because a plain literal would end at its zero byte.
  EXPECT_EQ(MaskControls(std::string("\0x", 2)).View(), " x");
  EXPECT_EQ(MaskControls("").View(), "");
}

// Lengths up to 19 cover texts without a full word, and two words with a tail of three bytes. The
// bytes 0xFF and 0x7F must not be taken for controls.
TEST(HasControls, FindsAnyByteBelow32AtAnyPosition) {
  for (std::size_t length = 0; length < 20; ++length) {
    EXPECT_FALSE(HasControls(std::string(length, ' ')));
    EXPECT_FALSE(HasControls(std::string(length, '\xFF')));
    EXPECT_FALSE(HasControls(std::string(length, '\x7F')));
    for (std::size_t at = 0; at < length; ++at) {
      for (char control : {'\0', '\t', '\x1F'}) {
        std::string text(length, 'a');
        text[at] = control;
        EXPECT_TRUE(HasControls(text)) << length << " " << at;
      }
    }
  }
}

TEST(IsPrintableAscii, AcceptsExactly32To126) {
  // Short texts go eight bytes a step; from 16 bytes on, sixteen, with a
  // last step over the tail, or 64 with a masked last step where the
  // processor has AVX-512.
  for (bool wide : {true, false}) {
    UseWideMasks = wide;
    // 12 is one eight-byte step and four single bytes; 37 is two sixteen-byte steps and a last one
    // over bytes 21 to 36; 65 leaves one byte for the masked step.
    for (std::size_t length : {12u, 16u, 37u, 64u, 65u, 128u, 200u, 255u}) {
      for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at : {std::size_t{0}, std::size_t{5}, length - 5, length - 1}) {
          std::string text(length, 'x');
          text[at] = static_cast<char>(byte);
          EXPECT_EQ(IsPrintableAscii(text), byte >= 32 && byte <= 126)
              << byte << " at " << at << " of " << length << (wide ? ", wide" : "");
        }
      }
    }
    // A bad byte just past the text is not looked at.
    std::string padded = std::string(40, 'x') + '\x01';
    EXPECT_TRUE(IsPrintableAscii(std::string_view(padded).substr(0, 40)));
    EXPECT_TRUE(IsPrintableAscii(""));
  }
  UseWideMasks = true;
}

TEST(PlainGraphics, ReplacesExactlyTheBoxCharactersWithOptionA) {
  PlainFrames = true;
  EXPECT_EQ(PlainGraphics(std::string(20, '\xC4')).View(), std::string(20, '-'));
  EXPECT_EQ(PlainGraphics("\xDA\xB3\xC5\xB1\xDB").View(), "*|+\xB1\xDB");
  int changed = 0;
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    if (PlainGraphicsChar(c) != c) {
      ++changed;
      EXPECT_GE(byte, 0xB3);
      EXPECT_LE(byte, 0xDA);
    }
  }
  // 0xB3 to 0xDA is 40 values, so this count and the two limits above together prove that none in
  // the range is left out.
  EXPECT_EQ(changed, 40);
  EXPECT_EQ(PlainGraphics("").View(), "");
  PlainFrames = false;
}

TEST(PlainGraphics, LeavesTextAloneWithoutOptionA) {
  // Set here as well, so that the result does not depend on the order of the tests.
  PlainFrames = false;
  EXPECT_EQ(PlainGraphics("\xDA\xC4\xBF").View(), "\xDA\xC4\xBF");
}

}  // namespace
