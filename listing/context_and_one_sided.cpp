#include "listing/context_and_one_sided.hpp"

#include <algorithm>
#include <string>

#include "engine/line_matcher.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "listing/side_by_side.hpp"
#include "listing/text_filters.hpp"
#include "options/input_selection.hpp"

namespace {

// Row i of an equal or context pair: "=" marks on both sides.
void WriteEqualRow(std::string_view a, std::string_view b, std::int64_t a_no, std::int64_t b_no,
                   std::int64_t i) {
  ListingRow& row = Row();
  if (i > 1) {
    row.AppendAscii("=     ");
  } else if (a_no <= 9999) {
    row.AppendAscii("=");
    row.AppendNumber(a_no, 4);
    row.AppendAscii(" ");
  } else {
    row.AppendAscii("=");
    row.AppendNumber(a_no, 5);
  }
  std::string_view chunk_a = Chunk(a, i);
  std::string_view chunk_b = Chunk(b, i);
  row.Append(chunk_a);
  WriteDivider(chunk_a.size());
  WriteNumberField(b_no, i == 1);
  row.Append(chunk_b);
  row.AppendBlanks(32 - static_cast<std::int64_t>(chunk_b.size()));
  row.AppendAscii("=");
  row.End();
}

void WriteEqualRows(const Text255& a, const Text255& b, std::int64_t a_no, std::int64_t b_no) {
  std::int64_t rows = RowCount(std::max(a.Length(), b.Length()));
  for (std::int64_t i = 1; i <= rows; ++i) {
    WriteEqualRow(a.View(), b.View(), a_no, b_no, i);
    ++ScreenLineCount;
  }
}

void WriteOneSidedText(std::string_view chunk) {
  SelectRowColors(ColorRole::kOneSided);
  Row().Append(chunk);
  SelectRowColors(ColorRole::kNormal);
}

void WriteEqualRunBox(std::int64_t count) {
  ListingRow& row = Row();
  const std::string rule(19, '\xC4');
  row.Append(PlainGraphics(std::string(19, ' ') + "\xDA" + rule + "\xC1" + rule + "\xBF").View());
  row.End();
  row.Append(PlainGraphics(rule + "\xB4").View());
  row.AppendBlanks(8);
  row.AppendNumber(count, 6);
  row.AppendAscii(count == 1 ? " equal line. " : " equal lines.");
  row.AppendRightJustified(PlainGraphics("\xC3" + rule).View(), 32);
  row.End();
  row.Append(PlainGraphics(std::string(19, ' ') + "\xC0" + rule + "\xC2" + rule + "\xD9").View());
  row.End();
}

// The divider line that opens a one-sided display; the line as shown.
Text255 OpenOneSidedDisplay(const Text255& line) {
  Text255 text = MaskControls(line.View());
  WriteDividerLine();
  ++ScreenLineCount;
  PauseIfFull();
  return text;
}

}  // namespace

void ShowEqualPair() {
  Text255 a = MaskControls(Line1.View());
  Text255 b = MaskControls(Line2.View());
  WriteDividerLine();
  ++ScreenLineCount;
  PauseIfFull();
  WriteEqualRows(a, b, LineNo1, LineNo2);
  PauseIfFull();
  LastShownNo = LineNo1;
}

void ShowContextPair() {
  if (PrevLine1.View() == kStartSentinel1) return;
  if (PrevLine2.View() == kStartSentinel2) return;
  if (!(PrevLine1 == PrevLine2)) return;
  if (LineNo1 - 1 == LastShownNo) return;
  ShowEqualRun(LineNo1 - LastShownNo - 2);
  WriteEqualRows(MaskControls(PrevLine1.View()), MaskControls(PrevLine2.View()), LineNo1 - 1,
                 LineNo2 - 1);
  PauseIfFull();
  LastShownNo = LineNo1 - 1;
}

void ShowEqualRun(std::int64_t count) {
  if (count == 0) {
    if (!Input1.AtEnd() && !Input2.AtEnd()) {
      WriteDividerLine();
      ++ScreenLineCount;
    }
  } else if (count >= 1) {
    WriteEqualRunBox(count);
    ScreenLineCount = static_cast<std::uint8_t>(ScreenLineCount + 3);
  }
  PauseIfFull();
}

void ShowOnlyIn1() {
  Text255 text = OpenOneSidedDisplay(Line1);
  std::int64_t rows = RowCount(text.Length());
  for (std::int64_t i = 1; i <= rows; ++i) {
    std::string_view chunk = Chunk(text.View(), i);
    WriteNumberField(LineNo1, i == 1);
    WriteOneSidedText(chunk);
    WriteDivider(chunk.size());
    Row().End();
    ++ScreenLineCount;
  }
  PauseIfFull();
}

void ShowOnlyIn2() {
  Text255 text = OpenOneSidedDisplay(Line2);
  std::int64_t rows = RowCount(text.Length());
  for (std::int64_t i = 1; i <= rows; ++i) {
    std::string_view chunk = Chunk(text.View(), i);
    SelectRowColors(ColorRole::kNormal);
    WriteDividerAt(40);
    WriteNumberField(LineNo2, i == 1);
    WriteOneSidedText(chunk);
    Row().End();
    ++ScreenLineCount;
  }
  PauseIfFull();
}
