/*
 * Checks how a line's kept text turns into chunks of shown text, and which characters of a changed
 * pair get marked. Showing a line reads the global character set and tab size, so each test sets
 * these first through a scoped object and only then calls Show. The results are flattened into
 * short strings, which lets a table of cases state the expected rows or marks literally.
 */
#include "listing/shown_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_row.hpp"
#include "options/settings.hpp"
#include "platform/output_channel.hpp"
#include "tests/support/comparison_run.hpp"

namespace {

// The character set and tab size for one test, put back afterwards.
class TextSettings {
 public:
  // Both old values are read in the initialiser list, before the body overwrites them.
  TextSettings(bool utf8, int tab_size) : tabs_(TabSize), utf8_(TextIsUtf8()) {
    SetTextIsUtf8(utf8);
    TabSize = tab_size;
  }
  // Only the character set is put back by hand here; the tab size is left to tabs_.
  ~TextSettings() { SetTextIsUtf8(utf8_); }

 private:
  RunStateGuard guard_;
  Restored<int> tabs_;
  bool utf8_;
};

// Each chunk's text and columns, joined as "text|columns/...".
std::string Chunks(const ShownLine& line) {
  std::string out;
  // Rows() counts the empty chunk after an exactly full last one, so 30 characters at 30 columns
  // give a second entry, "|0/".
  for (std::int64_t i = 1; i <= line.Rows(); ++i) {
    ShownChunk chunk = line.Chunk(i);
    out += std::string(chunk.text) + "|" + std::to_string(chunk.columns) + "/";
  }
  return out;
}

TEST(ShownLine, ChunksCountColumnsAndNeverSplitACharacter) {
  struct Case {
    const char* what;
    bool utf8;
    int tabs;
    std::string kept;
    std::string chunks;
  };
  const std::string x29(29, 'x');
  // The expected values assume chunks of 30 columns: 29 letters and a wide character would need
  // 31, so the wide one moves to the next row, while 28 and a wide one fill the row exactly.
  const Case cases[] = {
      {"first edition", false, 1, std::string(30, 'a'), std::string(30, 'a') + "|30/|0/"},
      {"a tab as one blank", false, 1, "a\tb", "a b|3/"},
      {"controls as blanks, DEL a glyph", false, 1, "a\r\x7F", "a \x7F|3/"},
      {"code page 437 tabs", false, 4, "ab\tc", "ab  c|5/"},
      {"accents take a column", true, 1, "caf\u00E9", "caf\u00E9|4/"},
      {"a wide character that would pass column 30 starts the next row", true, 1,
       x29 + "\u65E5", x29 + "|29/\u65E5|2/"},
      {"a wide character that ends on column 30 fills the row", true, 1, std::string(28, 'x') + "\u65E5",
       std::string(28, 'x') + "\u65E5|30/|0/"},
      {"a combining mark takes no column", true, 1, "e\u0301!", "e\u0301!|2/"},
      {"an invalid byte shows as its glyph", true, 1, "a\xFE", "a\u25A0|2/"},
      {"DEL and C1 controls are blanks in utf-8", true, 1, "a\x7F\u0085", "a  |3/"},
      {"tabs to the next multiple of 8", true, 8, "a\tb\t", "a       b       |16/"},
  };
  for (const Case& c : cases) {
    TextSettings settings(c.utf8, c.tabs);
    ShownLine line;
    line.Show(c.kept);
    EXPECT_EQ(Chunks(line), c.chunks) << c.what;
    // The flag follows the character set, not the content: the last case is pure ASCII bytes and
    // still reports utf-8.
    EXPECT_EQ(line.Unicode(), c.utf8) << c.what;
  }
}

TEST(ShownLine, TheShownTextEndsAtColumn255) {
  TextSettings settings(true, 8);
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "\u65E5";  // 260 columns
  ShownLine line;
  line.Show(wide);
  std::int64_t columns = 0;
  for (std::int64_t i = 1; i <= line.Rows(); ++i) columns += line.Chunk(i).columns;
  // 127 wide characters take 254 columns; the next would end at 256, past the limit, so column 255
  // stays empty.
  EXPECT_EQ(columns, 254);
  // A tab beyond the cut is still a character to compare with.
  line.Show(std::string(250, 'a') + "\tb");
  // At column 250 a tab of size 8 expands to 6 blanks. Five fit up to column 255; the sixth and
  // the "b" are cut from the shown text but keep their keys.
  EXPECT_EQ(line.KeyCount(), 250u + 6 + 1);
}

TEST(MarkDifferences, TheKthCharacterFacesTheKth) {
  struct Case {
    const char* what;
    bool utf8;
    int tabs;
    const char* options;
    std::string one, two;
    std::string marks1, marks2;  // "x" marked, "." not
  };
  // Marks are indexed by character, blanks included. With option W, "a b c" compares its positions
  // 0, 2 and 4 with 0, 1 and 2 of "abx", so only "c" and "x" are marked.
  const Case cases[] = {
      {"bytes", false, 1, "", "abc", "abd", "..x", "..x"},
      {"a longer line", false, 1, "", "ab", "abcd", "..", "..xx"},
      {"a tab facing a blank is marked at tab size 1", false, 1, "", "a\tb", "a b", ".x.", ".x."},
      {"an expanded tab faces blanks", true, 4, "", "a\tb", "a   b", ".....", "....."},
      {"code points, not bytes", true, 1, "", "caf\u00E9 x", "cafe x", "...x..", "...x.."},
      {"wide characters", true, 1, "", "\u65E5\u672C", "\u65E5\u6728", ".x", ".x"},
      {"W passes blanks and never marks them", true, 1, "/w", "a b c", "abx", "....x", "..x"},
      {"W and a tab", true, 1, "/w", "a\tb", "ab", "...", ".."},
      {"I folds letters", true, 1, "/i", "\u00C9T\u00C9 X", "\u00E9t\u00E9 y", "....x", "....x"},
      {"I in code page 437 folds A to Z only", false, 1, "/i", "ABC\x8E\xC9", "abc\x84\xE9", "...xx",
       "...xx"},
  };
  for (const Case& c : cases) {
    TextSettings settings(c.utf8, c.tabs);
    OptionLetters = c.options;
    // MarkDifferences reads IgnoreBlanks and IgnoreCase, not the option letters, so this must come
    // before it.
    SetComparisonOptions();
    ShownLine one, two;
    one.Show(c.one);
    two.Show(c.two);
    PairMarks marks;
    MarkDifferences(one, two, marks);
    auto text = [](const std::vector<bool>& flags) {
      std::string out;
      for (bool flag : flags) out += flag ? 'x' : '.';
      return out;
    };
    EXPECT_EQ(text(marks.own1), c.marks1) << c.what;
    EXPECT_EQ(text(marks.own2), c.marks2) << c.what;
  }
}

}  // namespace
