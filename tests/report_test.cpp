// The discrepancy report and the sorted report of option R through the
// built program: their bytes, the rows of single changed pairs, the default
// field list, and the sort's spilled runs when memory is short.
#include <gtest/gtest.h>

#include <errno.h>

#include <cstdio>
#include <filesystem>
#include <random>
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

TEST(Report, SortedCopyKeepsLinesWhole) {
  TempDir dir;
  dir.Write("one", "a" + std::string(200, 'x') + "\n");
  dir.Write("two", "a" + std::string(200, 'y') + "\n");
  RunResult run = RunKolvanti(
      {.args = {"/rt", "one", "two"}, .input = "k,1,1\nv,2,200\n%eof\n\n\n", .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  std::string row = Row("a", "v", 1, std::string(200, 'x'), 1, std::string(200, 'y'));
  ASSERT_GT(row.size(), 255u);
  EXPECT_EQ(Body(dir.Read("Kolvanti.@R@")), std::vector<std::string>{row});
  EXPECT_EQ(Body(dir.Read("Kolvanti.@S@")), std::vector<std::string>{row});
}

// Fields whose groups overlap: names shared by two fields, names inside
// other names, a blank name that collects nearly every line, an empty name,
// a name longer than the window, rows longer than 255 characters.
const std::vector<std::string> kManyFieldNames = {
    "key", "a", "ab", "ab", "b", "abc", " ", "", "longer than fourteen", "wide", "c"};
const std::string kManyFields =
    "key,1,4\na,5,3\nab,8,3\nab,11,2\nb,13,1\nabc,14,2\n ,16,1\n,17,1\n"
    "longer than fourteen,18,1\nwide,19,200\nc,1,0\n%eof\n\n\n";

// 400 changed pairs, each differing in a few random fields; no line of
// file 2 equals any line of file 1, so every window size gives the same
// report.
void WriteManyChangedPairs(const TempDir& dir) {
  std::mt19937 random(7);
  std::string one, two;
  for (int i = 0; i < 400; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%04d", i);
    std::string line1 = key + std::string(251, '.');
    std::string line2 = line1;
    for (int k = 0; k < 3; ++k) line2[std::uniform_int_distribution<int>(4, 254)(random)] = '#';
    line2[4 + i % 15] = '*';
    one += line1 + "\n";
    two += line2 + "\n";
  }
  dir.Write("one", one);
  dir.Write("two", two);
}

// The sorted report by the plain rule: the head, then for each field every
// body line whose columns 18 to 31 hold its non-empty name, then the last
// line once more.
std::vector<std::string> SortedByTheRule(const std::vector<std::string>& report,
                                         const std::vector<std::string>& names, std::size_t head) {
  std::vector<std::string> sorted(report.begin(), report.begin() + head);
  for (const std::string& name : names) {
    for (std::size_t i = head; i < report.size(); ++i) {
      std::string window = report[i].size() < 18 ? "" : report[i].substr(17, 14);
      if (!name.empty() && window.find(name) != std::string::npos) sorted.push_back(report[i]);
    }
  }
  sorted.push_back(report.back());
  return sorted;
}

std::string MemoryFor(std::size_t fields, long beyond_the_fields) {
  return std::to_string(static_cast<long>(fields + 1) * 56 + beyond_the_fields);
}

TEST(Report, ShortMemorySpillsSortedRunsWithTheSameResult) {
  // Beyond the field records: so little that every line is a run of its
  // own (hundreds of runs, merged in several passes), a few lines a run,
  // and the machine's memory.
  const long kBeyond[] = {4000, 12000 + 3000, -1};
  TempDir tmp;
  for (long beyond : kBeyond) {
    SCOPED_TRACE(beyond);
    std::map<std::string, std::string> env = {{"TMPDIR", tmp.Path()}};
    if (beyond >= 0) env["KOLVANTI_MEMORY"] = MemoryFor(4, beyond);
    TempDir example;
    RunResult run = RunExample(example, "/r", env);
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_EQ(example.Read("Kolvanti.@R@"), Fixture("example.report"));
    EXPECT_EQ(example.Read("Kolvanti.@S@"), Fixture("example.sorted"));

    if (beyond >= 0) env["KOLVANTI_MEMORY"] = MemoryFor(kManyFieldNames.size(), beyond);
    TempDir many;
    WriteManyChangedPairs(many);
    run = RunKolvanti({.args = {"/rt", "one", "two"}, .input = kManyFields, .env = env,
                       .dir = many.Path()});
    EXPECT_EQ(run.exit_code, 253) << run.err;
    std::vector<std::string> report = ReportLines(many.Read("Kolvanti.@R@"));
    ASSERT_GE(report.size(), 5u + 400 + 1) << "a row at least for each pair";
    EXPECT_EQ(ReportLines(many.Read("Kolvanti.@S@")), SortedByTheRule(report, kManyFieldNames, 5));
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "the runs are gone";
}

TEST(Report, ATemporaryDirectoryThatFailsStopsTheSortWithARunTimeError) {
  const std::string message = "Insufficient memory to continue sort.\n";
  std::vector<std::string> head = ReportLines(Fixture("example.report"));
  head.resize(10);
  TempDir dir;
  const std::string missing = dir.File("missing");

  // Nothing needs the temporary directory while the sort fits in memory.
  TempDir fits;
  RunResult run = RunExample(fits, "/r", {{"TMPDIR", missing}});
  EXPECT_EQ(run.exit_code, 4) << run.err;
  EXPECT_EQ(fits.Read("Kolvanti.@S@"), Fixture("example.sorted"));

  // A run file that cannot be created, or not written in a full directory.
  const std::string short_memory = MemoryFor(4, 4000);
  run = RunExample(dir, "/r", {{"TMPDIR", missing}, {"KOLVANTI_MEMORY", short_memory}});
  EXPECT_EQ(run.exit_code, ENOENT);
  EXPECT_TRUE(run.out.ends_with(message)) << run.out;
  EXPECT_EQ(run.err, "kolvanti: cannot create a temporary file in \"" + missing +
                         "\": No such file or directory (error 2)\n");
  EXPECT_EQ(dir.Read("Kolvanti.@R@"), Fixture("example.report"));
  EXPECT_EQ(ReportLines(dir.Read("Kolvanti.@S@")), head);

  TempDir full;
  full.Write("one.txt", Fixture("one.txt"));
  full.Write("two.txt", Fixture("two.txt"));
  std::filesystem::create_directory(full.File("tmp"));
  run = RunKolvanti(
      {.input = kExampleFields,
       .env = {{"TMPDIR", full.File("tmp")}, {"KOLVANTI_MEMORY", short_memory}},
       .dir = full.Path(),
       .shell_script = "unshare -m bash -c 'mount -t tmpfs -o size=16k tmpfs \"$TMPDIR\" || exit 77; "
                       "cat /dev/zero > \"$TMPDIR/fill\" 2> /dev/null; "
                       "exec \"$KOLVANTI_BIN\" /r one.txt two.txt' 2> err"});
  if (run.exit_code == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << full.Read("err");
  EXPECT_EQ(run.exit_code, ENOSPC);
  EXPECT_TRUE(run.out.ends_with(message)) << run.out;
  EXPECT_NE(full.Read("err").find("cannot write a temporary file in"), std::string::npos);
  EXPECT_EQ(ReportLines(full.Read("Kolvanti.@S@")), head);
}

}  // namespace

namespace {

// In utf-8 the field columns count characters and the values are padded by
// display columns; the report is UTF-8 with Unicode frames and LF line ends,
// and the sorted report groups by the display columns of its window.
TEST(Report, Utf8FieldsCountCharactersAndPadByColumns) {
  TempDir dir;
  dir.Write("one.txt", "\u00C9t\u00E9 \u65E5\u672C 12\n");
  dir.Write("two.txt", "\u00C9t\u00E9 \u65E5\u6728 13\n");
  RunResult run = RunKolvanti({.args = {"/rct", "one.txt", "two.txt"},
                               .input = "k\u00E9y,1,3\nname,5,2\nqty,8,2\n%EOF\nr.txt\ns.txt\n",
                               .env = {{"KOLVANTI_CHARSET", "utf-8"}}, .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  std::string report = dir.Read("r.txt");
  EXPECT_EQ(report.find('\r'), std::string::npos);
  // The key field's 3 characters, "日本" in 4 of the 14 columns.
  const std::string name_row = "\u2502           \u00C9t\u00E9 \u2551          name \u2551    1 \u2502          "
                               "\u65E5\u672C \u2551    1 \u2502          \u65E5\u6728 \u2502\n";
  EXPECT_NE(report.find(name_row), std::string::npos) << report;
  EXPECT_NE(report.find("\u2502           \u00C9t\u00E9 \u2551           qty \u2551"), std::string::npos);
  std::string sorted = dir.Read("s.txt");
  EXPECT_NE(sorted.find(name_row), std::string::npos) << sorted;
  EXPECT_LT(sorted.find("          name"), sorted.find("           qty"));
}

}  // namespace
