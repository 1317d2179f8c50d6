#include "listing/text_filters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "options/option_gathering.hpp"

namespace {

TEST(MaskControls, ControlsBecomeBlanksAndTheLengthStays) {
  EXPECT_EQ(MaskControls("a\tb\rc\x0C" "d\x7F\x1F").View(), "a b c d\x7F ");
  EXPECT_EQ(MaskControls(std::string("\0x", 2)).View(), " x");
  EXPECT_EQ(MaskControls("").View(), "");
}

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
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at : {0u, 5u, 11u}) {
      std::string text(12, 'x');
      text[at] = static_cast<char>(byte);
      EXPECT_EQ(IsPrintableAscii(text), byte >= 32 && byte <= 126) << byte << " at " << at;
    }
  }
  EXPECT_TRUE(IsPrintableAscii(""));
}

TEST(PlainGraphics, ReplacesExactlyTheBoxCharactersWithOptionA) {
  OptionLetters = "/a";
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
  EXPECT_EQ(changed, 40);
  EXPECT_EQ(PlainGraphics("").View(), "");
}

TEST(PlainGraphics, LeavesTextAloneWithoutOptionA) {
  OptionLetters = "/mt";
  EXPECT_EQ(PlainGraphics("\xDA\xC4\xBF").View(), "\xDA\xC4\xBF");
  OptionLetters.Clear();
}

}  // namespace
