#include "listing/side_by_side.hpp"

#include <algorithm>
#include <string>

#include "engine/line_matcher.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "listing/text_filters.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"

namespace {

void ResetMarking() {
  if (ToPrinter) {
    PrinterUnderline(false);
  } else {
    SelectColors(ColorRole::kNormal);
  }
}

void SetMarking(bool on) {
  if (ToPrinter) {
    PrinterUnderline(on);
  } else {
    SelectColors(on ? ColorRole::kChanged : ColorRole::kNormal);
  }
}

void CountLineAndPause() {
  ++ScreenLineCount;
  PauseIfFull();
}

// Whether a change of the marking shows: underline codes on the printer, or
// colours on a screen that shows them. Elsewhere only the last colour
// selected matters, which is Normal after every chunk.
bool MarkingVisible() {
  return ToPrinter || (!ToFile && ScreenShowsColors());
}

}  // namespace

std::string_view Chunk(std::string_view line, std::int64_t i) {
  auto start = static_cast<std::size_t>((i - 1) * kChunkLength);
  if (start >= line.size()) return {};
  return line.substr(start, static_cast<std::size_t>(kChunkLength));
}

std::int64_t RowCount(std::size_t length) {
  return static_cast<std::int64_t>(length) / kChunkLength + 1;
}

void WriteMasked(std::string_view text) {
  if (HasControls(text)) {
    Listing().Write(MaskControls(text).View());
  } else {
    Listing().Write(text);
  }
}

void WriteDividerAt(std::int64_t width) {
  char divider = PlainGraphic('\xB3');
  WriteRightJustified(Listing(), std::string_view(&divider, 1), width);
}

void WriteDivider(std::size_t chunk_length) {
  WriteDividerAt(34 - static_cast<std::int64_t>(chunk_length));
}

void WriteDividerLine() {
  WriteDividerAt(40);
  Listing().WriteLineEnd();
}

void WriteNumberField(std::int64_t number, bool first_row) {
  if (first_row) {
    WriteNumberRightJustified(Listing(), number, 5);
    Listing().WriteByte(' ');
  } else {
    Listing().WriteBlanks(6);
  }
}

void WriteRule(char junction) {
  std::string rule(39, '\xC4');
  rule += junction;
  rule.append(39, '\xC4');
  Listing().Write(PlainGraphics(rule).View());
  Listing().WriteLineEnd();
}

void ShowHeading() {
  OutputChannel& listing = Listing();
  auto half1 = static_cast<std::int64_t>(FileName1.Length() / 2);
  auto half2 = static_cast<std::int64_t>(FileName2.Length() / 2);
  SelectColors(ColorRole::kNames);
  WriteRightJustified(listing, FileName1.View(), 20 + half1);
  WriteRightJustified(listing, FileName2.View(), 40 - half1 + half2);
  listing.WriteLineEnd();
  SelectColors(ColorRole::kNormal);
  CountLineAndPause();
  WriteRule('\xC2');
  CountLineAndPause();
}

void WriteMarkedText(std::string_view own, std::string_view other) {
  ResetMarking();
  if (NoHighlight || !MarkingVisible()) {
    WriteMasked(own);
    ResetMarking();
    return;
  }
  bool marked = false;
  // Runs of characters between two changes of the marking are written at
  // once; the marking itself switches exactly where a character starts or
  // stops differing.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    bool differs = i >= other.size() || own[i] != other[i];
    if (differs != marked) {
      WriteMasked(own.substr(run_start, i - run_start));
      run_start = i;
      SetMarking(differs);
      marked = differs;
    }
  }
  WriteMasked(own.substr(run_start));
  ResetMarking();
}

void ShowChangedPair() {
  OutputChannel& listing = Listing();
  WriteDividerLine();
  CountLineAndPause();
  std::int64_t rows = RowCount(std::max(Line1.Length(), Line2.Length()));
  for (std::int64_t i = 1; i <= rows; ++i) {
    std::string_view chunk1 = Chunk(Line1.View(), i);
    std::string_view chunk2 = Chunk(Line2.View(), i);
    WriteNumberField(LineNo1, i == 1);
    WriteMarkedText(chunk1, chunk2);
    WriteDivider(chunk1.size());
    WriteNumberField(LineNo2, i == 1);
    WriteMarkedText(chunk2, chunk1);
    listing.WriteLineEnd();
    ++ScreenLineCount;
  }
  PauseIfFull();
}
