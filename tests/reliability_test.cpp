// Bad input, faults and interruptions through the built program: every case
// ends in a defined way, with nothing lost, nothing hanging and no failure
// reported as success. Each test here stands for a row of the README's
// reliability table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/run_program.hpp"

namespace {

// The names are given relative to `dir`, so the summary shows them as "one" and "two". The exit
// code is 0 for equal files and otherwise the number of mismatches, which the tests below expect
// to stop at 253.
RunResult CompareIn(const TempDir& dir, const std::string& one, const std::string& two,
                    const std::string& options = "/ct", const std::map<std::string, std::string>& env = {}) {
  dir.Write("one", one);
  dir.Write("two", two);
  return RunKolvanti({.args = {options, "one", "two"}, .env = env, .dir = dir.Path()});
}

// Only the end of the line is pinned: a longer line that ends in `line` matches too. A last line
// without a line end does not match.
bool HasLine(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

TEST(BadInput, BinaryFilesCompareAsTextLines) {
  TempDir dir;
  // The explicit length 5 keeps the NUL, which would otherwise end the literal. With the parts
  // that follow, this is three lines: one with NUL and 0xFF, one with control characters and CR
  // LF, one of 300 NULs.
  std::string binary = std::string("a\0b\xFF\n", 5) + "\x01\x02\r\n" + std::string(300, '\0') + "\n";
  RunResult same = CompareIn(dir, binary, binary);
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_TRUE(HasLine(same.out, "Both files are equal."));
  // A Ctrl-Z ends the text only as the end-of-file mark; elsewhere it is a
  // character, shown as a blank.
  RunResult marked = CompareIn(dir, "a\nb\n\x1A\x1A", "a\nb\n");
  EXPECT_EQ(marked.exit_code, 0);
  EXPECT_TRUE(HasLine(marked.out, "File one has 2 lines."));
  // The literal is split because the hex escape would take the following "c" as a further digit.
  // The second line is "b", Ctrl-Z, "c" against "b", and the third has no partner: two mismatches.
  RunResult inside = CompareIn(dir, "a\nb\x1A" "c\nd\n", "a\nb\n");
  EXPECT_EQ(inside.exit_code, 2);
  EXPECT_TRUE(HasLine(inside.out, "File one has 3 lines."));
  // Were the text to end at the Ctrl-Z, both files would be the single line "a" and the run would
  // give 0.
  RunResult after = CompareIn(dir, "a\n\x1A" "b\n", "a\n");
  EXPECT_EQ(after.exit_code, 1) << "a pair that differs only after a Ctrl-Z in mid-file";
}

TEST(BadInput, AVeryLongLineIsComparedWhole) {
  TempDir dir;
  std::string huge(std::size_t{1} << 24, 'z');  // 16 MB on one line
  // The long lines differ in their last character, after 16,777,216 equal ones, so a comparison
  // that cut the line short would call the files equal. The short lines around them show that the
  // line count stays right.
  RunResult run = CompareIn(dir, "x\n" + huge + "1\ny\n", "x\n" + huge + "2\ny\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(HasLine(run.out, "File one has 3 lines."));
  EXPECT_EQ(CompareIn(dir, "x\n" + huge + "\ny\n", "x\n" + huge + "\ny\n").exit_code, 0);
}

TEST(BadInput, MillionsOfLines) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 2000000; ++i) many += "line\n";
  // About 10 MB in each file (2,000,000 times 5 bytes), equal up to one extra line at the end, so
  // the mismatch comes up only after two million equal pairs.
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
  // Each pair holds the lines a, b and c with different ends: CR against LF; CR LF, LF and CR
  // against LF, CR LF and none; a last line without an end against one with it. None of this
  // counts as a mismatch, and a missing last end does not cost a line.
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
  // 254 lies above the highest mismatch count, so a script can tell a file that cannot be read
  // from files that differ.
  EXPECT_EQ(run.exit_code, 254);
  EXPECT_EQ(run.out, "Cannot find the \"two\" file; leaving Kolvanti!\n");
}

TEST(Inputs, PipesFifosAndStandardInputAreReadThroughAPrivateCopy) {
  TempDir dir;
  TempDir tmp;
  dir.Write("two", "a\nb\nc\n");
  // The copies go where TMPDIR points; a directory of its own lets the last check see whether one
  // was left behind.
  std::map<std::string, std::string> env = {{"TMPDIR", tmp.Path()}};
  RunResult substitution = RunKolvanti(
      {.env = env, .dir = dir.Path(),
       .shell_script = "\"$KOLVANTI_BIN\" /ct <(printf 'a\\nx\\nc\\n') <(printf 'a\\nb\\nc\\n')"});
  EXPECT_EQ(substitution.exit_code, 1);
  EXPECT_TRUE(HasLine(substitution.out, "The files contain one mismatch."));

  // The writer runs in the background because opening a FIFO for writing waits for a reader, which
  // is the program started after it.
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
    // Opening the FIFO a second time would wait for a writer that has already gone; the short
    // timeout turns such a hang into a failure.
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
  const std::string full = "No space left on device (error 28)";
  // A case gives either `args` with `input` or a shell script. The exit code is the system's error
  // number, 28 for ENOSPC and 27 for EFBIG.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string shell;
    int exit_code;
    std::string message;
  };
  // /dev/full fails writes with ENOSPC. In the report case the shell ignores SIGXFSZ, which would
  // otherwise kill the program at the limit, so the write itself fails with EFBIG; `ulimit -f 0`
  // lets no byte into a regular file.
  const Case cases[] = {
      {"listing file", {"/fct", "one", "two"}, "/dev/full\n", "", 28, full},
      // The report must be a regular file: a file size limit stands for the
      // full disk.
      {"report file", {}, "", "trap '' XFSZ; ulimit -f 0; printf '%%eof\\nreport\\nsorted\\n' | \"$KOLVANTI_BIN\" /ctr one two",
       27, "cannot write \"report\": File too large (error 27)"},
      {"sorted report", {"/ctr", "one", "two"}, "%eof\nreport\n/dev/full\n", "", 28, full},
      {"standard output", {}, "", "\"$KOLVANTI_BIN\" /ct one two > /dev/full", 28, full},
  };
  for (const Case& c : cases) {
    RunResult run = RunKolvanti({.args = c.args, .input = c.input, .dir = dir.Path(), .shell_script = c.shell});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << run.err;
  }
}

// Files "one" and "two" of `count` lines each, every pair of lines changed.
void WriteChangedPairs(const TempDir& dir, int count) {
  std::string one, two;
  for (int i = 0; i < count; ++i) {
    one += "a" + std::to_string(i) + "\n";
    two += "b" + std::to_string(i) + "\n";
  }
  dir.Write("one", one);
  dir.Write("two", two);
}

// A long listing in a regular file is written behind the run, a buffer at
// a time: a write that fails there still ends the run with its error, and
// the file holds the listing up to the failure.
TEST(Outputs, AWriteThatFailsBehindTheRunEndsIt) {
  TempDir dir;
  WriteChangedPairs(dir, 20000);
  struct Case {
    const char* what;
    std::string (*script)(const std::string& file);
  };
  // The file name is a parameter, so the same command runs once without a limit into "whole" and
  // once under the limit into "cut".
  const Case cases[] = {
      {"standard output", [](const std::string& file) { return "\"$KOLVANTI_BIN\" /ct one two > " + file; }},
      {"listing", [](const std::string& file) { return "echo " + file + " | \"$KOLVANTI_BIN\" /fct one two"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult whole = RunKolvanti({.dir = dir.Path(), .shell_script = c.script("whole")});
    const std::string listing = dir.Read("whole");
    // 3 << 19 is 1,572,864 bytes, half as much again as the limit below, so the limit is met in
    // the middle of the listing.
    ASSERT_GT(listing.size(), std::size_t{3} << 19) << whole.err;
    // ulimit -f counts KiB: the file stops at 1 MiB, some writes into the listing.
    RunResult run = RunKolvanti({.dir = dir.Path(), .shell_script = "trap '' XFSZ; ulimit -f 1024; " + c.script("cut")});
    EXPECT_EQ(run.exit_code, EFBIG);
    // The message calls standard output by that name, but a listing by the file name given at the
    // prompt.
    std::string name = std::string(c.what) == "listing" ? "cut" : c.what;
    EXPECT_EQ(run.err, "kolvanti: cannot write \"" + name + "\": File too large (error 27)\n");
    std::string written = dir.Read("cut");
    // Exactly 1,048,576 bytes, 1024 times 1 KiB: what fitted under the limit was written to the
    // last byte, and the next check shows that it is the true beginning of the listing.
    EXPECT_EQ(written.size(), std::size_t{1} << 20);
    EXPECT_TRUE(listing.compare(0, written.size(), written) == 0);
  }
}

TEST(Outputs, ClosedStandardDescriptorsAreNotTakenByTheFilesOfTheRun) {
  // A file opened by the run would take the lowest free descriptor and get
  // the console's text or the error message; the run still fails as it must.
  TempDir dir;
  // Enough changed pairs that the listing meets the full disk while the
  // report file is open.
  WriteChangedPairs(dir, 20000);
  // `file` is the output that could have landed on the closed descriptor, and `foreign` the text
  // that would then turn up in it: a prompt for descriptor 1, the error message for descriptor 2.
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
      {"standard error closed, report file",
       "printf '/dev/full\\n%%eof\\nR\\nS\\n' | \"$KOLVANTI_BIN\" /frct one two 2>&- > /dev/null", ENOSPC, "R",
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
  // Far more output than a pipe holds, so the program is still writing when `head` leaves after
  // one line.
  for (int i = 0; i < 100000; ++i) many += "left " + std::to_string(i) + "\n";
  dir.Write("one", many);
  dir.Write("two", "");
  RunResult run = RunKolvanti({.dir = dir.Path(),
                               .shell_script = "\"$KOLVANTI_BIN\" /ct one two | head -1 > /dev/null; "
                                               "echo \"${PIPESTATUS[0]}\""});
  // 141 is 128 + 13, the shell's way to show an end by SIGPIPE. PIPESTATUS gives the program's
  // status, where `$?` would give that of `head`.
  EXPECT_EQ(run.out, "141\n");
  EXPECT_EQ(run.err, "");
}

TEST(Outputs, NamesThatReachAnInputAreRefusedAndTheInputsStay) {
  TempDir dir;
  dir.Write("one", "a\n");
  dir.Write("two", "b\n");
  // The answers "one" and "./two" are refused, the second although it is spelled differently from
  // the argument, and "out" is taken. The exit code 1 is the one mismatch, not an error.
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
  // The input stops at a different prompt from case to case. Where there is a default name, the
  // end of input takes it and the run completes with 0; a missing input file name gives 254 and
  // missing field entries 61.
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
      // A closed standard input cannot carry answers, so the closed round runs just the five cases
      // whose input is empty.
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
  // One line differs, so a budget that works gives 1. Too little memory gives 12 (ENOMEM), and a
  // value that is not a plain number gives 22 (EINVAL), even for the trailing blank in "12 ". The
  // 26-digit value exceeds 64 bits and must still act as a large budget.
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
  // The value is cut to 255 characters: the option T at 256 is lost.
  RunResult kept = RunKolvanti({.args = {"data.txt", "data.txt"},
                                .env = {{"KOLVANTI", std::string(253, 'e') + "/t"}}, .dir = dir.Path()});
  EXPECT_EQ(kept.exit_code, 0);
  EXPECT_EQ(kept.out.find("\u2554"), std::string::npos) << "option T: no title box";
  // 254 + 2 characters make 256: the slash is the 255th and stays, the "t" is dropped. The run
  // above, with 253 + 2, fits exactly.
  RunResult cut = RunKolvanti({.args = {"data.txt", "data.txt"},
                               .env = {{"KOLVANTI", std::string(254, 'e') + "/t"}}, .dir = dir.Path()});
  EXPECT_EQ(cut.exit_code, 0);
  EXPECT_NE(cut.out.find("\u2554"), std::string::npos) << "no option T: the title box is there";
}

TEST(Signals, EndTheRunWith128PlusTheSignal) {
  TempDir dir;
  std::string many;
  // Long enough that the listing is still being written when the signal arrives.
  for (int i = 0; i < 300000; ++i) many += "line " + std::to_string(i) + "\n";
  dir.Write("one", many);
  dir.Write("two", "");
  // The process ends by the signal itself, so that a script waiting for it
  // sees that it was interrupted.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                            SIGPROF, SIGXCPU, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal_number));
    // Standard input stays open, so the program waits at the prompt; at an end of input it would
    // finish by itself before the signal.
    RunResult at_prompt = RunKolvanti({.keep_stdin_open = true, .env = {{"KOLVANTI", "/c"}}, .dir = dir.Path(),
                                       .signal_when = "First file to compare:  ", .signal_number = signal_number});
    // This checks the signal the process died of, not an exit code: a program that caught SIGINT
    // and returned 130 would look the same in a shell but fail here.
    EXPECT_EQ(at_prompt.signal_number, signal_number);
    RunResult listing = RunKolvanti({.args = {"/ct", "one", "two"}, .dir = dir.Path(),
                                     .signal_when = "line 1", .signal_number = signal_number});
    EXPECT_EQ(listing.signal_number, signal_number);
  }
}

// Files one and two that differ in their second line.
void WriteOneMismatch(const TempDir& dir) {
  dir.Write("one", "a\nb\nc\n");
  dir.Write("two", "a\nx\nc\n");
}

// The lines "Cannot open the file." a run wrote.
int Refusals(const RunResult& run) {
  int count = 0;
  for (std::size_t at = run.out.find("Cannot open the file.\n"); at != std::string::npos;
       at = run.out.find("Cannot open the file.\n", at + 1)) {
    ++count;
  }
  return count;
}

TEST(Protection, NoOutputOverwritesAFileTheRunReadsByAnyName) {
  const std::string kDefinitions = "code,1,3\n%eof\n";
  struct Case {
    const char* what;
    std::string script;
    int refusals;
  };
  // After a refused answer, the next line of the input is the new answer. In the first case the
  // definitions file is refused as the report, "rep" is taken and the empty line accepts the
  // default sorted name, which makes one refusal; in the third, four descriptor paths are refused
  // before "list" is taken.
  const Case cases[] = {
      {"report over the definitions file read",
       "printf 'file=fields.def\\nfields.def\\nrep\\n\\n' | \"$KOLVANTI_BIN\" /crt one two", 1},
      {"sorted report over the definitions file through a link and ./",
       "ln -s fields.def link; printf 'file=./fields.def\\nrep\\nlink\\n./fields.def\\nsrt\\n' | "
       "\"$KOLVANTI_BIN\" /crt one two", 2},
      {"listing over the private copy of a piped input, by its descriptor",
       "printf '/dev/fd/3\\n/dev/fd/4\\n/dev/fd/5\\n/proc/self/fd/4\\nlist\\n' | "
       "\"$KOLVANTI_BIN\" /fct <(cat one) two", 4},
      {"listing over the file standard output goes to",
       "printf 'out\\n./out\\nlist\\n' | \"$KOLVANTI_BIN\" /fct one two > out", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteOneMismatch(dir);
    dir.Write("fields.def", kDefinitions);
    RunResult run = RunKolvanti({.dir = dir.Path(), .timeout_seconds = 10, .shell_script = c.script});
    // The last case redirects the console's text into "out", so both places are read.
    std::string out = run.out + dir.Read("out");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(Refusals({.out = out}), c.refusals) << out;
    EXPECT_EQ(dir.Read("one"), "a\nb\nc\n");
    EXPECT_EQ(dir.Read("fields.def"), kDefinitions);
    EXPECT_TRUE(HasLine(out + dir.Read("list"), "The files contain one mismatch.")) << out;
  }
}

TEST(Protection, APrinterPathThatReachesAFileTheRunReadsCannotBeAccessed) {
  TempDir dir;
  WriteOneMismatch(dir);
  RunResult run = RunKolvanti({.env = {{"KOLVANTI_PRINTER", "/dev/fd/4"}}, .dir = dir.Path(),
                               .shell_script = "\"$KOLVANTI_BIN\" /pct <(cat one) two"});
  // The same message comes three times, with nothing else on standard output, and the run then
  // ends with EEXIST instead of a mismatch count.
  EXPECT_EQ(run.exit_code, EEXIST) << run.err;
  EXPECT_EQ(run.out, "Cannot access the printer.\nCannot access the printer.\nCannot access the printer.\n");
}

TEST(Protection, StandardOutputIntoAnInputEndsTheRunBeforeAnythingIsRead) {
  struct Case {
    const char* redirection;
    const char* name;
  };
  // The redirections append, or open for both reading and writing; a plain ">" would have the
  // shell empty the file before the program starts. In ">> link" the output goes through a
  // symbolic link, and the message names the argument, "one".
  const Case cases[] = {{">> one", "one"}, {"1<> one", "one"}, {">> link", "one"}, {">> ./two", "two"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += std::to_string(i) + "\n";
    dir.Write("one", lines);
    dir.Write("two", "Q" + lines);
    RunResult run = RunKolvanti({.dir = dir.Path(), .timeout_seconds = 5,
                                 .shell_script = std::string("ln -s one link; \"$KOLVANTI_BIN\" /ct one two ") +
                                                 c.redirection});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, EINVAL);
    EXPECT_EQ(run.err, "kolvanti: standard output is the compared file \"" + std::string(c.name) + "\" (error 22)\n");
    EXPECT_EQ(dir.Read("one"), lines);
    EXPECT_EQ(dir.Read("two"), "Q" + lines);
  }
}

// Compares `one` and `two` with a listing so long that it is held in its
// FIFO while `disturbance` is done to the inputs; the summary the run ends
// with and its exit code, or what went wrong.
std::string RunDisturbed(const TempDir& dir, const std::string& disturbance) {
  // The program runs in the background and fills the FIFO; descriptor 3 holds it open between
  // `dd`, which takes one byte, and `cat`, which takes the rest. The listing is larger than the
  // FIFO holds, so the program waits in mid-run while the inputs are changed. `wait $!` then
  // fetches the program's own exit code.
  RunResult run = RunKolvanti(
      {.env = {{"KOLVANTI_MEMORY", "5312"}}, .dir = dir.Path(), .timeout_seconds = 30,
       .shell_script = "mkfifo listing; \"$KOLVANTI_BIN\" /ct one two > listing & exec 3< listing; "
                       // The first byte comes once the comparison has begun.
                       "dd bs=1 count=1 status=none <&3 > /dev/null; " +
                       disturbance + "; cat <&3 | tail -n 3; wait $!; echo \"exit $?\""});
  if (run.timed_out) return "timed out";
  return run.out + run.err;
}

TEST(Inputs, RenamingReplacingOrDeletingAnInputDuringTheRunChangesNothing) {
  struct Case {
    const char* what;
    std::string disturbance;
  };
  const Case cases[] = {
      {"undisturbed", "true"},
      {"renamed over", "mv other one"},
      {"deleted", "rm one"},
      {"replaced", "rm one; cp other one"},
      {"grown", "cat other >> one"},
      {"the other renamed over", "mv other two"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string one, two, other;
    for (int i = 0; i < 40000; ++i) {
      // Numbers divisible by 7 differ: from 0 to 39998 that is 39998 / 7 + 1 = 5715 lines, the
      // count expected at the end.
      one += (i % 7 ? "line " : "changed ") + std::to_string(i) + "\n";
      two += "line " + std::to_string(i) + "\n";
      other += "other " + std::to_string(i) + "\n";
    }
    dir.Write("one", one);
    dir.Write("two", two);
    dir.Write("other", other);
    std::string result = RunDisturbed(dir, c.disturbance);
    if (expected.empty()) expected = result;
    EXPECT_EQ(result, expected);
  }
  // The undisturbed result is checked too, since six equal but wrong results would pass the loop.
  // 5715 mismatches give the exit code 253, the top of its range.
  EXPECT_EQ(expected, "File one has 40000 lines.\nFile two has 40000 lines.\n"
                      "The files contain 5715 mismatches.\nexit 253\n");
}

TEST(Inputs, AnInputTruncatedDuringTheRunEndsItEarlyWithoutAHang) {
  // These shorten the file in place, so a descriptor the program has open sees the change, unlike
  // a rename or a deletion, which leaves the opened file as it was.
  for (const char* disturbance : {": > one", "truncate -s 20000 one", ": > two"}) {
    SCOPED_TRACE(disturbance);
    TempDir dir;
    std::string one, two;
    for (int i = 0; i < 40000; ++i) {
      one += (i % 7 ? "line " : "changed ") + std::to_string(i) + "\n";
      two += "line " + std::to_string(i) + "\n";
    }
    dir.Write("one", one);
    dir.Write("two", two);
    std::string result = RunDisturbed(dir, disturbance);
    EXPECT_NE(result.find("The files contain"), std::string::npos) << result;
    // A mismatch count, not a run-time error or a signal.
    std::size_t exit_at = result.find("exit ");
    ASSERT_NE(exit_at, std::string::npos) << result;
    EXPECT_LE(std::stoi(result.substr(exit_at + 5)), 253) << result;
  }
}

TEST(Reports, AReportThatIsNotARegularFileIsAskedForAgain) {
  for (const char* name : {"/dev/stdout", "fifo", "/dev/null", "/dev/full", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    WriteOneMismatch(dir);
    // The trailing `cat` makes standard output a pipe, so /dev/stdout and /dev/fd/1 are not
    // regular files either. The pipeline's exit code is then that of `cat`, which is why it is not
    // checked.
    RunResult run = RunKolvanti({.dir = dir.Path(), .timeout_seconds = 5,
                                 .shell_script = std::string("mkfifo fifo; printf '%%eof\\n") + name +
                                                 "\\nrep\\nsrt\\n' | \"$KOLVANTI_BIN\" /crt one two | cat"});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(Refusals(run), 1) << run.out;
    EXPECT_TRUE(HasLine(run.out, "The files contain one mismatch.")) << run.out;
    EXPECT_NE(dir.Read("rep").find("\xC0\xC4"), std::string::npos) << "the report was written to its end";
    EXPECT_NE(dir.Read("srt").find("\xC0\xC4"), std::string::npos);
  }
}

TEST(Reports, ASortedReportIntoAFifoOrAPipeIsOpenedOnce) {
  TempDir dir;
  WriteOneMismatch(dir);
  RunResult plain = RunKolvanti({.args = {"/crt", "one", "two"}, .input = "%eof\nrep\nsrt\n", .dir = dir.Path()});
  ASSERT_EQ(plain.exit_code, 1);
  std::string sorted = dir.Read("srt");
  // `cat` ends when the FIFO is first closed by its writer, so if the program opened it once to
  // try it and again to write, "got" would not hold the report. The final `wait` lets `cat` finish
  // before the file is read.
  RunResult fifo = RunKolvanti({.dir = dir.Path(), .timeout_seconds = 5,
                                .shell_script = "mkfifo s; cat s > got & printf '%%eof\\nrep\\ns\\n' | "
                                                "\"$KOLVANTI_BIN\" /crt one two > /dev/null; wait"});
  EXPECT_FALSE(fifo.timed_out);
  EXPECT_EQ(dir.Read("got"), sorted);
  RunResult pipe = RunKolvanti({.dir = dir.Path(), .timeout_seconds = 5,
                                .shell_script = "printf '%%eof\\nrep\\n/dev/stdout\\n' | \"$KOLVANTI_BIN\" /crt one two | cat"});
  EXPECT_FALSE(pipe.timed_out);
  // This is the exit code of `cat`; the run into regular files above gave 1 for the same inputs.
  EXPECT_EQ(pipe.exit_code, 0);
  EXPECT_NE(pipe.out.find(sorted), std::string::npos);
}

TEST(DefinitionsFiles, FilesThatNameThemselvesOrEachOtherEndAtTheConsole) {
  const std::string kNotFound = "# *** Cannot find the file.\n";
  struct Case {
    const char* what;
    std::string script;
    std::string transcript;  // after the first prompt, up to the report prompt
  };
  // In the transcripts, definitions read from a file are echoed after "# ", but answers from
  // standard input are not, so a bare "# " at the end is the console prompt that took %eof. In the
  // last case the file has its own %eof and no further prompt comes; "-" is an ordinary file name
  // here.
  const Case cases[] = {
      {"a file naming itself", "printf 'file=self\\n%%eof\\n\\n\\n' | \"$KOLVANTI_BIN\" /crt one two",
       "# file=self\n" + kNotFound + "# \n"},
      {"by another name", "printf 'x,1,1\\nfile=./self2\\n' > self2; printf 'file=self2\\n%%eof\\n\\n\\n' | \"$KOLVANTI_BIN\" /crt one two",
       "# x,1,1\n# file=./self2\n" + kNotFound + "# \n"},
      {"two naming each other", "printf 'file=a\\n%%eof\\n\\n\\n' | \"$KOLVANTI_BIN\" /crt one two",
       "# x,1,1\n# file=b\n# y,2,1\n# file=a\n" + kNotFound + "# \n"},
      {"standard input", "printf 'file=/dev/stdin\\n%%eof\\n\\n\\n' | \"$KOLVANTI_BIN\" /crt one two",
       kNotFound + "# \n"},
      {"standard input from a file", "printf 'file=answers\\n%%eof\\n\\n\\n' > answers; \"$KOLVANTI_BIN\" /crt one two < answers",
       kNotFound + "# \n"},
      {"the listing file", "printf 'list\\nfile=list\\n%%eof\\n\\n\\n' | \"$KOLVANTI_BIN\" /fcrt one two",
       kNotFound + "# \n"},
      {"the printer file", "printf 'file=printed\\n%%eof\\n\\n\\n' | KOLVANTI_PRINTER=printed \"$KOLVANTI_BIN\" /pcrt one two",
       kNotFound + "# \n"},
      {"a file named -", "printf 'z,3,1\\n%%eof\\n' > -; printf 'file=-\\n\\n\\n' | \"$KOLVANTI_BIN\" /crt one two",
       "# z,3,1\n# %eof\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteOneMismatch(dir);
    dir.Write("self", "file=self\n");
    dir.Write("a", "x,1,1\nfile=b\n");
    dir.Write("b", "y,2,1\nfile=a\n");
    RunResult run = RunKolvanti({.dir = dir.Path(), .timeout_seconds = 5, .shell_script = c.script});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::size_t from = run.out.find("\n# ");
    std::size_t to = run.out.find("\nFile to direct report to");
    ASSERT_NE(from, std::string::npos) << run.out;
    ASSERT_NE(to, std::string::npos) << run.out;
    // `from` is the line end before the first prompt; adding 3 skips it and the prompt's own "# ".
    // `to` is the line end before the report prompt, and the + 1 keeps it in the transcript.
    EXPECT_EQ(run.out.substr(from + 3, to + 1 - from - 3), c.transcript) << run.out;
  }
}

TEST(Memory, AFailedAllocationIsRunTimeError12) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limits leave";
#endif
  TempDir dir;
  WriteOneMismatch(dir);
  // From limits below what loading the program takes to limits where the
  // run goes through, 256 kB apart: every one of them ends in a defined way.
  int failed_allocations = 0;
  for (int kilobytes = 2048; kilobytes <= 32768; kilobytes += 256) {
    SCOPED_TRACE(kilobytes);
    RunResult run = RunKolvanti({.dir = dir.Path(), .shell_script = "ulimit -v " + std::to_string(kilobytes) +
                                                                     "; \"$KOLVANTI_BIN\" /ct one two"});
    // 127 comes from the loader or the shell, before the program's own code runs, so the message
    // must not begin with the program's 10-character prefix "kolvanti: ".
    if (run.exit_code == 127) {
      // The program could not even be loaded.
      EXPECT_NE(run.err.substr(0, 10), "kolvanti: ") << run.err;
    } else if (run.exit_code == ENOMEM) {
      EXPECT_EQ(run.err, "kolvanti: not enough memory to go on (error 12)\n");
      ++failed_allocations;
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_TRUE(HasLine(run.out, "The files contain one mismatch."));
    }
  }
  // Otherwise the limits would have jumped from runs that cannot load to runs that succeed, and
  // the error path would not have been tried.
  EXPECT_GT(failed_allocations, 0);
}

TEST(Memory, APrivateCopyThatCannotBeWrittenNamesTheTemporaryDirectory) {
  struct Case {
    const char* what;
    std::string script;
    int exit_code;
    std::string message;
  };
  // /dev/zero has no end, so its copy is bound to meet the limit, be it the 256 KB of the tmpfs or
  // the file size limit. `unshare -rm` gives user and mount namespaces in which the mount needs no
  // real root; 77 tells that it was refused.
  const Case cases[] = {
      {"a full temporary directory",
       "mkdir small; unshare -rm sh -c 'mount -t tmpfs -o size=256k none small || exit 77; "
       "TMPDIR=small \"$KOLVANTI_BIN\" /ct /dev/zero one'",
       ENOSPC, "cannot copy \"/dev/zero\" into the temporary directory \"small\": No space left on device (error 28)\n"},
      {"a file size limit", "trap '' XFSZ; ulimit -f 64; TMPDIR=. \"$KOLVANTI_BIN\" /ct /dev/zero one", EFBIG,
       "cannot copy \"/dev/zero\" into the temporary directory \".\": File too large (error 27)\n"},
      // The stream's writer may find the pipe closed by the run's end: its
      // complaint is not Kolvanti's.
      {"no temporary directory", "TMPDIR=none \"$KOLVANTI_BIN\" /ct <(echo a 2>/dev/null) one", ENOENT,
       "cannot make a private copy of \"/dev/fd/63\" in the temporary directory \"none\": "
       "No such file or directory (error 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("one", "a\n");
    RunResult run = RunKolvanti({.dir = dir.Path(), .timeout_seconds = 10, .shell_script = c.script});
    if (run.exit_code == 77) continue;  // no mount namespace to be had here
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, "kolvanti: " + c.message);
  }
}

// Piped inputs are streamed into their copies, which give back what the
// comparison has passed: two streams far larger than the temporary
// directory give the listing the files give (the names aside), and so do
// streams whose Ctrl-Z bytes lie at a piece's end, run to the end or have
// text after them.
TEST(Streams, ComparedThroughACopyThatKeepsOnlyWhatIsStillNeeded) {
  std::string one, two;
  for (int i = 0; i < 60000; ++i) {
    // A seventh of the lines carry 300 letters, the others 0 to 89, which makes a little over 5 MB
    // in 60,000 lines.
    std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 7 == 0 ? 300 : i % 90), 'q');
    one += line + (i % 3 == 0 ? "\r\n" : "\n");
    // At i = 89 the line in `two` gains a "!", at 97 an extra line comes before it, and at 101 it
    // is left out. The CR LF ends that `one` has at multiples of 3 must not count as differences.
    if (i % 97 == 0) two += "inserted\n";
    if (i % 101 != 0) two += (i % 89 == 0 ? line + "!" : line) + "\n";
  }
  // `inputs` defaults to two process substitutions; the second case replaces it by two names for
  // one standard input.
  struct Case {
    const char* what;
    std::string one;
    std::string two;
    std::string inputs = "<(cat one) <(cat two)";
  };
  const Case cases[] = {
      {"two streams of 5 MB each through 4 MB", one, two},
      {"one stream of 5 MB under two names, through 4 MB", one, one, "- /dev/stdin < <(cat one)"},
      {"a Ctrl-Z run longer than a piece, at the end", "a\nb\n" + std::string(200000, '\x1A'), "a\nb\n"},
      {"a Ctrl-Z run longer than a piece, then text", "a\nb\n" + std::string(200000, '\x1A') + "c\n",
       "a\nb\n\x1A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("one", c.one);
    dir.Write("two", c.two);
    RunResult files = RunKolvanti({.args = {"/ct", "one", "two"}, .dir = dir.Path()});
    RunResult streams = RunKolvanti(
        {.dir = dir.Path(), .timeout_seconds = 60,
         .shell_script = "mkdir small; unshare -rm bash -c 'mount -t tmpfs -o size=4m none small || exit 77; "
                         "TMPDIR=small \"$KOLVANTI_BIN\" /ct " + c.inputs + " 2>&1'"});
    if (streams.exit_code == 77) GTEST_SKIP() << "no mount namespace to be had here";
    EXPECT_EQ(streams.exit_code, files.exit_code) << streams.out.substr(0, 300);
    // The heading centres the names; the summary names them.
    auto without_names = [](std::string text) {
      std::size_t heading = 0;
      // After three line ends `heading` is at the start of the fourth line, whose text is then
      // removed up to its line end, because its padding depends on the length of the names.
      for (int line = 1; line < 4; ++line) heading = text.find('\n', heading) + 1;
      text.erase(heading, text.find('\n', heading) - heading);
      for (const char* name : {"File /dev/fd/63 ", "File /dev/fd/62 ", "File one ", "File two ",
                               "File - ", "File /dev/stdin "}) {
        std::size_t at = text.find(name);
        if (at != std::string::npos) text.replace(at, std::string(name).size(), "File NAME ");
      }
      return text;
    };
    ASSERT_EQ(without_names(streams.out), without_names(files.out));
  }
}

TEST(Names, ControlCharactersOfANameReachStandardOutputAsQuestionMarks) {
  // There are three control bytes: ESC, BEL and ESC. Unfiltered, a terminal would take the first
  // sequence as a new window title and the second as an order to clear the screen. Each of these
  // bytes becomes one "?" and the printable rest stays, as in `shown`.
  const std::string name = "e\x1b]0;PWNED\a\x1b[2J.txt";
  const std::string shown = "e?]0;PWNED??[2J.txt";
  TempDir dir;
  dir.Write(name, "a\nb\n");
  dir.Write("two", "a\nx\n");
  dir.Write("fields.def", "ab\x1b[2J,1,2\n%eof\n");
  RunResult missing = RunKolvanti({.args = {"/ct", "two", name + ".bak"}, .dir = dir.Path()});
  EXPECT_EQ(missing.out, "Cannot find the \"" + shown + ".bak\" file; leaving Kolvanti!\n");
  RunResult derived = RunKolvanti({.args = {"/ct", name}, .dir = dir.Path()});
  // The derived name has .bak in place of .txt. The 38 characters are 16 before the quoted name,
  // 21 for the name with its quotes, and the blank after it.
  EXPECT_EQ(derived.out.substr(0, 38), "Cannot find the \"e?]0;PWNED??[2J.bak\" ");

  RunResult listed = RunKolvanti({.args = {"/fct", name, "two"}, .input = "list\n", .dir = dir.Path()});
  EXPECT_TRUE(HasLine(listed.out, "File " + shown + " has 2 lines.")) << listed.out;
  // Files take the name as it is.
  EXPECT_NE(dir.Read("list").find("File " + name + " has 2 lines.\r\n"), std::string::npos);

  // Definitions read from a file are echoed to the console, so their ESC must be replaced too; the
  // two empty answers take the default report names.
  RunResult echoed = RunKolvanti({.args = {"/crt", name, "two"}, .input = "file=fields.def\n\n\n", .dir = dir.Path()});
  EXPECT_NE(echoed.out.find("# ab?[2J,1,2\n"), std::string::npos) << echoed.out;

  // A run-time error message on standard error quotes the name so too.
  RunResult failed = RunKolvanti({.env = {{"TMPDIR", "none/" + name}}, .dir = dir.Path(),
                                  .shell_script = "\"$KOLVANTI_BIN\" /ct two <(cat two 2>/dev/null)"});
  EXPECT_EQ(failed.exit_code, ENOENT);
  EXPECT_EQ(failed.err, "kolvanti: cannot make a private copy of \"/dev/fd/63\" in the temporary directory \"none/" +
                            shown + "\": No such file or directory (error 2)\n");
}


}  // namespace
