#include <gtest/gtest.h>

#include "tests/run_program.hpp"

TEST(Destinations, AListingFileGetsCodePage437AndCrLf) {
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("two", "b\n");
  RunResult run = RunKolvanti({.args = {"/ft", "one", "two"}, .input = "out.lst\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  std::string listing = dir.Read("out.lst");
  EXPECT_NE(listing.find("\xC4\xC4\xC2\xC4"), std::string::npos);
  EXPECT_NE(listing.find("\r\n"), std::string::npos);
}
