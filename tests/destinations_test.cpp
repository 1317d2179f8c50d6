// Where the listing goes: the printer stream (a file or a command), the
// listing file and its prompt, and the failures of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/pty_harness.hpp"
#include "tests/run_program.hpp"

namespace {

const std::string kFilePrompt = "\nFile to direct output to [Kolvanti.@@@] :  ";
const std::string kCannotOpen = "Cannot open the file.\n";

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// The listing of one.txt ("abc") against two.txt ("abd") as a file or the
// printer receives it, from the title to the last summary line. `left` and
// `right` are the two marked chunks.
std::string ListingOfOneChange(const std::string& left, const std::string& right) {
  const std::string crlf = "\r\n";
  const std::string title_indent(15, ' ');
  std::string out;
  out += title_indent + Repeat(' ', 11) + "\xC9" + Repeat('\xCD', 25) + "\xBB" + Repeat(' ', 10) + crlf;
  out += title_indent + Repeat('\xCD', 11) + "\xB9  Kolvanti, version 1.8  \xCC" + Repeat('\xCD', 10) + crlf;
  out += title_indent + Repeat('\xCD', 11) + "\xB9 Line-by-line comparison \xCC" + Repeat('\xCD', 10) + crlf;
  out += title_indent + Repeat(' ', 11) + "\xC8" + Repeat('\xCD', 25) + "\xBC" + Repeat(' ', 10) + crlf;
  out += crlf;
  out += Repeat(' ', 16) + "one.txt" + Repeat(' ', 33) + "two.txt" + crlf;
  out += Repeat('\xC4', 39) + "\xC2" + Repeat('\xC4', 39) + crlf;
  out += Repeat(' ', 39) + "\xB3" + crlf;
  out += "    1 " + left + Repeat(' ', 30) + "\xB3" + "    1 " + right + crlf;
  out += Repeat('\xC4', 39) + "\xC1" + Repeat('\xC4', 39) + crlf;
  out += crlf;
  out += "File one.txt has one line." + crlf;
  out += "File two.txt has one line." + crlf;
  out += "The files contain one mismatch." + crlf;
  return out;
}

const std::string kOff("\x1b-\x00", 3);
const std::string kOn("\x1b-\x01", 3);
const std::string kPrinterStart("\x1bU\x01\r\n", 5);

void WriteOneChange(const TempDir& dir) {
  dir.Write("one.txt", "abc\n");
  dir.Write("two.txt", "abd\n");
}

}  // namespace

TEST(Printer, TheStreamCarriesStartCodeUnderlinesAndAFinalFormFeed) {
  struct Case {
    std::string options;
    bool command;
    std::string left, right;
  };
  const Case cases[] = {
      {"/p", false, kOff + "ab" + kOn + "c" + kOff, kOff + "ab" + kOn + "d" + kOff},
      {"/p", true, kOff + "ab" + kOn + "c" + kOff, kOff + "ab" + kOn + "d" + kOff},
      // No highlighting: the underline is never switched on, but every chunk
      // still begins and ends with it off.
      {"/ph", false, kOff + "abc" + kOff, kOff + "abd" + kOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + (c.command ? " through a command" : " to a file"));
    TempDir dir;
    WriteOneChange(dir);
    std::string printer = c.command ? "|cat > printed" : dir.File("printed");
    RunResult run = RunKolvanti({.args = {c.options, "one.txt", "two.txt"},
                                 .env = {{"KOLVANTI_PRINTER", printer}}, .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.Read("printed"), kPrinterStart + ListingOfOneChange(c.left, c.right) + "\x0c");
    // The console still gets the summary, without any printer code.
    EXPECT_NE(run.out.find("\nThe files contain one mismatch.\n"), std::string::npos);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  }
}

// In utf-8 the printer still receives code page 437: each line converted
// first and laid out one column a character, so that its divider stays in
// column 40; a character without a code page 437 form prints as "?".
TEST(Printer, TakesCodePage437InTheUtf8CharacterSet) {
  TempDir dir;
  dir.Write("caf\u00E9.txt", "caf\u00E9 \u65E5\n");
  dir.Write("two.txt", "cafe \u65E5\n");
  RunResult run = RunKolvanti({.args = {"/pth", "caf\u00E9.txt", "two.txt"},
                               .env = {{"KOLVANTI_PRINTER", dir.File("printed")}, {"KOLVANTI_CHARSET", "utf-8"}},
                               .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  std::string printed = dir.Read("printed");
  EXPECT_NE(printed.find("    1 " + kOff + "caf\x82 ?" + kOff + Repeat(' ', 27) + "\xB3    1 " + kOff + "cafe ?" +
                         kOff + "\r\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("File caf\x82.txt has one line.\r\n"), std::string::npos);
  EXPECT_EQ(printed.find("\xC3"), std::string::npos) << "no UTF-8 reaches the printer";
}

TEST(Printer, OptionFWinsOverP) {
  TempDir dir;
  WriteOneChange(dir);
  RunResult run = RunKolvanti({.args = {"/pf", "one.txt", "two.txt"},
                               .input = "out.lst\n",
                               .env = {{"KOLVANTI_PRINTER", dir.File("printed")}},
                               .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.substr(0, kFilePrompt.size()), kFilePrompt);
  EXPECT_EQ(dir.Read("out.lst"), ListingOfOneChange("abc", "abd"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("printed")));
}

TEST(Printer, APrinterFileIsAnOutputNoReportMayOverwrite) {
  TempDir dir;
  WriteOneChange(dir);
  RunResult run = RunKolvanti({.args = {"/pr", "one.txt", "two.txt"},
                               .input = "%eof\nprinted\nreport.txt\nsorted.txt\n",
                               .env = {{"KOLVANTI_PRINTER", "printed"}},
                               .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(CountOf(run.out, kCannotOpen), 1);
  std::string printed = dir.Read("printed");
  EXPECT_EQ(printed.substr(0, kPrinterStart.size()), kPrinterStart);
  EXPECT_EQ(printed.back(), '\x0c');
  EXPECT_TRUE(std::filesystem::exists(dir.File("report.txt")));
}

TEST(Printer, APrinterThatCannotBeOpenedIsTriedAgainThenARunTimeError) {
  struct Case {
    std::string printer;
    int error_number;
  };
  const Case cases[] = {
      {"no/such/dir/printer", 2},
      {"a-directory", 21},
      // The printer never overwrites a compared file.
      {"one.txt", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    TempDir dir;
    WriteOneChange(dir);
    std::filesystem::create_directory(dir.File("a-directory"));
    RunResult run = RunKolvanti({.args = {"/p", "one.txt", "two.txt"},
                                 .env = {{"KOLVANTI_PRINTER", c.printer}}, .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, c.error_number);
    EXPECT_EQ(run.out, "Cannot access the printer.\nCannot access the printer.\nCannot access the printer.\n");
    EXPECT_NE(run.err.find(c.printer), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(error " + std::to_string(c.error_number) + ")"), std::string::npos)
        << run.err;
    EXPECT_EQ(dir.Read("one.txt"), "abc\n");
  }
}

TEST(Printer, AFailingPrinterCommandIsARunTimeError) {
  const std::string commands[] = {
      "|cat > /dev/null; exit 3",
      // It stops reading at once: the failure is still its exit status.
      "|exit 3",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    TempDir dir;
    WriteOneChange(dir);
    RunResult run = RunKolvanti({.args = {"/p", "one.txt", "two.txt"},
                                 .env = {{"KOLVANTI_PRINTER", command}}, .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_NE(run.err.find("exit status 3"), std::string::npos) << run.err;
    // The listing itself was complete before the failure.
    EXPECT_NE(run.out.find("The files contain one mismatch.\n"), std::string::npos);
  }
}

TEST(ListingFile, AnEmptyAnswerTakesTheDefaultNameAndReplacesIt) {
  TempDir dir;
  WriteOneChange(dir);
  dir.Write("Kolvanti.@@@", "an older listing that is longer than the new one\n");
  RunResult run = RunKolvanti({.args = {"/f", "one.txt", "two.txt"}, .input = "\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.substr(0, kFilePrompt.size() + 1), kFilePrompt + "\xE2");
  // Raw code page 437 and CR LF, no form feed at the end.
  EXPECT_EQ(dir.Read("Kolvanti.@@@"), ListingOfOneChange("abc", "abd"));
}

TEST(ListingFile, ANameThatCannotBeCreatedIsAskedForAgain) {
  TempDir dir;
  WriteOneChange(dir);
  std::filesystem::create_directory(dir.File("sub"));
  // A directory, both inputs by other spellings of their names, then a name
  // that works.
  RunResult run = RunKolvanti({.args = {"/f", "one.txt", "two.txt"},
                               .input = "sub\none.txt\n./two.txt\nsub/../one.txt\nout.lst\n",
                               .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  std::string asked;
  for (int i = 0; i < 4; ++i) asked += kFilePrompt + kCannotOpen;
  asked += kFilePrompt;
  EXPECT_EQ(run.out.substr(0, asked.size()), asked);
  EXPECT_EQ(CountOf(run.out, "File to direct"), 5);
  EXPECT_EQ(dir.Read("one.txt"), "abc\n");
  EXPECT_EQ(dir.Read("two.txt"), "abd\n");
  EXPECT_EQ(dir.Read("out.lst"), ListingOfOneChange("abc", "abd"));
}

TEST(ListingFile, TheEndOfKeyboardInputEndsARefusedPrompt) {
  TempDir dir;
  WriteOneChange(dir);
  // The default name cannot be created either.
  std::filesystem::create_directory(dir.File("Kolvanti.@@@"));
  RunResult run = RunKolvanti({.args = {"/f", "one.txt", "two.txt"}, .input = "one.txt\n", .dir = dir.Path()});
  EXPECT_EQ(run.out, kFilePrompt + kCannotOpen + kFilePrompt + kCannotOpen);
  EXPECT_EQ(run.exit_code, 61);
  EXPECT_NE(run.err.find("keyboard input has ended"), std::string::npos) << run.err;
  EXPECT_EQ(dir.Read("one.txt"), "abc\n");
}

TEST(ListingFile, AListingThatCannotBeWrittenIsARunTimeError) {
  TempDir dir;
  WriteOneChange(dir);
  RunResult run = RunKolvanti({.args = {"/f", "one.txt", "two.txt"}, .input = "/dev/full\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 28);
  EXPECT_NE(run.err.find("/dev/full"), std::string::npos) << run.err;
}
