#include "listing/side_by_side.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/line_matcher.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "listing/text_filters.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"

namespace {

ListingRow g_row;

// Whether a change of the marking shows: underline codes on the printer, or
// colours on a screen that shows them.
bool MarkingVisible() {
  return ToPrinter || ListingShowsColors();
}

void ResetMarking() {
  if (ToPrinter) {
    g_row.Flush();
    PrinterUnderline(false);
  } else {
    SelectRowColors(ColorRole::kNormal);
  }
}

void SetMarking(bool on) {
  if (ToPrinter) {
    g_row.Flush();
    PrinterUnderline(on);
  } else {
    SelectRowColors(on ? ColorRole::kChanged : ColorRole::kNormal);
  }
}

void CountLineAndPause() {
  ++ScreenLineCount;
  PauseIfFull();
}

}  // namespace

void ListingRow::AppendRendered(std::string_view text) {
  bool screen = Screen();
  // Long texts go in pieces that fit the row however they expand.
  constexpr std::size_t kPiece = kCapacity / (2 * kMaxGlyphBytes);
  while (!text.empty()) {
    std::string_view piece = text.substr(0, kPiece);
    if (piece.size() * kMaxGlyphBytes > kCapacity - length_) Flush();
    if (screen) {
      length_ += RenderForScreen(piece, text_ + length_);
    } else {
      std::memcpy(text_ + length_, piece.data(), piece.size());
      length_ += piece.size();
    }
    text.remove_prefix(piece.size());
  }
}

bool ListingRow::Screen() {
  if (!kind_known_) {
    screen_ = Listing().GetKind() == OutputChannel::Kind::kScreen;
    kind_known_ = true;
  }
  return screen_;
}

void ListingRow::AppendBoxCharacter(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte < 0x7F || !Screen()) {
    AppendAscii(std::string_view(&c, 1));
    return;
  }
  std::string_view glyph = ScreenGlyph(byte);
  if (glyph.size() > kCapacity - length_) Flush();
  std::memcpy(text_ + length_, glyph.data(), glyph.size());
  length_ += glyph.size();
}

void ListingRow::AppendDivider() {
  if (!divider_known_) {
    divider_ = PlainGraphic('\xB3');
    divider_known_ = true;
  }
  AppendBoxCharacter(divider_);
}

void ListingRow::AppendMasked(std::string_view text) {
  if (IsPrintableAscii(text)) {
    AppendAscii(text);
  } else if (HasControls(text)) {
    AppendRendered(MaskControls(text).View());
  } else {
    AppendRendered(text);
  }
}

void ListingRow::AppendManyBlanks(std::int64_t count) {
  static constexpr std::string_view kBlanks = "                                                                ";
  while (count > 0) {
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), kBlanks.size());
    AppendAscii(kBlanks.substr(0, n));
    count -= static_cast<std::int64_t>(n);
  }
}

void ListingRow::AppendRightJustified(std::string_view text, std::int64_t width) {
  AppendBlanks(width - static_cast<std::int64_t>(text.size()));
  Append(text);
}

void ListingRow::AppendNumber(std::int64_t number, std::int64_t width) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* start = end;
  // Line numbers and counts are never negative.
  auto magnitude = static_cast<std::uint64_t>(number < 0 ? 0 : number);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string_view digits_text(start, static_cast<std::size_t>(end - start));
  AppendBlanks(width - static_cast<std::int64_t>(digits_text.size()));
  AppendAscii(digits_text);
}

void ListingRow::Flush() {
  if (length_ == 0) return;
  Listing().WriteRendered(std::string_view(text_, length_));
  length_ = 0;
}

void ListingRow::End() {
  Flush();
  Listing().WriteLineEnd();
  // What the row knows of the listing is looked up again for the next row.
  kind_known_ = false;
  divider_known_ = false;
}

ListingRow& Row() {
  return g_row;
}

bool ListingShowsColors() {
  return !ToFile && !ToPrinter && ScreenShowsColors();
}

void SelectRowColors(ColorRole role) {
  if (!ListingShowsColors()) return;
  g_row.Flush();
  SelectColors(role);
}

std::string_view Chunk(std::string_view line, std::int64_t i) {
  auto start = static_cast<std::size_t>((i - 1) * kChunkLength);
  if (start >= line.size()) return line.substr(line.size());
  return line.substr(start, static_cast<std::size_t>(kChunkLength));
}

std::int64_t RowCount(std::size_t length) {
  return static_cast<std::int64_t>(length) / kChunkLength + 1;
}

void WriteDividerAt(std::int64_t width) {
  g_row.AppendBlanks(width - 1);
  g_row.AppendDivider();
}

void WriteDivider(std::size_t chunk_length) {
  WriteDividerAt(34 - static_cast<std::int64_t>(chunk_length));
}

void WriteDividerLine() {
  WriteDividerAt(40);
  g_row.End();
}

void WriteNumberField(std::int64_t number, bool first_row) {
  if (first_row) {
    g_row.AppendNumber(number, 5);
    g_row.AppendAscii(" ");
  } else {
    g_row.AppendBlanks(6);
  }
}

void WriteRule(char junction) {
  std::string rule(39, '\xC4');
  rule += junction;
  rule.append(39, '\xC4');
  g_row.Append(PlainGraphics(rule).View());
  g_row.End();
}

void ShowHeading() {
  auto half1 = static_cast<std::int64_t>(FileName1.Length() / 2);
  auto half2 = static_cast<std::int64_t>(FileName2.Length() / 2);
  SelectColors(ColorRole::kNames);
  g_row.AppendRightJustified(FileName1.View(), 20 + half1);
  g_row.AppendRightJustified(FileName2.View(), 40 - half1 + half2);
  g_row.End();
  SelectColors(ColorRole::kNormal);
  CountLineAndPause();
  WriteRule('\xC2');
  CountLineAndPause();
}

void WriteMarkedText(std::string_view own, std::string_view other) {
  ResetMarking();
  if (NoHighlight || !MarkingVisible()) {
    g_row.AppendMasked(own);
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
      g_row.AppendMasked(own.substr(run_start, i - run_start));
      run_start = i;
      SetMarking(differs);
      marked = differs;
    }
  }
  g_row.AppendMasked(own.substr(run_start));
  ResetMarking();
}

void ShowChangedPair() {
  WriteDividerLine();
  CountLineAndPause();
  // Where neither colours nor underlining show, marking a chunk changes
  // nothing: its text goes on the row as it is.
  bool marking_shows = ToPrinter || ListingShowsColors();
  std::int64_t rows = RowCount(std::max(Line1.Length(), Line2.Length()));
  for (std::int64_t i = 1; i <= rows; ++i) {
    std::string_view chunk1 = Chunk(Line1.View(), i);
    std::string_view chunk2 = Chunk(Line2.View(), i);
    WriteNumberField(LineNo1, i == 1);
    if (marking_shows) {
      WriteMarkedText(chunk1, chunk2);
    } else {
      g_row.AppendMasked(chunk1);
    }
    WriteDivider(chunk1.size());
    WriteNumberField(LineNo2, i == 1);
    if (marking_shows) {
      WriteMarkedText(chunk2, chunk1);
    } else {
      g_row.AppendMasked(chunk2);
    }
    g_row.End();
    ++ScreenLineCount;
  }
  PauseIfFull();
}
