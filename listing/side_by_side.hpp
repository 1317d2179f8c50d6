// The side-by-side layout: every row of the listing keeps to two 40-column
// halves. Columns 1-6 hold the file-1 number field, 7-36 a chunk of up to 30
// characters of the file-1 line, column 40 the divider, 41-46 the file-2
// number field and 47-76 the file-2 chunk. This module writes the heading
// and the changed pairs, and holds the pieces every other row is built of.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "listing/listing_destination.hpp"
#include "listing/text_filters.hpp"

constexpr std::int64_t kChunkLength = 30;

void ShowHeading();
// Writes `own` to the listing, marking each character that differs from the
// character at the same position of `other`.
void WriteMarkedText(std::string_view own, std::string_view other);
void ShowChangedPair();

// The row being written. Its pieces gather here and reach the listing in
// one write at the line end, or earlier, just before a change of colours or
// of the printer underline that shows.
class ListingRow {
 public:
  // Text in code page 437.
  void Append(std::string_view text) {
    if (IsPrintableAscii(text)) {
      AppendAscii(text);
    } else {
      AppendRendered(text);
    }
  }
  // Text known to be printable ASCII.
  void AppendAscii(std::string_view text) {
    if (text.size() > kCapacity - length_) Flush();
    if (text.size() > kCapacity) {
      AppendRendered(text);
      return;
    }
    std::memcpy(text_ + length_, text.data(), text.size());
    length_ += text.size();
  }
  // One box-drawing character (already through PlainGraphics).
  void AppendBoxCharacter(char c);
  // The divider 0xB3, through PlainGraphics.
  void AppendDivider();
  // Line text, through MaskControls.
  void AppendMasked(std::string_view text);
  void AppendBlanks(std::int64_t count) {
    if (count > 0 && static_cast<std::size_t>(count) <= kCapacity - length_) {
      std::memset(text_ + length_, ' ', static_cast<std::size_t>(count));
      length_ += static_cast<std::size_t>(count);
      return;
    }
    AppendManyBlanks(count);
  }
  void AppendRightJustified(std::string_view text, std::int64_t width);
  void AppendNumber(std::int64_t number, std::int64_t width);
  // Writes what is held to the listing.
  void Flush();
  // Flushes and ends the line.
  void End();

 private:
  // Whether the listing is the screen.
  bool Screen();
  // Any text, in the form the listing's channel takes.
  void AppendRendered(std::string_view text);
  void AppendManyBlanks(std::int64_t count);

  // The row is held as the channel takes it: UTF-8 for the screen.
  static constexpr std::size_t kCapacity = 2048;
  char text_[kCapacity];
  std::size_t length_ = 0;
  bool kind_known_ = false;
  bool screen_ = false;
  bool divider_known_ = false;
  char divider_ = 0;
};

// The listing's one row.
ListingRow& Row();

// Whether colours selected for listing text show (the listing is a screen
// that shows colours). Elsewhere only the Normal colours selected at the end
// of each piece matter.
bool ListingShowsColors();
// Selects `role` for what follows on the row; the row is flushed first when
// the change shows.
void SelectRowColors(ColorRole role);

// Chunk i (from 1) of a line: characters (i-1)*30+1 to i*30, possibly empty.
std::string_view Chunk(std::string_view line, std::int64_t i);
// Rows of a display whose longest line has `length` characters.
std::int64_t RowCount(std::size_t length);
// The divider after a left chunk of `chunk_length`, so that it lands in
// column 40.
void WriteDivider(std::size_t chunk_length);
// The divider right-justified in `width` columns.
void WriteDividerAt(std::int64_t width);
// 39 blanks, the divider, the line end.
void WriteDividerLine();
// The line number right-justified in 5 and a blank on the first row; 6
// blanks on later rows.
void WriteNumberField(std::int64_t number, bool first_row);
// A rule of 39 x 0xC4, `junction`, 39 x 0xC4, through PlainGraphics.
void WriteRule(char junction);
