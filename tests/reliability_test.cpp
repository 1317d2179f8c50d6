// Bad input, faults and interruptions through the built program: every case
// ends in a defined way, with nothing lost, nothing hanging and no failure
// reported as success. Each test here stands for a row of the README's
// reliability table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/run_program.hpp"

namespace {

RunResult CompareIn(const TempDir& dir, const std::string& one, const std::string& two,
                    const std::string& options = "/ct", const std::map<std::string, std::string>& env = {}) {
  dir.Write("one", one);
  dir.Write("two", two);
  return RunKolvanti({.args = {options, "one", "two"}, .env = env, .dir = dir.Path()});
}

bool HasLine(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

TEST(BadInput, BinaryFilesCompareAsTextLines) {
  TempDir dir;
  std::string binary = std::string("a\0b\xFF\n", 5) + "\x01\x02\r\n" + std::string(300, '\0') + "\n";
  RunResult same = CompareIn(dir, binary, binary);
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_TRUE(HasLine(same.out, "Both files are equal."));
  RunResult early = CompareIn(dir, "a\nb\x1A" "c\nd\n", "a\nb\n");
  EXPECT_EQ(early.exit_code, 0) << "a Ctrl-Z ends the text";
  EXPECT_TRUE(HasLine(early.out, "File one has 2 lines."));
}

TEST(BadInput, AVeryLongLineIsComparedOnItsFirst255Characters) {
  TempDir dir;
  std::string huge(std::size_t{1} << 24, 'z');  // 16 MB on one line
  RunResult run = CompareIn(dir, "x\n" + huge + "1\ny\n", "x\n" + huge + "2\ny\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(HasLine(run.out, "File one has 3 lines."));
}

TEST(BadInput, MillionsOfLines) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 2000000; ++i) many += "line\n";
  RunResult run = CompareIn(dir, many, many + "extra\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(HasLine(run.out, "File one has 2000000 lines."));
  EXPECT_TRUE(HasLine(run.out, "File two has 2000001 lines."));
}

TEST(BadInput, LineEndsOfEveryKindAndNoFinalLineEnd) {
  TempDir dir;
  struct Case {
    const char* one;
    const char* two;
  };
  const Case cases[] = {{"a\rb\rc\r", "a\nb\nc\n"}, {"a\r\nb\nc\r", "a\nb\r\nc"}, {"a\nb\nc", "a\nb\nc\n"}};
  for (const Case& c : cases) {
    RunResult run = CompareIn(dir, c.one, c.two);
    EXPECT_EQ(run.exit_code, 0) << c.one;
    EXPECT_TRUE(HasLine(run.out, "File one has 3 lines.")) << c.one;
  }
}

TEST(BadInput, AnUnreadableFileCountsAsNotFound) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("two", "a\n");
  chmod(dir.File("two").c_str(), 0);
  RunResult run = RunKolvanti({.args = {"/ct", "one", "two"}, .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 254);
  EXPECT_EQ(run.out, "Cannot find the \"two\" file; leaving Kolvanti!\n");
}

TEST(Inputs, PipesFifosAndStandardInputAreReadThroughAPrivateCopy) {
  TempDir dir;
  TempDir tmp;
  dir.Write("two", "a\nb\nc\n");
  std::map<std::string, std::string> env = {{"TMPDIR", tmp.Path()}};
  RunResult substitution = RunKolvanti(
      {.env = env, .dir = dir.Path(),
       .shell_script = "\"$KOLVANTI_BIN\" /ct <(printf 'a\\nx\\nc\\n') <(printf 'a\\nb\\nc\\n')"});
  EXPECT_EQ(substitution.exit_code, 1);
  EXPECT_TRUE(HasLine(substitution.out, "The files contain one mismatch."));

  RunResult fifo = RunKolvanti({.env = env, .dir = dir.Path(),
                                .shell_script = "mkfifo f && (printf 'a\\nb\\nc\\n' > f &) && \"$KOLVANTI_BIN\" /ct f two"});
  EXPECT_EQ(fifo.exit_code, 0);
  EXPECT_TRUE(HasLine(fifo.out, "File f has 3 lines."));

  RunResult standard_input = RunKolvanti({.env = env, .dir = dir.Path(),
                                          .shell_script = "printf 'a\\nb\\n' | \"$KOLVANTI_BIN\" /ct /dev/stdin two"});
  EXPECT_EQ(standard_input.exit_code, 1);
  EXPECT_TRUE(HasLine(standard_input.out, "File /dev/stdin has 2 lines."));

  // Two names for one pipe or FIFO read the one copy: neither a drained
  // pipe nor a second open that waits for a writer.
  const char* same_input_twice[] = {
      "printf 'a\\nb\\n' | \"$KOLVANTI_BIN\" /ct /dev/stdin /dev/fd/0",
      "mkfifo g && (printf 'a\\nb\\n' > g &) && \"$KOLVANTI_BIN\" /ct g ./g",
  };
  for (const char* script : same_input_twice) {
    RunResult twice = RunKolvanti({.env = env, .dir = dir.Path(), .timeout_seconds = 5, .shell_script = script});
    EXPECT_EQ(twice.exit_code, 0) << script;
    EXPECT_TRUE(HasLine(twice.out, "Both files are equal.")) << script << twice.out;
  }

  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "the copies are gone";
}

TEST(Outputs, AFullDiskIsARunTimeErrorWherever) {
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("two", "b\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string shell;
  };
  const Case cases[] = {
      {"listing file", {"/fct", "one", "two"}, "/dev/full\n", ""},
      {"report file", {"/ctr", "one", "two"}, "%eof\n/dev/full\nsorted\n", ""},
      {"sorted report", {"/ctr", "one", "two"}, "%eof\nreport\n/dev/full\n", ""},
      {"standard output", {}, "", "\"$KOLVANTI_BIN\" /ct one two > /dev/full"},
  };
  for (const Case& c : cases) {
    RunResult run = RunKolvanti({.args = c.args, .input = c.input, .dir = dir.Path(), .shell_script = c.shell});
    EXPECT_EQ(run.exit_code, 28) << c.what;
    EXPECT_NE(run.err.find("No space left on device (error 28)"), std::string::npos) << c.what << run.err;
  }
}

TEST(Outputs, ClosedStandardDescriptorsAreNotTakenByTheFilesOfTheRun) {
  // A file opened by the run would take the lowest free descriptor and get
  // the console's text or the error message; the run still fails as it must.
  TempDir dir;
  // Enough changed pairs that the report meets the full disk while the
  // listing file is still open.
  std::string one, two;
  for (int i = 0; i < 20000; ++i) {
    one += "a" + std::to_string(i) + "\n";
    two += "b" + std::to_string(i) + "\n";
  }
  dir.Write("one", one);
  dir.Write("two", two);
  struct Case {
    const char* what;
    std::string script;
    int exit_code;
    const char* file;
    const char* foreign;
  };
  const Case cases[] = {
      {"standard output closed, printer file",
       "printf '%%eof\\nR1\\nS1\\n' | KOLVANTI_PRINTER=pr.out \"$KOLVANTI_BIN\" /prct one two >&-", EBADF, "pr.out",
       "Enter:"},
      {"standard error closed, listing file",
       "printf 'L\\n%%eof\\n/dev/full\\nS\\n' | \"$KOLVANTI_BIN\" /frct one two 2>&- > /dev/null", ENOSPC, "L",
       "kolvanti:"},
  };
  for (const Case& c : cases) {
    RunResult run = RunKolvanti({.dir = dir.Path(), .shell_script = c.script});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(dir.Read(c.file).find(c.foreign), std::string::npos) << c.what;
  }
}

TEST(Outputs, AReaderThatGoesAwayEndsTheRunQuietly) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "left " + std::to_string(i) + "\n";
  dir.Write("one", many);
  dir.Write("two", "");
  RunResult run = RunKolvanti({.dir = dir.Path(),
                               .shell_script = "\"$KOLVANTI_BIN\" /ct one two | head -1 > /dev/null; "
                                               "echo \"${PIPESTATUS[0]}\""});
  EXPECT_EQ(run.out, "141\n");
  EXPECT_EQ(run.err, "");
}

TEST(Outputs, NamesThatReachAnInputAreRefusedAndTheInputsStay) {
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("two", "b\n");
  RunResult run = RunKolvanti({.args = {"/fct", "one", "two"}, .input = "one\n./two\nout\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(dir.Read("one"), "a\n");
  EXPECT_EQ(dir.Read("two"), "b\n");
  EXPECT_NE(dir.Read("out").find("The files contain one mismatch."), std::string::npos);
}

TEST(Keyboard, TheEndOfInputAtEveryPromptEndsTheRunPromptly) {
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("one.bak", "a\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::map<std::string, std::string> env;
    int exit_code;
  };
  const Case cases[] = {
      {"usage screen, then the first name", {}, "", {}, 254},
      {"first name", {}, "", {{"KOLVANTI", "/c"}}, 254},
      {"second name", {}, "one\n", {{"KOLVANTI", "/c"}}, 254},
      {"derived second name", {"/ct", "one"}, "", {{"KOLVANTI", "zz"}}, 254},
      {"listing file: the default name is taken", {"/fct", "one", "one.bak"}, "", {}, 0},
      {"field entries", {"/ctr", "one", "one.bak"}, "", {}, 61},
      {"report names: the default names are taken", {"/ctr", "one", "one.bak"}, "%eof\n", {}, 0},
  };
  for (bool closed : {false, true}) {
    for (const Case& c : cases) {
      if (closed && !c.input.empty()) continue;
      RunResult run = RunKolvanti({.args = c.args, .input = c.input, .close_stdin = closed, .env = c.env,
                                   .dir = dir.Path(), .timeout_seconds = 5});
      EXPECT_FALSE(run.timed_out) << c.what;
      EXPECT_EQ(run.exit_code, c.exit_code) << c.what << (closed ? " (closed)" : " (at its end)");
    }
  }
}

TEST(Settings, MemoryBudgets) {
  TempDir dir;
  struct Case {
    const char* value;
    int exit_code;
  };
  const Case cases[] = {{"0", 12}, {"1", 12}, {"3639", 1}, {"3640", 1}, {"179288", 1},
                        {"99999999999999999999999999", 1}, {"-1", 22}, {"lots", 22}, {"12 ", 22}};
  for (const Case& c : cases) {
    RunResult run = CompareIn(dir, "a\nb\nc\n", "a\nx\nc\n", "/ct", {{"KOLVANTI_MEMORY", c.value}});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.value;
    if (c.exit_code > 1) {
      EXPECT_NE(run.err, "") << c.value;
    }
  }
}

TEST(Settings, ALongKolvantiValueIsCut) {
  TempDir dir;
  dir.Write("data.txt", "a\n");
  dir.Write("data." + std::string(40, 'e').substr(0, 35), "a\n");
  RunResult run = RunKolvanti({.args = {"data.txt"}, .env = {{"KOLVANTI", std::string(300, 'e') + "/ct"}}, .dir = dir.Path()});
  // The value is cut to 255 characters, so its options are lost; the
  // extension makes a derived name cut to 40 characters.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("\u2554"), std::string::npos) << "no option T: the title box is there";
}

TEST(Signals, EndTheRunWith128PlusTheSignal) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 300000; ++i) many += "line " + std::to_string(i) + "\n";
  dir.Write("one", many);
  dir.Write("two", "");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    RunResult at_prompt = RunKolvanti({.keep_stdin_open = true, .env = {{"KOLVANTI", "/c"}}, .dir = dir.Path(),
                                       .signal_when = "First file to compare:  ", .signal_number = signal_number});
    EXPECT_EQ(at_prompt.exit_code, 128 + signal_number);
    RunResult listing = RunKolvanti({.args = {"/ct", "one", "two"}, .dir = dir.Path(),
                                     .signal_when = "line 1", .signal_number = signal_number});
    EXPECT_EQ(listing.exit_code, 128 + signal_number);
  }
}

}  // namespace
