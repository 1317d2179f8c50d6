// The discrepancy report and the sorted report of option R through the
// built program: their bytes, the rows of single changed pairs, the default
// field list and the memory floor of the sort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.hpp"

namespace {

// The example: a changed non-key field (and a tab in a value), a changed
// key, a line only in file 1 and one only in file 2, and a field named "of".
const std::string kExampleFields = "key,1,4\nfruit,6,6\nqty,13,2\nof,16,1\n%EOF\n\n\n";

RunResult RunExample(const TempDir& dir, const std::string& options,
                     const std::map<std::string, std::string>& env = {}) {
  dir.Write("one.txt", ReadFileBytes(SourcePath("tests/fixtures/report/one.txt")));
  dir.Write("two.txt", ReadFileBytes(SourcePath("tests/fixtures/report/two.txt")));
  return RunKolvanti({.args = {options, "one.txt", "two.txt"}, .input = kExampleFields, .env = env,
                      .dir = dir.Path()});
}

std::string Fixture(const std::string& name) {
  return ReadFileBytes(SourcePath("tests/fixtures/report/" + name));
}

std::vector<std::string> ReportLines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(report.substr(start, end - start));
  }
  EXPECT_EQ(start, report.size()) << "the report does not end with CR LF";
  return lines;
}

std::string RightJustified(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// A difference row by the column map: key value, name and both values in
// 14 columns, line numbers in 5, each followed by a blank and a separator.
std::string Row(const std::string& key, const std::string& name, long no1,
                const std::string& value1, long no2, const std::string& value2,
                bool plain = false) {
  const std::string bar = plain ? "|" : "\xB3";
  const std::string double_bar = plain ? "|" : "\xBA";
  return bar + RightJustified(key, 14) + " " + double_bar + RightJustified(name, 14) + " " +
         double_bar + RightJustified(std::to_string(no1), 5) + " " + bar +
         RightJustified(value1, 14) + " " + double_bar + RightJustified(std::to_string(no2), 5) +
         " " + bar + RightJustified(value2, 14) + " " + bar;
}

// The body of a report written with option T: the lines between the table
// head and the closing rule.
std::vector<std::string> Body(const std::string& report) {
  std::vector<std::string> lines = ReportLines(report);
  if (lines.size() < 6) return {};
  return std::vector<std::string>(lines.begin() + 5, lines.end() - 1);
}

TEST(Report, ExampleReportAndSortedReportBytes) {
  TempDir dir;
  RunResult run = RunExample(dir, "/r");
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Read("Kolvanti.@R@"), Fixture("example.report"));
  EXPECT_EQ(dir.Read("Kolvanti.@S@"), Fixture("example.sorted"));
}

TEST(Report, ExampleWithOptionsTAndA) {
  TempDir dir;
  RunResult run = RunExample(dir, "/rta");
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(dir.Read("Kolvanti.@R@"), Fixture("example_plain.report"));
  EXPECT_EQ(dir.Read("Kolvanti.@S@"), Fixture("example_plain.sorted"));
}

struct PairCase {
  const char* what;
  std::string options;
  std::string fields;
  std::string line1;
  std::string line2;
  std::vector<std::string> body;
  int equal_lines_before = 0;
};

TEST(Report, RowsOfOneChangedPair) {
  const std::string x200(200, 'x');
  const PairCase cases[] = {
      {"a long value moves the later columns right", "/rt", "id,1,2\ntext,3,20\n",
       "01abcdefghijklmnopqrstu", "01abcdefghijklmnopqrsXu",
       {Row("01", "text", 1, "abcdefghijklmnopqrst", 1, "abcdefghijklmnopqrsX")}},
      {"a field past the end of one line differs on blanks", "/rt", "k,1,1\nf,3,5\n", "ab", "ab   ",
       {Row("a", "f", 1, "", 1, "   ")}},
      {"width 0 and columns outside every field never differ", "/rt", "k,1,1\nz,2,0\nf,5,2\n",
       "aXcd", "aYcd", {}},
      {"letter case counts; control characters are blanks", "/rt", "k,1,1\nw,2,3\n", "aB\x01" "C",
       "abcd", {Row("a", "w", 1, "B C", 1, "bcd")}},
      {"option A: plain frames, box characters in values kept", "/rta", "k,1,1\ng,2,2\n",
       "a\xC4\xB3", "a--", {Row("a", "g", 1, "\xC4\xB3", 1, "--", true)}},
      {"a key wider than 14 moves the name column", "/rt", "k,1,16\nx,17,1\n",
       "ABCDEFGHIJKLMNOPa", "ABCDEFGHIJKLMNOPb", {Row("ABCDEFGHIJKLMNOP", "x", 1, "a", 1, "b")}},
      {"a long field name is written whole", "/rt", "k,1,1\naveryverylongname,2,1\n", "ab", "ac",
       {Row("a", "averyverylongname", 1, "b", 1, "c")}},
      {"six-digit line numbers", "/rt", "k,1,1\nv,2,1\n", "ab", "ac",
       {Row("a", "v", 100000, "b", 100000, "c")}, 99999},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string before;
    for (int i = 0; i < c.equal_lines_before; ++i) before += "=\n";
    dir.Write("one", before + c.line1 + "\n");
    dir.Write("two", before + c.line2 + "\n");
    RunResult run = RunKolvanti(
        {.args = {c.options, "one", "two"}, .input = c.fields + "%eof\n\n\n", .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Body(dir.Read("Kolvanti.@R@")), c.body);
  }
}

TEST(Report, DefaultFieldListGroupsTheBandsInColumnOrder) {
  TempDir dir;
  dir.Write("one", "abcdefghij0123456789X\nsame\nABCDEFGHIJ\n");
  dir.Write("two", "abcdefghij0123456788Y\nsame\nABCDEFGHIj\n");
  RunResult run =
      RunKolvanti({.args = {"/rt", "one", "two"}, .input = "%EOF\n\n\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 2);
  const std::string band11 = Row("", "Cols 11-20", 1, "0123456789", 1, "0123456788");
  const std::string band21 = Row("", "Cols 21-30", 1, "X", 1, "Y");
  const std::string band1 = Row("", "Cols 1-10", 3, "ABCDEFGHIJ", 3, "ABCDEFGHIj");
  EXPECT_EQ(Body(dir.Read("Kolvanti.@R@")), (std::vector<std::string>{band11, band21, band1}));
  EXPECT_EQ(Body(dir.Read("Kolvanti.@S@")), (std::vector<std::string>{band1, band11, band21}));
}

TEST(Report, NoDifferences) {
  // A field named with rule bytes collects the closing rule.
  TempDir dir;
  dir.Write("one", "same\n");
  dir.Write("two", "same\n");
  RunResult run = RunKolvanti({.args = {"/r", "one", "two"},
                               .input = "k,1,1\n\xC4\xC4,1,1\n%eof\n\n\n",
                               .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> report = ReportLines(dir.Read("Kolvanti.@R@"));
  ASSERT_EQ(report.size(), 11u);
  EXPECT_EQ(report[10].substr(0, 3), "\xC0\xC4\xC4");
  std::vector<std::string> sorted = ReportLines(dir.Read("Kolvanti.@S@"));
  std::vector<std::string> expected(report.begin(), report.end());
  expected.push_back(report[10]);
  EXPECT_EQ(sorted, expected);
}

TEST(Report, SortedCopyCutsLinesTo255Characters) {
  TempDir dir;
  dir.Write("one", "a" + std::string(200, 'x') + "\n");
  dir.Write("two", "a" + std::string(200, 'y') + "\n");
  RunResult run = RunKolvanti(
      {.args = {"/rt", "one", "two"}, .input = "k,1,1\nv,2,200\n%eof\n\n\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  std::string row = Row("a", "v", 1, std::string(200, 'x'), 1, std::string(200, 'y'));
  EXPECT_EQ(Body(dir.Read("Kolvanti.@R@")), std::vector<std::string>{row});
  EXPECT_EQ(Body(dir.Read("Kolvanti.@S@")), std::vector<std::string>{row.substr(0, 255)});
}

TEST(Report, SortStopsBelowTheMemoryFloor) {
  // The example's five field records (four fields and the closing record)
  // take 56 bytes each; its 19 body lines need 20 nodes of 264 bytes. The
  // sort needs 12000 bytes still free after the last node.
  const long enough = 5 * 56 + 20 * 264 + 12000;
  TempDir full;
  RunResult run = RunExample(full, "/r", {{"KOLVANTI_MEMORY", std::to_string(enough)}});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.out.find("Insufficient memory"), std::string::npos);
  EXPECT_EQ(full.Read("Kolvanti.@S@"), Fixture("example.sorted"));

  TempDir short_of_it;
  run = RunExample(short_of_it, "/r", {{"KOLVANTI_MEMORY", std::to_string(enough - 1)}});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.err, "");
  const std::string message = "Insufficient memory to continue sort.\n";
  ASSERT_GE(run.out.size(), message.size());
  EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
  std::string report = short_of_it.Read("Kolvanti.@R@");
  EXPECT_EQ(report, Fixture("example.report"));
  std::vector<std::string> head = ReportLines(report);
  head.resize(10);
  EXPECT_EQ(ReportLines(short_of_it.Read("Kolvanti.@S@")), head);

  // So little memory that not even one node fits: the same stop.
  TempDir tiny;
  run = RunExample(tiny, "/rt", {{"KOLVANTI_MEMORY", std::to_string(5 * 56 + 2 * 81 + 100)}});
  EXPECT_EQ(run.exit_code, 4) << run.err;
  ASSERT_GE(run.out.size(), message.size());
  EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
  EXPECT_EQ(ReportLines(tiny.Read("Kolvanti.@S@")).size(), 5u);
}

}  // namespace
