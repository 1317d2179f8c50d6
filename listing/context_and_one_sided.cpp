#include "listing/context_and_one_sided.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/line_matcher.hpp"
#include "listing/listing_destination.hpp"
#include "listing/listing_row.hpp"
#include "listing/paging.hpp"
#include "listing/shown_line.hpp"
#include "listing/text_filters.hpp"
#include "options/input_selection.hpp"

namespace {

// Line numbers up to 9999 fit the "=" variant of the number field with a
// blank after them; longer ones take the blank's place.
constexpr std::int64_t kLongestShortNumber = 9999;
// The equal-run box is 41 columns wide, centred on the divider, whatever
// the width; its middle line crosses the whole width.
constexpr std::int64_t kBoxHalf = 19;
// The middle line: after the left junction 8 blanks, the count in 6
// columns and the 13 columns of its words.
constexpr std::int64_t kBoxCountBlanks = 8;
constexpr std::int64_t kBoxCountDigits = 6;
constexpr std::int64_t kBoxWords = 13;

// Row i of an equal or context pair: "=" marks on both sides.
void AppendEqualRow(const ShownLine& a, const ShownLine& b, std::int64_t a_no, std::int64_t b_no,
                    std::int64_t i) {
  ListingRow& row = Row();
  if (i > 1) {
    row.AppendAscii("=");
    row.AppendBlanks(kNumberDigits);
  } else if (a_no <= kLongestShortNumber) {
    row.AppendAscii("=");
    row.AppendLineNumber(1, a_no, kNumberDigits - 1);
    row.AppendAscii(" ");
  } else {
    row.AppendAscii("=");
    row.AppendLineNumber(1, a_no, kNumberDigits);
  }
  ShownChunk chunk_a = a.Chunk(i);
  ShownChunk chunk_b = b.Chunk(i);
  row.AppendShown(chunk_a.text, a.Unicode());
  AppendDividerAfterChunk(chunk_a.columns);
  AppendNumberField(2, b_no, i == 1);
  row.AppendShown(chunk_b.text, b.Unicode());
  row.AppendBlanks(Geometry.equal_mark_field - 1 - chunk_b.columns);
  row.AppendAscii("=");
  row.End();
}

// The rows of an equal or context pair; returns how many.
std::int64_t WriteEqualRows(std::string_view a, std::string_view b, std::int64_t a_no,
                            std::int64_t b_no) {
  static ShownLine shown_a, shown_b;
  shown_a.Show(a);
  shown_b.Show(b);
  std::int64_t rows = PairRows(shown_a, shown_b);
  for (std::int64_t i = 1; i <= rows; ++i) AppendEqualRow(shown_a, shown_b, a_no, b_no, i);
  return rows;
}

void AppendOneSidedText(const ShownLine& line, const ShownChunk& chunk) {
  SelectRowColors(ColorRole::kOneSided);
  Row().AppendShown(chunk.text, line.Unicode());
  SelectRowColors(ColorRole::kNormal);
}

// The top or bottom line of the box: after `margin` blanks, its corners
// with a rule of 0xC4 between them, crossing the divider at `middle`. Both
// are the same for every box: each is rendered once and copied.
void WriteBoxLine(KeptRendering& kept, std::int64_t margin, char left, char middle, char right) {
  static_assert(kWidestListing <= KeptRendering::kCapacity, "a box line must fit its rendering");
  char text[kWidestListing];
  char* end = text;
  auto put = [&end](char c, std::int64_t count) {
    std::memset(end, c, static_cast<std::size_t>(count));
    end += count;
  };
  const char fill = PlainGraphic('\xC4');
  put(' ', margin);
  put(PlainGraphic(left), 1);
  put(fill, kBoxHalf);
  put(PlainGraphic(middle), 1);
  put(fill, kBoxHalf);
  put(PlainGraphic(right), 1);
  Row().AppendKept(kept, std::string_view(text, static_cast<std::size_t>(end - text)));
  Row().End();
}

void WriteEqualRunBox(std::int64_t count) {
  ListingRow& row = Row();
  const std::int64_t divider = Geometry.divider_column;
  const std::int64_t margin = divider - kBoxHalf - 2;
  static KeptRendering top, bottom;
  WriteBoxLine(top, margin, '\xDA', '\xC1', '\xBF');
  // At 80 columns: the left junction in column 20, the count in 29 to 34,
  // its words in 35 to 47, the right junction in column 60.
  const char fill = PlainGraphic('\xC4');
  row.AppendRun(fill, margin);
  row.AppendRun(PlainGraphic('\xB4'), 1);
  row.AppendBlanks(kBoxCountBlanks);
  row.AppendNumber(count, kBoxCountDigits);
  row.AppendAscii(count == 1 ? " equal line. " : " equal lines.");
  const std::int64_t words_end = divider - kBoxHalf - 1 + kBoxCountBlanks + kBoxCountDigits + kBoxWords;
  const std::int64_t right_rule = Geometry.width - divider - kBoxHalf - 2;
  row.AppendBlanks(Geometry.width - 1 - words_end - (right_rule + 1));
  row.AppendRun(PlainGraphic('\xC3'), 1);
  row.AppendRun(fill, right_rule);
  row.End();
  WriteBoxLine(bottom, margin, '\xC0', '\xC2', '\xD9');
}

// The divider line that opens a one-sided display, and the line as shown.
const ShownLine& OpenOneSidedDisplay(const Text255& line) {
  static ShownLine shown;
  shown.Show(line.View());
  WriteDividerLine();
  CountScreenLines(1);
  return shown;
}

}  // namespace

void ShowEqualPair() {
  WriteDividerLine();
  CountScreenLines(1);
  CountScreenLines(static_cast<int>(WriteEqualRows(Line1.View(), Line2.View(), LineNo1, LineNo2)));
  LastShownNo = LineNo1;
}

void ShowContextPair() {
  if (PrevLine1.View() == kStartSentinel1) return;
  if (PrevLine2.View() == kStartSentinel2) return;
  if (!PreviousLinesEqual()) return;
  if (LineNo1 - 1 == LastShownNo) return;
  ShowEqualRun(LineNo1 - LastShownNo - 2);
  std::int64_t rows = WriteEqualRows(PrevLine1.View(), PrevLine2.View(), LineNo1 - 1, LineNo2 - 1);
  CountScreenLines(static_cast<int>(rows));
  LastShownNo = LineNo1 - 1;
}

void ShowEqualRun(std::int64_t count) {
  int lines = 0;
  if (count == 0) {
    if (!Input1.AtEnd() && !Input2.AtEnd()) {
      WriteDividerLine();
      Row().Flush();
      lines = 1;
    }
  } else if (count >= 1) {
    WriteEqualRunBox(count);
    lines = 3;
  }
  CountScreenLines(lines);
}

void ShowOnlyIn1() {
  const ShownLine& shown = OpenOneSidedDisplay(Line1);
  std::int64_t rows = shown.Rows();
  for (std::int64_t i = 1; i <= rows; ++i) {
    ShownChunk chunk = shown.Chunk(i);
    AppendNumberField(1, LineNo1, i == 1);
    AppendOneSidedText(shown, chunk);
    AppendDividerAfterChunk(chunk.columns);
    Row().End();
  }
  CountScreenLines(static_cast<int>(rows));
}

void ShowOnlyIn2() {
  const ShownLine& shown = OpenOneSidedDisplay(Line2);
  std::int64_t rows = shown.Rows();
  for (std::int64_t i = 1; i <= rows; ++i) {
    ShownChunk chunk = shown.Chunk(i);
    SelectRowColors(ColorRole::kNormal);
    AppendDividerAt(Geometry.divider_column);
    AppendNumberField(2, LineNo2, i == 1);
    AppendOneSidedText(shown, chunk);
    Row().End();
  }
  CountScreenLines(static_cast<int>(rows));
}
