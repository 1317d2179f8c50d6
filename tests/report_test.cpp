#include <gtest/gtest.h>

#include "tests/run_program.hpp"

TEST(Report, DefaultFieldListAndDefaultNames) {
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("two", "b\n");
  RunResult run = RunKolvanti({.args = {"/rt", "one", "two"}, .input = "%EOF\n\n\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(dir.Read("Kolvanti.@R@").find("Cols 1-10"), std::string::npos);
  EXPECT_NE(dir.Read("Kolvanti.@S@").find("Cols 1-10"), std::string::npos);
}
