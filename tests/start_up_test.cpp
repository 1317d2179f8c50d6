// The start-up of a run through the built program: options, the usage
// screen, the input files, their messages and exit codes.
#include <gtest/gtest.h>

#include <string>

#include "tests/run_program.hpp"

namespace {

// The tests compare this text byte for byte, so a change to the program's wording, spacing or
// spelling has to be made here too. It ends with two blanks and no newline, because the answer is
// typed on the same line.
const std::string kUsageScreen =
    "Usage:  Kolvanti [options] [<filename1> [<filename2>]]\n"
    "        where [options] begins with / or -, and is\n"
    "        a combination of the following:\n"
    "\n"
    "        P -- directs output to the printer\n"
    "        F -- directs output to a file\n"
    "        M -- suppresses colors for monochrome monitors\n"
    "        T -- suppresses the title header\n"
    "        H -- supresses highlighting in unequal lines\n"
    "        A -- replaces graphics characters (\u253C, \u256C, etc.)\n"
    "             with standard Ascii codes (|, *, + etc.)\n"
    "        R -- prints a report of discrepancies by field to a file\n"
    "        C -- disables breaks after every screenful of output;\n"
    "             scrolls output continuously to the screen\n"
    "        W -- ignores blanks and tabs when comparing lines\n"
    "        I -- ignores the case of letters when comparing lines\n"
    "        L -- allows for long and\n"
    "        E -- extra long searches; not usually necessary\n"
    "             (see documentation for details)\n"
    "        B -- suppress direct video writes; use BIOS instead\n"
    "        Q -- quits\n"
    "\n"
    "Options  [e.g. AMTC]:  ";

TEST(StartUp, NoArgumentsShowTheUsageScreenAndQuitOnQ) {
  RunResult run = RunKolvanti({.input = "quit\n"});
  // Equality, not a search: after the answer nothing more may be printed.
  EXPECT_EQ(run.out, kUsageScreen);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.err, "");
}

TEST(StartUp, UsageAnswerThenBothNamesArePromptedInOrder) {
  TempDir dir;
  dir.Write("a.txt", "same\n");
  dir.Write("b.txt", "same\n");
  // The three input lines answer three prompts in turn: the option letters, the first name and the
  // second name.
  RunResult run = RunKolvanti({.input = "amtc\na.txt\nb.txt\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 0);
  // The newline before the first prompt is the program's own. Piped input is not echoed, so both
  // file prompts end up on one line.
  std::string prompts = kUsageScreen + "\nFirst file to compare:  Second file to compare:  ";
  ASSERT_GE(run.out.size(), prompts.size());
  EXPECT_EQ(run.out.substr(0, prompts.size()), prompts);
  EXPECT_NE(run.out.find("Both files are equal.\n"), std::string::npos);
}

// The named files do not exist in the fresh directory, so a run that looked for them before acting
// on Q would print a message and end with 254 instead of 255. The letter counts in either case,
// among other letters, and from the environment as well as from the arguments.
TEST(StartUp, OptionQEndsAtOnceWithoutOutput) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {{"/q", "missing1", "missing2"}, {}},
      {{"-XQz"}, {}},
      {{"missing1", "missing2"}, {{"KOLVANTI", "txt/quiet"}}},
      {{}, {{"KOLVANTI", "/q"}}},
  };
  for (const Case& c : cases) {
    RunResult run = RunKolvanti({.args = c.args, .env = c.env});
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

TEST(StartUp, EnvironmentOptionsSkipTheUsageScreen) {
  // No input is given, so the prompt meets the end of standard input; that is treated like an
  // empty answer.
  RunResult run = RunKolvanti({.env = {{"KOLVANTI", "txt/c"}}});
  EXPECT_EQ(run.out, "\nFirst file to compare:  No file name provided; leaving Kolvanti!\n");
  EXPECT_EQ(run.exit_code, 254);
}

TEST(StartUp, MissingFilesEndWith254) {
  TempDir dir;
  dir.Write("here.txt", "x\n");
  // Without an extension from the environment the second name is derived with "bak", so this file
  // must not be picked up when "here.txt" is given alone.
  dir.Write("here.old", "x\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::map<std::string, std::string> env;
    std::string out;
  };
  // A missing file named in full ends the run at once, while a missing derived name leads to a
  // prompt. A first name typed at the prompt derives nothing: the second is asked for directly.
  // The directory "." exists but is reported like a missing file.
  const Case cases[] = {
      {"first missing", {"gone.txt", "here.txt"}, "", {}, "Cannot find the \"gone.txt\" file; leaving Kolvanti!\n"},
      {"second missing", {"here.txt", "gone.txt"}, "", {}, "Cannot find the \"gone.txt\" file; leaving Kolvanti!\n"},
      {"directory", {"here.txt", "."}, "", {}, "Cannot find the \".\" file; leaving Kolvanti!\n"},
      {"derived name missing, empty answer",
       {"here.txt"},
       "\n",
       {},
       "Cannot find the \"here.bak\" file.\nSecond file to compare:  No file name provided; leaving Kolvanti!\n"},
      {"derived name missing, missing answer",
       {"here.txt"},
       "nope\n",
       {},
       "Cannot find the \"here.bak\" file.\nSecond file to compare:  Cannot find the \"nope\" file; leaving Kolvanti!\n"},
      {"empty first answer", {}, "\n", {{"KOLVANTI", "/c"}}, "\nFirst file to compare:  No file name provided; leaving Kolvanti!\n"},
      {"second prompt after a typed first name",
       {},
       "here.txt\n\n",
       {{"KOLVANTI", "/c"}},
       "\nFirst file to compare:  Second file to compare:  No file name provided; leaving Kolvanti!\n"},
      {"a long name is kept whole", {"here.txt", std::string(45, 'n')}, "", {},
       "Cannot find the \"" + std::string(45, 'n') + "\" file; leaving Kolvanti!\n"},
  };
  for (const Case& c : cases) {
    RunResult run = RunKolvanti({.args = c.args, .input = c.input, .env = c.env, .dir = dir.Path()});
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.exit_code, 254) << c.what;
  }
}

TEST(StartUp, TheDerivedSecondNameIsUsedWhenItExists) {
  TempDir dir;
  dir.Write("data.txt", "a\n");
  dir.Write("data.old", "b\n");
  // The part of the variable before the slash replaces the default extension, so "data.txt" leads
  // to "data.old"; the part after it holds option letters, which join the /t of the arguments.
  RunResult run = RunKolvanti({.args = {"/t", "data.txt"}, .env = {{"KOLVANTI", "old/c"}}, .dir = dir.Path()});
  // The exit code is the number of mismatches, here the one changed line.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("File data.old has one line."), std::string::npos);
}

TEST(StartUp, ABadMemorySettingIsARunTimeError) {
  for (const char* value : {"abc", "-5", "12k"}) {
    // Neither "a" nor "b" exists, so code 22 instead of 254 also shows that the setting is checked
    // before the files are looked for.
    RunResult run = RunKolvanti({.args = {"a", "b"}, .env = {{"KOLVANTI_MEMORY", value}}});
    EXPECT_EQ(run.exit_code, 22) << value;
    EXPECT_NE(run.err.find("KOLVANTI_MEMORY"), std::string::npos) << value;
    EXPECT_EQ(run.out, "") << value;
  }
}

}  // namespace
