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

// Copies the `count` bytes at `in` to `out`, up to 64 of them by loads
// and stores of fixed size, which need no call: the pieces of a row are
// mostly short (a chunk, a number field, a line end). A count between two
// sizes is copied as its first and its last bytes of the smaller size,
// which overlap; nothing outside the two ranges is read or written.
inline void CopyPiece(char* out, const char* in, std::size_t count) {
  if (count > 64) {
    std::memcpy(out, in, count);
  } else if (count > 32) {
    std::memcpy(out, in, 32);
    std::memcpy(out + count - 32, in + count - 32, 32);
  } else if (count > 16) {
    std::memcpy(out, in, 16);
    std::memcpy(out + count - 16, in + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + count - 8, in + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + count - 4, in + count - 4, 4);
  } else {
    for (std::size_t at = 0; at < count; ++at) out[at] = in[at];
  }
}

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
  // Text known to be printable ASCII: the same bytes on every channel.
  void AppendAscii(std::string_view text) { AppendInForm(text); }
  // Code page 437 text (through PlainGraphics where it draws) that the
  // listing writes again and again, through its kept rendering.
  void AppendKept(KeptRendering& kept, std::string_view text);
  // The divider 0xB3, through PlainGraphics.
  void AppendDivider() {
    const ChannelForm& form = Form();
    if (form.divider_length > kCapacity - length_) Flush();
    std::memcpy(text_ + length_, form.divider, sizeof form.divider);
    length_ += form.divider_length;
  }
  // Blanks up to the divider column and the divider.
  void AppendDividerLine() {
    const ChannelForm& form = Form();
    if (form.divider_line_length > kCapacity - length_) Flush();
    CopyPiece(text_ + length_, form.pair_row, form.divider_line_length);
    length_ += form.divider_line_length;
  }
  // The rows of two texts of printable ASCII as the side-by-side displays
  // mostly have them, each set on a preset row in a few copies and ended:
  // `rows` rows, on each half of a row a number field, a blank and the
  // next `columns` bytes of its text (fewer at its end, none past it), the
  // divider on the divider column between them. The first row's number
  // fields show `number1` and `number2` (exactly 5 digits and blanks, or
  // empty for blanks), the later rows' blanks. Like End, it writes what
  // the row holds, this row's last line included. Each text may be read
  // BoundedText's kReadSlack bytes past its end: it lies in a BoundedText.
  void WriteAsciiPairRows(std::string_view number1, std::string_view text1, std::string_view number2,
                          std::string_view text2, std::int64_t rows, std::size_t columns);
  // Whether the listing's channel takes UTF-8.
  bool TakesUnicode() { return Form().unicode; }
  // Line text, through MaskControls.
  void AppendMasked(std::string_view text);
  // Shown text (ShownLine): UTF-8 when `unicode`, else code page 437.
  void AppendShown(std::string_view text, bool unicode) {
    if (!unicode) {
      Append(text);
    } else {
      // Shown UTF-8 reaches only a channel that takes it.
      AppendInForm(text);
    }
  }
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
  // `number` right-justified in `width` columns.
  void AppendNumber(std::int64_t number, std::int64_t width);
  // Line `number` of file `file` (1 or 2) right-justified in `width`
  // columns, at most CountedNumber::kWidestField: each file's numbers are
  // counted up from the one shown before.
  void AppendLineNumber(int file, std::int64_t number, std::int64_t width) {
    AppendAscii(LineNumberText(file, number, width));
  }
  // The same as text, valid until the next line number of that file.
  std::string_view LineNumberText(int file, std::int64_t number, std::int64_t width) {
    return line_numbers_[file == 1 ? 0 : 1].Justified(number, width);
  }
  // Writes what is held to the listing; the row stays open.
  void Flush();
  // Flushes and ends the line.
  void End();
  // Ends the line and keeps it: the next row of the display goes out with
  // it, in the same write. The last row of a display ends with End.
  void EndAndHold() { AppendLineEnd(); }

 private:
  static constexpr std::size_t kLineEndBytes = 2;
  // What the row takes from the listing's channel, kept while the channel,
  // its kind, the frames and the width stay as they are: checked once a
  // display, at the first piece that needs it after a row's End.
  struct ChannelForm {
    OutputChannel* channel = nullptr;
    OutputChannel::Kind kind = OutputChannel::Kind::kFile;
    bool plain_frames = false;
    std::int64_t divider_column = 0;
    // Whether the channel takes UTF-8 (the screen, or a listing file in
    // utf-8).
    bool unicode = false;
    char divider[kMaxGlyphBytes] = {};
    std::size_t divider_length = 0;
    char line_end[kLineEndBytes] = {};
    std::size_t line_end_length = 0;
    // Blanks up to the divider column and the divider, the line that opens
    // every display, then the blanks of a number field: a pair row before
    // its numbers and chunks.
    char pair_row[kWidestListing / 2 + kMaxGlyphBytes + kNumberFieldColumns] = {};
    std::size_t divider_line_length = 0;
  };
  const ChannelForm& Form() {
    if (!form_checked_) CheckForm();
    return form_;
  }
  void CheckForm();
  void SetForm(OutputChannel& listing);
  void AppendLineEnd() {
    const ChannelForm& form = Form();
    if (kLineEndBytes > kCapacity - length_) Flush();
    std::memcpy(text_ + length_, form.line_end, kLineEndBytes);
    length_ += form.line_end_length;
  }
  void AppendRunInPieces(char c, std::int64_t count);
  // Any text, in the form the listing's channel takes.
  void AppendRendered(std::string_view text);
  // Bytes already in the form the channel takes.
  void AppendInForm(std::string_view text) {
    if (text.size() > kCapacity - length_) Flush();
    if (text.size() > kCapacity) {
      WriteLong(text);
      return;
    }
    CopyPiece(text_ + length_, text.data(), text.size());
    length_ += text.size();
  }
  // Text longer than the row holds, after what the row holds.
  void WriteLong(std::string_view text);

  // The row is held as the channel takes it: UTF-8 for the screen. Past
  // its capacity, room for the stores of fixed size that may overshoot
  // what they add.
  static constexpr std::size_t kCapacity = 2048;
  static constexpr std::int64_t kSlack = 64;
  char text_[kCapacity + kSlack];
  std::size_t length_ = 0;
  bool form_checked_ = false;
  ChannelForm form_;
  // The line numbers of file 1 and file 2.
  CountedNumber line_numbers_[2];
};

// The listing's one row.
extern ListingRow CurrentRow;
inline ListingRow& Row() {
  return CurrentRow;
}

// Whether colours selected for listing text show (the listing is a screen
// that shows colours). Elsewhere only the Normal colours selected at the end
// of each piece matter.
bool ListingShowsColors();
// Selects `role` for what follows on the row; the row is flushed first when
// the change shows.
void SelectRowColors(ColorRole role);

// The divider right-justified in `width` columns.
inline void AppendDividerAt(std::int64_t width) {
  ListingRow& row = Row();
  row.AppendBlanks(width - 1);
  row.AppendDivider();
}
// The divider after a left chunk of `chunk_columns`, so that it lands on
// the divider column.
inline void AppendDividerAfterChunk(std::int64_t chunk_columns) {
  AppendDividerAt(Geometry.divider_field - chunk_columns);
}
// Line `number` of file `file` right-justified in 5 and a blank on the
// first row; 6 blanks on later rows.
inline void AppendNumberField(int file, std::int64_t number, bool first_row) {
  ListingRow& row = Row();
  if (first_row) {
    row.AppendLineNumber(file, number, kNumberDigits);
    row.AppendAscii(" ");
  } else {
    row.AppendBlanks(kNumberFieldColumns);
  }
}

// Blanks up to the divider column, the divider, the line end: it opens
// every display. The line is held for the rows of its display, which go out
// with it.
inline void WriteDividerLine() {
  CurrentRow.AppendDividerLine();
  CurrentRow.EndAndHold();
}
// A rule of 0xC4 from column 1 to W - 1 with `junction` on the divider
// column, through PlainGraphics.
void WriteRule(char junction);
// The same rule as text, with `fill` for 0xC4, before PlainGraphics (the
// banners draw theirs so), into `out`, which holds kWidestListing bytes.
std::string_view RuleText(char fill, char junction, char* out);
