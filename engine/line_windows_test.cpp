#include "engine/line_windows.hpp"

#include <gtest/gtest.h>

TEST(CapacityForFreeMemory, TheFormulaAndItsBounds) {
  EXPECT_EQ(CapacityForFreeMemory(883112), 5000);
  EXPECT_EQ(CapacityForFreeMemory(883111), 4999);
  EXPECT_EQ(CapacityForFreeMemory(179288), 1001);
  EXPECT_EQ(CapacityForFreeMemory(3640), 3);
  EXPECT_EQ(CapacityForFreeMemory(3639), 2);
  EXPECT_EQ(CapacityForFreeMemory(0), -18);
  EXPECT_EQ(CapacityForFreeMemory(std::int64_t{1} << 60), 5000);
}
