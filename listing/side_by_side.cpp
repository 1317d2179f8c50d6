#include "listing/side_by_side.hpp"

#include <algorithm>

#include "engine/line_matcher.hpp"
#include "listing/listing_destination.hpp"
#include "listing/listing_row.hpp"
#include "listing/paging.hpp"
#include "listing/shown_line.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"

namespace {

// Whether the screen listing marks by underlining: a terminal without
// colours.
bool ListingUnderlinesMarks() {
  return !ToFile && !ToPrinter && ScreenUnderlinesMarks();
}

// Whether a change of the marking shows: underline codes on the printer,
// colours on a screen that shows them, or the terminal's underline.
bool MarkingVisible() {
  return ToPrinter || ListingShowsColors() || ListingUnderlinesMarks();
}

void SetMarking(bool on) {
  if (ToPrinter) {
    Row().Flush();
    PrinterUnderline(on);
  } else if (ListingUnderlinesMarks()) {
    Row().Flush();
    SetScreenUnderline(on);
  } else {
    SelectRowColors(on ? ColorRole::kChanged : ColorRole::kNormal);
  }
}

// Before and after each chunk: the Normal colours, the printer's underline
// off. The terminal's underline is only ever on inside a chunk.
void ResetMarking(bool was_on) {
  if (ToPrinter || !ListingUnderlinesMarks() || was_on) SetMarking(false);
}

}  // namespace

std::string HeadingName(std::string_view name) {
  // A name longer than its half leaves room shows "..." and the longest
  // tail that fits, never splitting a character: 38 columns at 80.
  const std::int64_t limit = Geometry.width / 2 - 2;
  if (TextColumns(name) <= limit) return std::string(name);
  std::size_t start = name.size();
  std::int64_t columns = 0;
  while (start > 0) {
    std::size_t previous = PreviousCharacterStart(name, start);
    std::int64_t width = TextColumns(name.substr(previous, start - previous));
    if (columns + width > limit - 3) break;
    columns += width;
    start = previous;
  }
  return "..." + std::string(name.substr(start));
}

void ShowHeading() {
  // Each name is centred on the middle of its half: columns 20 and 60 at
  // 80 columns.
  const std::int64_t centre1 = Geometry.width / 4;
  const std::int64_t centre2 = Geometry.width / 2 + Geometry.width / 4;
  // On the screen a control character of a name shows as "?".
  bool screen = Listing().GetKind() == OutputChannel::Kind::kScreen;
  std::string name1 = HeadingName(screen ? ScreenFormOfName(FileName1.View()) : FileName1.Str());
  std::string name2 = HeadingName(screen ? ScreenFormOfName(FileName2.View()) : FileName2.Str());
  std::int64_t half1 = TextColumns(name1) / 2;
  std::int64_t half2 = TextColumns(name2) / 2;
  SelectColors(ColorRole::kNames);
  Row().AppendBlanks(centre1 + half1 - TextColumns(name1));
  Row().AppendText(name1);
  Row().AppendBlanks(centre2 - centre1 - half1 + half2 - TextColumns(name2));
  Row().AppendText(name2);
  Row().End();
  SelectColors(ColorRole::kNormal);
  CountScreenLines(1);
  WriteRule('\xC2');
  CountScreenLines(1);
}

void WriteMarkedText(const ShownLine& own, const ShownChunk& chunk, const std::vector<bool>* marks) {
  ResetMarking(false);
  if (marks == nullptr) {
    AppendShownText(own, chunk.text);
    ResetMarking(false);
    return;
  }
  bool marked = false;
  // Runs of characters between two changes of the marking go out together;
  // the marking itself switches exactly where a character starts or stops
  // differing.
  std::size_t run_start = chunk.first;
  std::size_t end = chunk.first + chunk.count;
  for (std::size_t k = chunk.first; k < end; ++k) {
    bool differs = (*marks)[k];
    if (differs != marked) {
      AppendShownText(own, own.Characters(run_start, k));
      run_start = k;
      SetMarking(differs);
      marked = differs;
    }
  }
  AppendShownText(own, own.Characters(run_start, end));
  ResetMarking(marked);
}

namespace {

// Row i of a pair piece by piece; where marking shows (`marking_shows`),
// each chunk is marked by `marks`, or with none of them marked.
void AppendRowByPieces(const ShownLine& shown1, const ShownLine& shown2, std::int64_t i,
                       bool marking_shows, const PairMarks* marks) {
  ShownChunk chunk1 = shown1.Chunk(i);
  ShownChunk chunk2 = shown2.Chunk(i);
  AppendNumberField(1, LineNo1, i == 1);
  if (marking_shows) {
    WriteMarkedText(shown1, chunk1, marks ? &marks->own1 : nullptr);
  } else {
    AppendShownText(shown1, chunk1.text);
  }
  AppendDividerAfterChunk(chunk1.columns);
  AppendNumberField(2, LineNo2, i == 1);
  if (marking_shows) {
    WriteMarkedText(shown2, chunk2, marks ? &marks->own2 : nullptr);
  } else {
    AppendShownText(shown2, chunk2.text);
  }
}

// The rows of two lines of printable ASCII where no marking shows, each
// set on the preset row.
void WriteAsciiRows(const ShownLine& shown1, const ShownLine& shown2, std::int64_t rows) {
  ListingRow& row = Row();
  std::string_view number1 = row.LineNumberText(1, LineNo1, kNumberDigits);
  std::string_view number2 = row.LineNumberText(2, LineNo2, kNumberDigits);
  // One byte is one column: each chunk is the next chunk_columns bytes.
  std::string_view text1 = shown1.Text();
  std::string_view text2 = shown2.Text();
  const auto columns = static_cast<std::size_t>(Geometry.chunk_columns);
  // A line number wider than its field moves the rest of the first row.
  if (number1.size() != kNumberDigits || number2.size() != kNumberDigits) {
    AppendRowByPieces(shown1, shown2, 1, false, nullptr);
    if (rows == 1) {
      row.End();
      return;
    }
    // The rows of the pair go out together.
    row.EndAndHold();
    text1.remove_prefix(std::min(text1.size(), columns));
    text2.remove_prefix(std::min(text2.size(), columns));
    number1 = number2 = {};
    --rows;
  }
  row.WriteAsciiPairRows(number1, text1, number2, text2, rows, columns);
}

}  // namespace

void ShowChangedPair() {
  static ShownLine shown1, shown2;
  static PairMarks marks;
  WriteDividerLine();
  CountScreenLines(1);
  shown1.Show(Line1.View());
  shown2.Show(Line2.View());
  std::int64_t rows = PairRows(shown1, shown2);
  // Where neither colours nor underlining show, marking a chunk changes
  // nothing: its text goes on the row as it is.
  bool marking_shows = MarkingVisible();
  if (!marking_shows && shown1.Ascii() && shown2.Ascii()) {
    WriteAsciiRows(shown1, shown2, rows);
  } else {
    bool marking = marking_shows && !NoHighlight;
    if (marking) MarkDifferences(shown1, shown2, marks);
    for (std::int64_t i = 1; i <= rows; ++i) {
      AppendRowByPieces(shown1, shown2, i, marking_shows, marking ? &marks : nullptr);
      Row().End();
    }
  }
  CountScreenLines(static_cast<int>(rows));
}
