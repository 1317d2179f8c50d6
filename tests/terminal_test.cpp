#include <gtest/gtest.h>

#include "tests/run_program.hpp"

TEST(Terminal, APipeGetsNoEscapeSequences) {
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("two", "b\n");
  RunResult run = RunKolvanti({.args = {"one", "two"}, .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}
