// The difference listing through the built program: the matcher's decisions,
// the geometry of every row and the summary, on the screen through a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.hpp"

namespace {

const std::string kDivider = "\u2502";  // 0xB3 as the screen shows it

RunResult Compare(const std::string& one, const std::string& two, const std::string& options = "/ct",
                  const std::map<std::string, std::string>& env = {}) {
  TempDir dir;
  dir.Write("one", one);
  dir.Write("two", two);
  return RunKolvanti({.args = {options, "one", "two"}, .env = env, .dir = dir.Path()});
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool IsNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// What the listing shows, as a list of words: Bn for an equal-run box of n
// lines, Ea/b for an equal or context pair, Ca/b for a changed pair, Da for
// a line only in file 1 and Ib for a line only in file 2.
std::string Trace(const std::string& out) {
  std::string trace;
  auto add = [&](const std::string& word) { trace += (trace.empty() ? "" : " ") + word; };
  for (const std::string& line : SplitLines(out)) {
    std::size_t box = line.find(" equal line");
    if (box != std::string::npos) {
      std::size_t digits = line.rfind(' ', box - 1);
      add("B" + line.substr(digits + 1, box - digits - 1));
      continue;
    }
    std::size_t divider = line.find(kDivider);
    if (divider == std::string::npos || divider != 39) continue;
    std::string left = line.substr(0, divider);
    std::string right = line.substr(divider + kDivider.size());
    bool equal_row = !left.empty() && left[0] == '=';
    std::string left_no = Trim(equal_row ? left.substr(1, 5) : left.substr(0, 5));
    std::string right_no = right.size() >= 5 ? Trim(right.substr(0, 5)) : "";
    bool has_left = IsNumber(left_no);
    bool has_right = IsNumber(right_no);
    if (equal_row && has_left) add("E" + left_no + "/" + right_no);
    else if (has_left && has_right) add("C" + left_no + "/" + right_no);
    else if (has_left) add("D" + left_no);
    else if (has_right) add("I" + right_no);
  }
  return trace;
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Listing, TheRoadOfOneMismatch) {
  RunResult run = Compare("a\nb\nc\nd\ne\n", "a\nb\nx\nc\nd\ne\n", "/c");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, ReadFileBytes(SourcePath("tests/golden/road_of_one_mismatch.out")));
}

TEST(Listing, RowGeometry) {
  // Changed pairs of 0, 29, 30, 31 and 255 characters against each other,
  // one-sided lines of one and two rows, equal rows of two rows, a tab.
  std::string one = ReadFileBytes(SourcePath("tests/fixtures/listing/geometry1.txt"));
  std::string two = ReadFileBytes(SourcePath("tests/fixtures/listing/geometry2.txt"));
  EXPECT_EQ(Compare(one, two).out, ReadFileBytes(SourcePath("tests/golden/geometry.out")));
  EXPECT_EQ(Compare(one, two, "/cta").out, ReadFileBytes(SourcePath("tests/golden/geometry_plain.out")));
}

TEST(Listing, EveryRowKeepsTheDividerInColumn40AndTheEqualMarkInColumn79) {
  std::string one = ReadFileBytes(SourcePath("tests/fixtures/listing/geometry1.txt"));
  std::string two = ReadFileBytes(SourcePath("tests/fixtures/listing/geometry2.txt"));
  int rows = 0;
  for (const std::string& line : SplitLines(Compare(one, two).out)) {
    if (line.find(kDivider) == std::string::npos) continue;
    ++rows;
    EXPECT_EQ(line.find(kDivider), 39u) << line;
    if (line[0] == '=') {
      EXPECT_EQ(line.size(), 78u + kDivider.size()) << line;
      EXPECT_EQ(line.back(), '=') << line;
    }
  }
  EXPECT_GT(rows, 30);
}

TEST(Listing, EqualRunBoxes) {
  const std::string box1 =
      "                   \u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2500\u2500\u2500\u2500\u2500\u2534";
  RunResult one_line = Compare("a\nb\nx\n", "a\nb\ny\n");
  EXPECT_EQ(Trace(one_line.out), "B1 E2/2 C3/3");
  EXPECT_NE(one_line.out.find("\u2524             1 equal line.             \u251C"), std::string::npos);
  EXPECT_NE(one_line.out.find(box1), std::string::npos);
  RunResult three = Compare("a\nb\nc\nd\nx\n", "a\nb\nc\nd\ny\n");
  EXPECT_EQ(Trace(three.out), "B3 E4/4 C5/5");
  EXPECT_NE(three.out.find("\u2524             3 equal lines.            \u251C"), std::string::npos);
  // An equal run of no lines between two shown pairs is a divider line.
  RunResult none = Compare("a\nx\nc\nd\ny\n", "a\nX\nc\nd\nY\n");
  EXPECT_EQ(Trace(none.out), "E1/1 C2/2 E3/3 E4/4 C5/5");
}

TEST(Listing, ContextRowsAroundLine10000) {
  std::string common;
  for (int i = 1; i <= 9999; ++i) common += "line " + std::to_string(i) + "\n";
  RunResult at9999 = Compare(common + "x\n", common + "y\n");
  EXPECT_NE(at9999.out.find("=9999 line 9999" + std::string(24, ' ') + kDivider + " 9999 line 9999"),
            std::string::npos);
  common += "line 10000\n";
  RunResult at10000 = Compare(common + "x\n", common + "y\n");
  EXPECT_NE(at10000.out.find("=10000line 10000" + std::string(23, ' ') + kDivider + "10000 line 10000"),
            std::string::npos);
  EXPECT_NE(at10000.out.find("\u2524          9999 equal lines.            \u251C"), std::string::npos);
}

TEST(Listing, LongLineNumbersWidenTheirRowOnly) {
  std::string common;
  for (int i = 1; i <= 100000; ++i) common += "\n";
  RunResult run = Compare(common + "left\n", common + "right\n");
  EXPECT_NE(run.out.find("100001 left" + std::string(29, ' ') + kDivider + "100001 right\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("=100000" + std::string(33, ' ') + kDivider + "100000" + std::string(33, ' ') + "=\n"),
            std::string::npos);
}

TEST(Matcher, Decisions) {
  const std::string p80(80, 'p');
  const std::string q255(255, 'q');
  struct Case {
    const char* what;
    std::string one, two;
    std::string trace;
    int exit_code;
  };
  const Case cases[] = {
      {"insertion", Lines({"a", "b", "c", "d", "e"}), Lines({"a", "b", "x", "c", "d", "e"}),
       "B1 E2/2 I3 E3/4 B2", 1},
      {"deletion", Lines({"a", "b", "x", "c", "d", "e"}), Lines({"a", "b", "c", "d", "e"}),
       "B1 E2/2 D3 E4/3 B2", 1},
      {"changed pair", Lines({"a", "b", "X", "d"}), Lines({"a", "b", "Y", "d"}), "B1 E2/2 C3/3 E4/4", 1},
      {"both found, a tie keeps the file-1 find", Lines({"abc", "p", "xy", "q", "r", "abc"}),
       Lines({"xy", "q", "r", "abc"}), "D1 D2 E3/1 B3", 2},
      {"both found, the lighter find wins", Lines({"abcd", "p", "xy", "q", "r", "abcd"}),
       Lines({"xy", "q", "r", "abcd"}), "I1 I2 I3 E1/4 D2 D3 D4 D5 D6", 8},
      {"an empty line is searched one line ahead", Lines({"a", "b", "c", ""}), Lines({"a", "", "z"}),
       "E1/1 C2/2 C3/3 D4", 3},
      {"equal in the first 80 characters only", Lines({"a", p80 + "1", "z"}),
       Lines({"a", "new", p80 + "2", "z"}), "E1/1 I2 C2/3 E3/4", 2},
      // Whole lines: a changed pair, with nothing to mark in what is kept.
      {"different only after 255 characters", Lines({"a", q255 + "1"}), Lines({"a", q255 + "2"}), "E1/1 C2/2", 1},
      {"equal beyond 255 characters", Lines({"a", q255 + "1"}), Lines({"a", q255 + "1"}), "B2", 0},
      {"file 2 longer", Lines({"a", "b"}), Lines({"a", "b", "c", "d"}), "B2 I3 I4", 2},
      {"file 1 longer", Lines({"a", "b", "c"}), Lines({"a"}), "B1 D2 D3", 2},
      {"two empty files", "", "", "B1", 0},
      {"one empty file", "", Lines({"a", "b"}), "C1/1 I2", 2},
      {"mismatch at line 1 has no context", Lines({"x", "b"}), Lines({"y", "b"}), "C1/1 E2/2", 1},
      {"mismatch at line 2 has a divider and context", Lines({"a", "x", "c"}), Lines({"a", "y", "c"}),
       "E1/1 C2/2 E3/3", 1},
      {"no final line end", "a\nb", "a\nc", "E1/1 C2/2", 1},
      {"CR LF against LF", "a\r\nb\r\n", "a\nb\n", "B2", 0},
  };
  for (const Case& c : cases) {
    RunResult run = Compare(c.one, c.two);
    EXPECT_EQ(Trace(run.out), c.trace) << c.what;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
  }
}

TEST(Matcher, SearchFactorReachesFurtherWithOptionsLAndE) {
  // Line 2 of file 2 ("xy") stands 15 lines ahead in file 1: beyond
  // 5 x 2 + 1 lines, within 15 x 2 + 1.
  std::string one = "a\n";
  for (int i = 0; i < 15; ++i) one += "n" + std::to_string(i) + "\n";
  one += "xy\n";
  std::string two = "a\nxy\n";
  EXPECT_EQ(Trace(Compare(one, two, "/ct").out).substr(0, 9), "E1/1 C2/2");
  EXPECT_EQ(Trace(Compare(one, two, "/ctl").out).substr(0, 12), "E1/1 D2 D3 D");
  EXPECT_EQ(Trace(Compare(one, two, "/cte").out).substr(0, 12), "E1/1 D2 D3 D");
}

TEST(Summary, Sentences) {
  struct Case {
    std::string one, two;
    std::string summary;
  };
  const Case cases[] = {
      {"a\n", "a\n",
       "\nFile one has one line.\nFile two has one line.\nThe files contain no mismatches.\n"
       "Both files are equal.\n"},
      {"a\nb\n", "a\nc\n",
       "\nFile one has 2 lines.\nFile two has 2 lines.\nThe files contain one mismatch.\n"},
      {"a\nb\nc\n", "x\ny\nz\n",
       "\nFile one has 3 lines.\nFile two has 3 lines.\nThe files contain 3 mismatches.\n"},
  };
  for (const Case& c : cases) {
    RunResult run = Compare(c.one, c.two);
    ASSERT_GE(run.out.size(), c.summary.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.summary.size()), c.summary);
  }
}

TEST(Summary, MoreThan253MismatchesExitWith253AndCountThemAll) {
  std::string one, two;
  for (int i = 0; i < 300; ++i) {
    one += "left " + std::to_string(i) + "\n";
    two += "right " + std::to_string(i) + "\n";
  }
  RunResult run = Compare(one, two);
  EXPECT_EQ(run.exit_code, 253);
  EXPECT_NE(run.out.find("The files contain 300 mismatches.\n"), std::string::npos);
}

}  // namespace

namespace {

const std::string kReloadText = "                           ... one moment, please ...                          \n";
const std::string kPlainRule = [] {
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "\u2550";
  return rule + "\n";
}();

std::string RuleWithJunction(const char* junction) {
  std::string rule;
  for (int i = 0; i < 39; ++i) rule += "\u2550";
  rule += junction;
  for (int i = 0; i < 39; ++i) rule += "\u2550";
  return rule + "\n";
}

// Removes every reload banner; returns how many there were, the first
// (plain) one counted in `plain`.
std::string WithoutBanners(std::string out, int& plain, int& during_listing) {
  plain = during_listing = 0;
  const std::string first = kPlainRule + kReloadText + kPlainRule;
  const std::string later = RuleWithJunction("\u2567") + kReloadText + RuleWithJunction("\u2564");
  for (std::size_t at; (at = out.find(first)) != std::string::npos; ++plain) out.erase(at, first.size());
  for (std::size_t at; (at = out.find(later)) != std::string::npos; ++during_listing) out.erase(at, later.size());
  return out;
}

TEST(Reloads, SmallWindowsGiveTheSameListingWithReloadBanners) {
  std::string one, two;
  for (int i = 1; i <= 1200; ++i) {
    std::string line = "record " + std::to_string(i) + (i % 7 == 0 ? " padded" : "");
    one += line + "\n";
    if (i % 97 == 0) two += "inserted before " + std::to_string(i) + "\n";
    if (i % 131 == 0) continue;  // deleted in file 2
    two += (i % 173 == 0 ? "changed " + line : line) + "\n";
  }
  RunResult large = Compare(one, two, "/ct");
  RunResult small = Compare(one, two, "/ct", {{"KOLVANTI_MEMORY", "20000"}});
  EXPECT_EQ(small.exit_code, large.exit_code);
  int large_plain, large_later, small_plain, small_later;
  std::string large_listing = WithoutBanners(large.out, large_plain, large_later);
  std::string small_listing = WithoutBanners(small.out, small_plain, small_later);
  EXPECT_EQ(small_listing, large_listing);
  EXPECT_EQ(large_plain, 1);
  EXPECT_EQ(large_later, 0);
  EXPECT_EQ(small_plain, 1);
  EXPECT_GT(small_later, 10);
  EXPECT_EQ(small.out.find(kReloadText), kPlainRule.size());
}

TEST(Reloads, ALongEqualStretchReloadsBeforeTheFirstProbe) {
  // 6000 equal lines: the first probe at the mismatch lies more than 5000
  // lines past the window base.
  std::string common;
  for (int i = 1; i <= 6000; ++i) common += std::to_string(i) + "\n";
  RunResult run = Compare(common + "x\nz\n", common + "y\nx\nz\n");
  int plain, later;
  WithoutBanners(run.out, plain, later);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(Trace(run.out), "B5999 E6000/6000 I6001 E6001/6002 B1");
}

TEST(Reloads, WindowsOfOneSlotNeverFindALine) {
  // KOLVANTI_MEMORY 3639 gives a capacity of 2: each load fills slot 1 only,
  // and every search reloads and finds nothing. After the last changed pair
  // file 1 keeps its last line, which meets file 2's next line as an equal
  // pair before the tail lists that line again.
  RunResult run = Compare("a\nb\nc\nd\ne\n", "a\nb\nx\nc\nd\ne\n", "/ct", {{"KOLVANTI_MEMORY", "3639"}});
  EXPECT_EQ(Trace(run.out), "B1 E2/2 C3/3 C4/4 C5/5 E6/6 I6");
  EXPECT_EQ(run.exit_code, 4);
  RunResult three = Compare("a\nb\nc\nd\ne\n", "a\nb\nx\nc\nd\ne\n", "/ct", {{"KOLVANTI_MEMORY", "3640"}});
  EXPECT_EQ(Trace(three.out), "B1 E2/2 I3 E3/4 B2");
}

}  // namespace

namespace {

// A listing at 120 columns: the divider in column 60, the "=" marks in
// column 119, rules and banners of 119 columns, the box centred on the
// divider, the names centred in their halves and chunks of 50 characters.
// An odd width uses one column less.
TEST(Listing, AWideListingGrowsBothHalvesAlike) {
  std::string one = ReadFileBytes(SourcePath("tests/fixtures/listing/wide1.txt"));
  std::string two = ReadFileBytes(SourcePath("tests/fixtures/listing/wide2.txt"));
  std::string golden = ReadFileBytes(SourcePath("tests/golden/wide120.out"));
  for (const char* width : {"120", "121"}) {
    EXPECT_EQ(Compare(one, two, "/c", {{"KOLVANTI_WIDTH", width}}).out, golden) << width;
  }
  int rows = 0;
  for (const std::string& line : SplitLines(golden)) {
    std::size_t divider = line.find(kDivider);
    if (divider == std::string::npos) continue;
    ++rows;
    EXPECT_EQ(divider, 59u) << line;
  }
  EXPECT_GT(rows, 15);
  // 80 columns and "auto" through a pipe are the listing of the first edition.
  std::string standard = Compare(one, two, "/c").out;
  EXPECT_EQ(Compare(one, two, "/c", {{"KOLVANTI_WIDTH", "80"}}).out, standard);
  EXPECT_EQ(Compare(one, two, "/c", {{"KOLVANTI_WIDTH", "auto"}}).out, standard);
  EXPECT_NE(standard.find("\n    6 A line of code that is long en   \u2502"), std::string::npos);
}

TEST(Listing, AWidthThatIsNoneOfTheChoicesEndsTheRunAtOnce) {
  for (const char* width : {"79", "401", "wide", "120px", " 120"}) {
    RunResult run = Compare("a\n", "b\n", "/ct", {{"KOLVANTI_WIDTH", width}});
    EXPECT_EQ(run.exit_code, 22) << width;
    EXPECT_EQ(run.out, "") << width;
    EXPECT_NE(run.err.find("KOLVANTI_WIDTH"), std::string::npos) << width;
  }
}

}  // namespace

namespace {

// A small UTF-8 pair (accents, a wide character at a chunk's edge, a
// combining mark, an invalid byte, a tab) on the screen and in a listing
// file, in both character sets: utf-8 shows characters by their columns
// with Unicode frames and LF line ends in files; cp437 is the first
// edition's code page, CR LF in files.
TEST(Listing, TextInBothCharacterSets) {
  TempDir dir;
  dir.Write("u1", ReadFileBytes(SourcePath("tests/fixtures/listing/utf8_1.txt")));
  dir.Write("u2", ReadFileBytes(SourcePath("tests/fixtures/listing/utf8_2.txt")));
  for (std::string charset : {"utf-8", "cp437", "UTF-8"}) {
    std::string golden = charset == "cp437" ? "cp437" : "utf-8";
    RunResult screen = RunKolvanti({.args = {"/ct", "u1", "u2"}, .env = {{"KOLVANTI_CHARSET", charset}},
                                    .dir = dir.Path()});
    EXPECT_EQ(screen.exit_code, 6) << charset;
    EXPECT_EQ(screen.out, ReadFileBytes(SourcePath("tests/golden/text_" + golden + ".out"))) << charset;
    RunResult file = RunKolvanti({.args = {"/fct", "u1", "u2"}, .input = "out.lst\n",
                                  .env = {{"KOLVANTI_CHARSET", charset}}, .dir = dir.Path()});
    EXPECT_EQ(file.exit_code, 6) << charset;
    EXPECT_EQ(dir.Read("out.lst"), ReadFileBytes(SourcePath("tests/golden/text_" + golden + ".lst")))
        << charset;
  }
  // The locale chooses when the setting is unset.
  RunResult by_locale = RunKolvanti({.args = {"/ct", "u1", "u2"}, .env = {{"LANG", "C.UTF-8"}},
                                     .dir = dir.Path()});
  EXPECT_EQ(by_locale.out, ReadFileBytes(SourcePath("tests/golden/text_utf-8.out")));
  RunResult bad = RunKolvanti({.args = {"/ct", "u1", "u2"}, .env = {{"KOLVANTI_CHARSET", "latin1"}},
                               .dir = dir.Path()});
  EXPECT_EQ(bad.exit_code, 22);
  EXPECT_NE(bad.err.find("KOLVANTI_CHARSET"), std::string::npos);
}

TEST(Listing, TabsMoveToTheNextMultipleOfTheTabSize) {
  struct Case {
    const char* charset;
    const char* tabs;
    std::string row;
  };
  const Case cases[] = {
      {"utf-8", "", "    1 a       b"},
      {"utf-8", "4", "    1 a   b"},
      {"cp437", "", "    1 a b"},
      {"cp437", "8", "    1 a       b"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = {{"KOLVANTI_CHARSET", c.charset}};
    if (*c.tabs) env["KOLVANTI_TABS"] = c.tabs;
    RunResult run = Compare("a\tb\n", "a b\n", "/ct", env);
    EXPECT_EQ(run.exit_code, 1) << c.charset << c.tabs;
    EXPECT_NE(run.out.find("\n" + c.row + " "), std::string::npos) << c.charset << c.tabs << "\n" << run.out;
  }
  for (const char* tabs : {"0", "17", "x"}) {
    EXPECT_EQ(Compare("a\n", "a\n", "/ct", {{"KOLVANTI_TABS", tabs}}).exit_code, 22) << tabs;
  }
}

}  // namespace
