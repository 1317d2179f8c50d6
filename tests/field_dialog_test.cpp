// The field definitions dialog of option R through the built program: its
// transcript on standard output, definitions files, refused entries, the
// report file prompts and the end of the keyboard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_program.hpp"

namespace {

// Runs the built program on two one-line files with scripted keyboard input and compares what it
// prints, its exit code and the files it leaves behind. The constants below are the fixed parts of
// the screen text; the tests join them with the part that varies to form the expected output.
// ReportLines and RowNames then pull the field names out of the report file, and Names pads the
// expected ones to the same 14 columns, so the two lists compare directly. Each run works in its
// own TempDir, so no report from an earlier case can be picked up.
const std::string kIntro =
    "\n"
    "Enter:  Variable Name, Starting Column, Field Width\n"
    "        Terminate with %EOF or $Endfile\n"
    "\n"
    "Alternatively, enter:  file=filename.ext\n"
    "Where the file \"filename.ext\" contains this information.\n"
    "\n";
const std::string kReportPrompt = "File to direct report to [Kolvanti.@R@] :  ";
const std::string kSortedPrompt = "File to direct sorted report to [Kolvanti.@S@] :  ";
// Neither prompt ends its line, and typed answers do not appear in the output, so the sorted
// prompt follows the report prompt directly. Only the report prompt has a line end before it.
const std::string kNamePrompts = "\n" + kReportPrompt + kSortedPrompt;
// The leading "# " belongs to the message. A refused typed entry therefore shows "# # ***": first
// the prompt, then the message.
const std::string kInvalid = "# *** Invalid entry.  Try again.\n";
const std::string kNotFound = "# *** Cannot find the file.\n";

// Two one-line files that differ in every one of their 20 columns, so that
// every field within them gives a row.
const std::string kOne = "AAAAAAAAAAAAAAAAAAAA\n";
const std::string kTwo = "BBBBBBBBBBBBBBBBBBBB\n";

// Splits at CR LF only. Text after the last CR LF is dropped, so a report that breaks off in
// mid-line loses that piece.
std::vector<std::string> ReportLines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(report.substr(start, end - start));
  }
  return lines;
}

// The name column (columns 18 to 31) of every difference row of a report
// written with option T, in report order.
std::vector<std::string> RowNames(const std::string& report) {
  std::vector<std::string> names;
  std::vector<std::string> lines = ReportLines(report);
  // The first five lines and the last one are never rows. Writing i + 1 < size, not i < size - 1,
  // keeps an empty report from wrapping the unsigned count round to a huge one.
  for (std::size_t i = 5; i + 1 < lines.size(); ++i) {
    // Index 16 is column 17, where a row has the frame byte 0xBA just before the name. The length
    // test comes first so that the index stays within the line.
    if (lines[i].size() > 32 && lines[i][16] == '\xBA') names.push_back(lines[i].substr(17, 14));
  }
  return names;
}

// Text already as wide as the column comes back whole, never cut.
std::string RightJustified(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The width 14 must match the substr in RowNames, because the padding is compared too: "key"
// becomes 11 spaces and "key".
std::vector<std::string> Names(std::initializer_list<std::string> names) {
  std::vector<std::string> columns;
  for (const std::string& name : names) columns.push_back(RightJustified(name, 14));
  return columns;
}

struct DialogCase {
  const char* what;
  // Name and bytes of each definitions file, written to the directory before the run.
  std::vector<std::pair<std::string, std::string>> files;
  // The whole keyboard input, including the two empty lines at its end that accept the default
  // report names.
  std::string input;
  std::string transcript;  // between the introduction and the name prompts
  std::vector<std::string> names;
};

TEST(FieldDialog, TranscriptsAndTheFieldsTheyDefine) {
  // In the transcripts a bare "# " is a prompt for a typed entry, while a line read from a
  // definitions file is echoed after its "# ". In the first case "# # key,1,4" is the prompt
  // answered by file=defs.txt, then the file's first line. The refused "bad entry" ends the
  // reading of that file: its own qty line is not echoed, and the qty in the report comes from the
  // keyboard.
  const DialogCase cases[] = {
      {"typed entries, a definitions file with a refused line, a missing file",
       {{"defs.txt", "key,1,4\nfruit,6,6\nbad entry\nqty,13,2\n"}},
       "file=defs.txt\nqty,13,2\nFILE=missing.txt\n%EoF\n\n\n",
       "# # key,1,4\n# fruit,6,6\n# bad entry\n" + kInvalid + "# # " + kNotFound + "# ",
       Names({"key", "fruit", "qty"})},
      {"a file= line inside a file, a terminator before the end, CR LF",
       {{"a.def", "key,1,4\r\nFile=b.def\r\nnever,1,1\r\n"},
        {"b.def", "qty,13,2\r\n$ENDFILE\r\nnever,2,2\r\n"}},
       "file=a.def\n\n\n",
       "# # key,1,4\n# File=b.def\n# qty,13,2\n# $ENDFILE\n",
       Names({"key", "qty"})},
      {"a file that ends on a definition at its Ctrl-Z end mark: the keyboard goes on",
       {{"c.def", "key,1,4\nqty,13,2\n\x1A\x1A"}},
       "file=c.def\nfruit,6,6\n$endfile\n\n\n",
       "# # key,1,4\n# qty,13,2\n# # ",
       Names({"key", "qty", "fruit"})},
      {"a Ctrl-Z inside a definitions file is a character (shown as ?)",
       {{"z.def", "key,1,4\nqty,13,2\x1A" "ignored,1,1\n"}},
       "file=z.def\nfruit,6,6\n$endfile\n\n\n",
       "# # key,1,4\n# qty,13,2?ignored,1,1\n" + kInvalid + "# # ",
       Names({"key", "fruit"})},
      {"an empty definitions file is one empty, refused entry",
       {{"e.def", ""}},
       "file=e.def\nkey,1,4\n%eof\n\n\n",
       "# # \n" + kInvalid + "# # ",
       Names({"key"})},
      {"the terminator first gives the default list; the key field never differs",
       {},
       "%EOF\n\n\n",
       "# ",
       Names({"Cols 1-10", "Cols 11-20"})},
      {"refused and valid typed definitions",
       {},
       " %eof\namount,12 ,5\na,1,2,3\ncode,0,5\ncode,-3,5\nbig,1,32768\nbig,70000,1\n"
       "abcdefghijklmnopqrstuvwxyzabcdefghijk,1,2\nno comma\n"
       "amount, 12, 5\n code ,1,0\nhex,$A,+2\n%eof\n\n\n",
       "# " + kInvalid + "# " + kInvalid + "# " + kInvalid + "# " + kInvalid + "# " + kInvalid +
           "# " + kInvalid + "# " + kInvalid + "# " + kInvalid + "# " + kInvalid + "# # # # ",
       // " code " has width 0 and never differs.
       Names({"amount", "hex"})},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("one", kOne);
    dir.Write("two", kTwo);
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    RunResult run =
        RunKolvanti({.args = {"/rt", "one", "two"}, .input = c.input, .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "");
    std::string expected = kIntro + c.transcript + kNamePrompts;
    // A failed ASSERT leaves the whole test, so the cases after it do not run.
    ASSERT_GE(run.out.size(), expected.size()) << run.out;
    // Only the beginning is compared, since the program may print more after the name prompts.
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
    EXPECT_EQ(RowNames(dir.Read("Kolvanti.@R@")), c.names);
  }
}

TEST(FieldDialog, FieldEntryAtTheEndOfTheKeyboardInputEndsTheRun) {
  for (const std::string& input : {std::string("key,1,4\n"), std::string()}) {
    TempDir dir;
    dir.Write("one", kOne);
    dir.Write("two", kTwo);
    RunResult run = RunKolvanti({.args = {"/rt", "one", "two"}, .input = input, .dir = dir.Path()});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 61);  // ENODATA
    // The end of input is first answered like a refused entry, then the run ends. Comparing the
    // whole output also proves that no name prompt follows.
    EXPECT_EQ(run.out, kIntro + (input.empty() ? "" : "# ") + "# " + kInvalid);
    EXPECT_NE(run.err.find("keyboard input has ended"), std::string::npos) << run.err;
  }
}

// Unlike a field entry, a name prompt that meets the end of the input takes its default, so both
// reports are written although nothing answers their prompts.
TEST(FieldDialog, ATerminatorWithoutLineEndEndsTheDialogAndTheDefaultsAreTaken) {
  TempDir dir;
  dir.Write("one", kOne);
  dir.Write("two", kTwo);
  RunResult run =
      RunKolvanti({.args = {"/rt", "one", "two"}, .input = "k,1,2\n%eof", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  std::string expected = kIntro + "# # " + kNamePrompts;
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
  EXPECT_EQ(RowNames(dir.Read("Kolvanti.@R@")), Names({"k"}));
  EXPECT_NE(dir.Read("Kolvanti.@S@").find("k \xBA"), std::string::npos);
}

struct NameCase {
  const char* what;
  std::string options;
  std::string answers;  // after the listing file name, when there is one
  std::string prompts;  // what the name prompts show
  // The files in which the two reports must end up once the refused names have been replaced.
  std::string report;
  std::string sorted;
};

TEST(FieldDialog, AReportNameThatReachesAnInputOrAnotherOutputIsAskedAgain) {
  const std::string again = "Cannot open the file.\n";
  const std::string report_again =
      "\n" + kReportPrompt + again + "\n" + kReportPrompt + kSortedPrompt;
  // A refused sorted name repeats only the sorted prompt, without a line end before it; the
  // accepted report name is not asked for again.
  const std::string sorted_again = "\n" + kReportPrompt + kSortedPrompt + again + kSortedPrompt;
  const std::string defaults[2] = {"Kolvanti.@R@", "Kolvanti.@S@"};
  const NameCase cases[] = {
      {"report over file 1", "/rt", "one.txt\n\n\n", report_again, defaults[0], defaults[1]},
      {"report over file 2 by another name", "/rt", "./sub/../two.txt\nrep\n\n", report_again,
       "rep", defaults[1]},
      {"sorted report over the report", "/rt", "rep\nrep\n./rep\nsrt\n",
       sorted_again + again + kSortedPrompt, "rep", "srt"},
      {"sorted report over file 1", "/rt", "\none.txt\n\n", sorted_again, defaults[0], defaults[1]},
      {"report over the listing file", "/rtf", "list\n%eof\nlist\n\n\n", report_again, defaults[0],
       defaults[1]},
      {"a name that cannot be created", "/rt", "no/such/dir/rep\n\n\n", report_again, defaults[0],
       defaults[1]},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The path ./sub/../two.txt resolves only if sub exists. Without it the name would be refused
    // because it cannot be opened, not because it reaches file 2.
    std::filesystem::create_directory(dir.File("sub"));
    dir.Write("one.txt", kOne);
    dir.Write("two.txt", kTwo);
    bool listing_file = c.options.find('f') != std::string::npos;
    // With option F the listing file name is asked before the field dialog, so those answers bring
    // their own %eof; otherwise the terminator is put in front here.
    std::string input = listing_file ? c.answers : "%eof\n" + c.answers;
    RunResult run =
        RunKolvanti({.args = {c.options, "one.txt", "two.txt"}, .input = input, .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    // The prompts follow the prompt of the terminator entry.
    std::size_t at = run.out.find("# \n" + kReportPrompt);
    // This has to stop the test: npos + 2 wraps to 1, and the next line would compare unrelated
    // text.
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at + 2, c.prompts.size()), c.prompts);
    // A refused name must not have emptied or changed the input file it reached.
    EXPECT_EQ(dir.Read("one.txt"), kOne);
    EXPECT_EQ(dir.Read("two.txt"), kTwo);
    // Both reports were written in full, up to their closing rule.
    EXPECT_NE(dir.Read(c.report).find("\xC0\xC4"), std::string::npos);
    EXPECT_NE(dir.Read(c.sorted).find("\xC0\xC4"), std::string::npos);
  }
}

TEST(FieldDialog, AReportPromptThatWouldBeAskedForEverEndsTheRun) {
  TempDir dir;
  dir.Write("one", kOne);
  dir.Write("two", kTwo);
  // A directory under the default name makes that file impossible to create. The prompt meets the
  // end of the input, takes the default and fails; with no input left, asking again could only
  // repeat this.
  std::filesystem::create_directory(dir.File("Kolvanti.@R@"));
  RunResult run =
      RunKolvanti({.args = {"/rt", "one", "two"}, .input = "%eof\n", .dir = dir.Path()});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 61);
  // The prompt and the message appear exactly once, so the run ends before a second prompt is
  // shown.
  EXPECT_EQ(run.out, kIntro + "# " + "\n" + kReportPrompt + "Cannot open the file.\n");
  EXPECT_NE(run.err.find("keyboard input has ended"), std::string::npos) << run.err;
}

TEST(FieldDialog, WithoutOptionRThereIsNoDialogAndNoReportFile) {
  TempDir dir;
  dir.Write("one", kOne);
  dir.Write("two", kTwo);
  RunResult run = RunKolvanti({.args = {"/t", "one", "two"}, .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.find("Enter:"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Kolvanti.@R@")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Kolvanti.@S@")));
}

}  // namespace
