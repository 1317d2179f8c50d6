/*
 * Pins the wording of CountSentence, including the plural ending that zero takes and one does not.
 */
#include "listing/summary.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CountSentence, NoOneOrTheNumber) {
  EXPECT_EQ(CountSentence("File a has ", 0, " line", "s"), "File a has no lines.");
  EXPECT_EQ(CountSentence("File a has ", 1, " line", "s"), "File a has one line.");
  EXPECT_EQ(CountSentence("File a has ", 2, " line", "s"), "File a has 2 lines.");
  EXPECT_EQ(CountSentence("The files contain ", 1, " mismatch", "es"), "The files contain one mismatch.");
  EXPECT_EQ(CountSentence("The files contain ", 0, " mismatch", "es"), "The files contain no mismatches.");
}

// 3000000000 is above the largest signed 32-bit value, 2147483647, and 2 to the power 40 is above
// the unsigned limit too, so a count narrowed on its way to the text would fail here.
TEST(CountSentence, CountsBeyond32BitsAreWrittenWhole) {
  EXPECT_EQ(CountSentence("The files contain ", 3000000000LL, " mismatch", "es"),
            "The files contain 3000000000 mismatches.");
  EXPECT_EQ(CountSentence("File a has ", (std::int64_t{1} << 40), " line", "s"),
            "File a has 1099511627776 lines.");
}

}  // namespace

