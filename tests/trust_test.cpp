// What a Linux user meets first, through the built program: differing files
// are never called equal, paths are taken as paths, standard input is "-",
// and --help and --version answer.
#include <gtest/gtest.h>

#include <string>

#include "kolvanti_version.hpp"
#include "tests/run_program.hpp"

namespace {

TEST(OptionsWord, APathIsANameAndAnOptionsWordIsNot) {
  TempDir dir;
  dir.Write("b.txt", "x\n");
  dir.Write("b.bak", "y\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      // No printer is tried: the path is the first file, and it is missing.
      {{"/srv/data/x.txt", "b.txt"}, 254, "Cannot find the \"/srv/data/x.txt\" file; leaving Kolvanti!\n"},
      // An existing name without a further "/" is a name too.
      {{"/", "b.txt"}, 254, "Cannot find the \"/\" file; leaving Kolvanti!\n"},
      {{"/ct", "b.txt", "b.bak"}, 1, ""},
      {{"-ct", "b.txt"}, 1, ""},
  };
  for (const Case& c : cases) {
    RunResult run = RunKolvanti({.args = c.args, .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out) << c.args[0];
    }
  }
}

TEST(HelpAndVersion, AnswerOnStandardOutputAndEndWith0) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"--help", "a", "b"}}) {
    // Whatever follows, and whatever the settings, nothing else happens.
    RunResult run = RunKolvanti({.args = args, .env = {{"KOLVANTI_PRINTER", "/nonexistent/lp"},
                                                       {"KOLVANTI_MEMORY", "bad"}}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Usage:  kolvanti [options]"));
    for (const char* part : {"        P -- directs output to the printer\n", "        Q -- quits\n",
                             "KOLVANTI_MEMORY", "KOLVANTI_PRINTER", "NO_COLOR", "254", "255"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(run.out.find("Cannot access the printer"), std::string::npos);
  }
  RunResult run = RunKolvanti({.args = {"--version"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "kolvanti " + std::string(kVersion) + "\n");
  // Any other first argument that begins with "-" is an options word.
  EXPECT_EQ(RunKolvanti({.args = {"--quiet"}}).exit_code, 255);
}

}  // namespace
