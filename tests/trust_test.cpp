// What a Linux user meets first, through the built program: differing files
// are never called equal, paths are taken as paths, standard input is "-",
// and --help and --version answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kolvanti_version.hpp"
#include "tests/run_program.hpp"

namespace {

TEST(WholeLines, DifferingFilesAreNeverEqual) {
  struct Case {
    const char* what;
    std::string one, two;
    int exit_code;
  };
  const std::string x300(300, 'x');
  const Case cases[] = {
      {"lines that differ after column 255", x300 + "A\n", x300 + "B\n", 1},
      {"lines equal beyond column 255", x300 + "A\n", x300 + "A\n", 0},
      {"a pair that differs only after a Ctrl-Z in mid-file", "a\n\x1A" "b\n", "a\n", 1},
      {"a Ctrl-Z end mark is no line", "a\n\x1A", "a\n", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("L1", c.one);
    dir.Write("L2", c.two);
    RunResult run = RunKolvanti({.args = {"/ct", "L1", "L2"}, .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.out.find("Both files are equal.") != std::string::npos, c.exit_code == 0) << c.what;
  }
}

TEST(Names, LongPathsDerivedNamesAndStandardInput) {
  TempDir dir;
  const std::string folder = "a folder with a name well over forty characters";
  const std::string deep = dir.File(folder);
  std::filesystem::create_directory(deep);
  for (const auto& [name, bytes] : {std::pair{"old.txt", "a\nb\n"}, {"new.txt", "a\nc\n"},
                                    {"notes.txt", "n\n"}, {"notes.bak", "m\n"}}) {
    dir.Write(folder + "/" + name, bytes);
  }
  struct {
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
  } files{deep};
  // Absolute paths, whole, also as the first argument.
  RunResult absolute = RunKolvanti({.args = {"/ct", files.File("old.txt"), files.File("new.txt")}});
  EXPECT_EQ(absolute.exit_code, 1) << absolute.out;
  EXPECT_NE(absolute.out.find("File " + files.File("new.txt") + " has 2 lines."), std::string::npos);
  // The heading shows a name of more than 38 characters as "..." and its
  // last 35.
  std::string tail = files.File("old.txt").substr(files.File("old.txt").size() - 35);
  EXPECT_NE(absolute.out.find("..." + tail + " "), std::string::npos) << absolute.out;
  RunResult no_options = RunKolvanti({.args = {files.File("old.txt"), files.File("old.txt")},
                                      .env = {{"KOLVANTI", "/ct"}}});
  EXPECT_EQ(no_options.exit_code, 0) << no_options.out;
  // The derived second name from the last component.
  RunResult derived = RunKolvanti({.args = {"/ct", "./notes.txt"}, .dir = deep});
  EXPECT_EQ(derived.exit_code, 1);
  EXPECT_NE(derived.out.find("File ./notes.bak has one line."), std::string::npos) << derived.out;
  // "-" is standard input, read like a pipe.
  RunResult piped = RunKolvanti({.args = {"/ct", "-", "new.txt"}, .input = "a\nc\n", .dir = deep});
  EXPECT_EQ(piped.exit_code, 0) << piped.out;
  EXPECT_NE(piped.out.find("File - has 2 lines."), std::string::npos);
  RunResult twice = RunKolvanti({.args = {"/ct", "-", "-"}, .input = "a\nc\n", .dir = deep});
  EXPECT_EQ(twice.exit_code, 0);
  // A name typed at a prompt may be "-" too; the prompts after it read as at
  // the end of the input.
  RunResult typed = RunKolvanti({.args = {"/ct"}, .input = "-\nnew.txt\n", .dir = deep});
  EXPECT_EQ(typed.exit_code, 254);
  EXPECT_NE(typed.out.find("Second file to compare:  No file name provided"), std::string::npos) << typed.out;
}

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
