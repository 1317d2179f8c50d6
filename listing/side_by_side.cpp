#include "listing/side_by_side.hpp"

#include <algorithm>

#include "engine/line_matcher.hpp"
#include "listing/listing_destination.hpp"
#include "listing/listing_row.hpp"
#include "listing/paging.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"

namespace {

// Whether a change of the marking shows: underline codes on the printer, or
// colours on a screen that shows them.
bool MarkingVisible() {
  return ToPrinter || ListingShowsColors();
}

void ResetMarking() {
  if (ToPrinter) {
    Row().Flush();
    PrinterUnderline(false);
  } else {
    SelectRowColors(ColorRole::kNormal);
  }
}

void SetMarking(bool on) {
  if (ToPrinter) {
    Row().Flush();
    PrinterUnderline(on);
  } else {
    SelectRowColors(on ? ColorRole::kChanged : ColorRole::kNormal);
  }
}

}  // namespace

void ShowHeading() {
  // Each name is centred on the middle of its half: columns 20 and 60 at
  // 80 columns.
  const std::int64_t centre1 = Geometry.width / 4;
  const std::int64_t centre2 = Geometry.width / 2 + Geometry.width / 4;
  auto half1 = static_cast<std::int64_t>(FileName1.Length() / 2);
  auto half2 = static_cast<std::int64_t>(FileName2.Length() / 2);
  SelectColors(ColorRole::kNames);
  Row().AppendRightJustified(FileName1.View(), centre1 + half1);
  Row().AppendRightJustified(FileName2.View(), centre2 - centre1 - half1 + half2);
  Row().End();
  SelectColors(ColorRole::kNormal);
  CountScreenLines(1);
  WriteRule('\xC2');
  CountScreenLines(1);
}

void WriteMarkedText(std::string_view own, std::string_view other) {
  ResetMarking();
  if (NoHighlight || !MarkingVisible()) {
    Row().AppendMasked(own);
    ResetMarking();
    return;
  }
  bool marked = false;
  // Runs of characters between two changes of the marking go out together;
  // the marking itself switches exactly where a character starts or stops
  // differing.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    bool differs = i >= other.size() || own[i] != other[i];
    if (differs != marked) {
      Row().AppendMasked(own.substr(run_start, i - run_start));
      run_start = i;
      SetMarking(differs);
      marked = differs;
    }
  }
  Row().AppendMasked(own.substr(run_start));
  ResetMarking();
}

void ShowChangedPair() {
  WriteDividerLine();
  CountScreenLines(1);
  // Where neither colours nor underlining show, marking a chunk changes
  // nothing: its text goes on the row as it is.
  bool marking_shows = ToPrinter || ListingShowsColors();
  std::int64_t rows = RowCount(std::max(Line1.Length(), Line2.Length()));
  for (std::int64_t i = 1; i <= rows; ++i) {
    std::string_view chunk1 = Chunk(Line1.View(), i);
    std::string_view chunk2 = Chunk(Line2.View(), i);
    AppendNumberField(LineNo1, i == 1);
    if (marking_shows) {
      WriteMarkedText(chunk1, chunk2);
    } else {
      Row().AppendMasked(chunk1);
    }
    AppendDividerAfterChunk(chunk1.size());
    AppendNumberField(LineNo2, i == 1);
    if (marking_shows) {
      WriteMarkedText(chunk2, chunk1);
    } else {
      Row().AppendMasked(chunk2);
    }
    Row().End();
  }
  CountScreenLines(rows);
}
