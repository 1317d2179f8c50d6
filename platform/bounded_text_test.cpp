/*
 * Checks that BoundedText cuts at its capacity when assigned or appended to, and how it compares.
 */
#include "platform/bounded_text.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(BoundedText, AssignmentKeepsTheFirstCharactersUpToTheCapacity) {
  Text40 name(std::string(50, 'x') + "tail");
  EXPECT_EQ(name.Length(), 40u);
  EXPECT_EQ(name.View(), std::string(40, 'x'));

  Text80 exact(std::string(80, 'y'));
  EXPECT_EQ(exact.Length(), 80u);

  Text255 empty("");
  EXPECT_TRUE(empty.Empty());
}

TEST(BoundedText, AppendStopsAtTheCapacity) {
  BoundedText<5> t("abc");
  // Three of five places are taken, so "de" fits and "fg" is dropped.
  t.Append("defg");
  EXPECT_EQ(t.View(), "abcde");
  t.Append('z');
  EXPECT_EQ(t.View(), "abcde");
}

TEST(BoundedText, EqualityComparesLengthsAndBytes) {
  EXPECT_EQ(Text255("ab"), Text255("ab"));
  EXPECT_FALSE(Text255("ab") == Text255("ab "));
  // The explicit length 2 keeps the zero byte in the text.
  EXPECT_FALSE(Text255(std::string_view("a\0", 2)) == Text255("a"));
}
