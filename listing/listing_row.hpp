// The listing row: the pieces every line of the listing is built of, and
// the geometry they keep to.
//
// A row gathers its pieces in the form the listing's channel takes (UTF-8
// glyphs for the screen, the code page 437 bytes for a file or the printer)
// and reaches the channel in one write when it ends, or earlier, just
// before a change of colours or of the printer underline that shows.
//
// Naming: an Append... function adds to the row and leaves it open; a
// Write...Line function writes a whole line and ends the row.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "listing/listing_destination.hpp"
#include "listing/text_filters.hpp"
#include "platform/output_channel.hpp"

// The geometry of the listing at its width W, 80 unless the screen is
// wider. The two halves grow alike: the left half is columns 1 to W/2, the
// divider included, the right half W/2 + 1 to W - 1. The number fields and
// the marks keep their places relative to the divider and to the ends of
// the line; the chunks take the extra columns.
constexpr std::int64_t kStandardWidth = 80;
constexpr std::int64_t kWidestListing = 400;
// A line number right-justified in 5 columns and a blank, on the first row
// of a line; 6 blanks on its later rows.
constexpr std::int64_t kNumberDigits = 5;
constexpr std::int64_t kNumberFieldColumns = kNumberDigits + 1;
// Each row of an 80-column listing shows up to 30 characters of each line.
constexpr std::int64_t kStandardChunkColumns = 30;

struct ListingGeometry {
  std::int64_t width = kStandardWidth;
  std::int64_t divider_column = kStandardWidth / 2;
  std::int64_t chunk_columns = kStandardChunkColumns;
  // After a left chunk of L columns the divider is right-justified in
  // divider_field - L columns: on the divider column whenever the number
  // field was 6 columns wide (34 - L at 80 columns).
  std::int64_t divider_field = kStandardWidth / 2 - kNumberFieldColumns;
  // The "=" of an equal row stands in column W - 1: after the right number
  // field and a right chunk of L columns it is right-justified in
  // equal_mark_field - L (33 - L at 80 columns).
  std::int64_t equal_mark_field = kStandardWidth - 1 - kStandardWidth / 2 - kNumberFieldColumns;
};

// The listing's geometry, fixed when the listing is opened.
extern ListingGeometry Geometry;

// Sets Geometry for a listing `width` columns wide (an even number from 80
// to 400).
void SetListingWidth(std::int64_t width);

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
  // Code page 437 text (through PlainGraphics where it draws) that the
  // listing writes again and again, through its kept rendering.
  void AppendKept(KeptRendering& kept, std::string_view text);
  // The divider 0xB3, through PlainGraphics.
  void AppendDivider();
  // Line text, through MaskControls.
  void AppendMasked(std::string_view text);
  // Shown text (ShownLine): UTF-8 when `unicode`, else code page 437.
  void AppendShown(std::string_view text, bool unicode);
  // Text in the run's character set, a name for instance.
  void AppendText(std::string_view text);
  void AppendBlanks(std::int64_t count) { AppendRun(' ', count); }
  // `count` copies of one code page 437 byte (a box-drawing one already
  // through PlainGraphics).
  void AppendRun(char c, std::int64_t count) {
    // Short runs of blanks, the usual run, are the same bytes on every
    // channel: set by a store of fixed size, which needs no call.
    if (static_cast<unsigned char>(c) < 0x7F && count > 0 && count <= kSlack &&
        static_cast<std::size_t>(count) <= kCapacity - length_) {
      std::memset(text_ + length_, c, kSlack);
      length_ += static_cast<std::size_t>(count);
      return;
    }
    AppendRunInPieces(c, count);
  }
  void AppendNumber(std::int64_t number, std::int64_t width);
  // Writes what is held to the listing; the row stays open.
  void Flush();
  // Flushes and ends the line.
  void End();

 private:
  // Whether the listing takes UTF-8 (the screen, or a listing file in
  // utf-8), looked up once per row.
  bool ToUnicode();
  void AppendRunInPieces(char c, std::int64_t count);
  // Any text, in the form the listing's channel takes.
  void AppendRendered(std::string_view text);

  // The row is held as the channel takes it: UTF-8 for the screen. Past
  // its capacity, room for the stores of fixed size that may overshoot
  // what they add.
  static constexpr std::size_t kCapacity = 2048;
  static constexpr std::int64_t kSlack = 64;
  char text_[kCapacity + kSlack];
  std::size_t length_ = 0;
  bool kind_known_ = false;
  bool unicode_ = false;
  // The divider as the channel takes it; none while not yet looked up.
  char divider_[kMaxGlyphBytes] = {};
  std::size_t divider_length_ = 0;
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

// The divider after a left chunk of `chunk_columns`, so that it lands on
// the divider column.
void AppendDividerAfterChunk(std::int64_t chunk_columns);
// The divider right-justified in `width` columns.
void AppendDividerAt(std::int64_t width);
// The line number right-justified in 5 and a blank on the first row; 6
// blanks on later rows.
void AppendNumberField(std::int64_t number, bool first_row);

// Blanks up to the divider column, the divider, the line end: it opens
// every display.
void WriteDividerLine();
// A rule of 0xC4 from column 1 to W - 1 with `junction` on the divider
// column, through PlainGraphics.
void WriteRule(char junction);
// The same rule as text, with `fill` for 0xC4, before PlainGraphics (the
// banners draw theirs so), into `out`, which holds kWidestListing bytes.
std::string_view RuleText(char fill, char junction, char* out);
