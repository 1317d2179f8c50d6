/*
 * Pins the exit code around its cap; 2^33 would become 0 if narrowed before comparing.
 */
#include "app/run_control.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ExitCodeFor, TheMismatchCountCappedAt253) {
  EXPECT_EQ(ExitCodeFor(0), 0);
  EXPECT_EQ(ExitCodeFor(252), 252);
  EXPECT_EQ(ExitCodeFor(253), 253);
  EXPECT_EQ(ExitCodeFor(254), 253);
  EXPECT_EQ(ExitCodeFor(std::int64_t{1} << 33), 253);
}

}  // namespace
