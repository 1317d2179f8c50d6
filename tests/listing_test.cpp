// The difference listing through the built program: the screen output
// through a pipe, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/run_program.hpp"

namespace {

RunResult Compare(const std::string& one, const std::string& two, const std::string& options = "/c") {
  TempDir dir;
  dir.Write("one", one);
  dir.Write("two", two);
  return RunKolvanti({.args = {options, "one", "two"}, .dir = dir.Path()});
}

TEST(Listing, TheRoadOfOneMismatch) {
  RunResult run = Compare("a\nb\nc\nd\ne\n", "a\nb\nx\nc\nd\ne\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, ReadFileBytes(SourcePath("tests/golden/road_of_one_mismatch.out")));
}

}  // namespace
