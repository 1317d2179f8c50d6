// A compared line as the listing shows it, and the marks of a changed pair.
//
// The kept text of a line (its first 255 bytes) becomes the shown text:
// control characters as blanks, tabs moved to the next multiple of the tab
// size, cut at 255 columns. In the utf-8 character set every character is
// decoded and takes its display columns (wide characters 2, combining marks
// 0); a byte that starts no valid sequence shows as its code page 437 glyph,
// one column. The shown text is cut into chunks of up to
// Geometry.chunk_columns columns that never split a character: a character
// that would pass the chunk's last column starts the next one.
//
// The common case, a line of one-column characters without a tab to
// expand, is held as it stands: character i is byte i. A line of printable
// ASCII, the usual line, is not even copied: it is shown in place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_row.hpp"

// One row's part of a shown line.
struct ShownChunk {
  std::string_view text;      // the bytes shown
  std::int64_t columns = 0;   // their display columns
  std::size_t first = 0;      // the index of its first character
  std::size_t count = 0;      // how many characters
};

class ShownLine {
 public:
  // Shows `kept`, the kept text of a compared line, as the listing's
  // channel takes it. The bytes of `kept` stay where they are while the
  // line is shown.
  void Show(std::string_view kept) {
    // Printable ASCII, the usual line, is shown as it stands, in place, on
    // every channel: its shown text is its keys too. Here in the header, so
    // that the usual line costs no call.
    ascii_ = IsPrintableAscii(kept);
    if (!ascii_) {
      ShowOther(kept);
      return;
    }
    unicode_ = TextIsUtf8() && !ToPrinter;
    simple_ = true;
    shown_ = kept;
    keys_text_ = kept;
  }

  // Whether the shown text is UTF-8 (else code page 437 bytes, which the
  // channel renders).
  bool Unicode() const { return unicode_; }
  // Whether every shown byte is printable ASCII, the same on every channel.
  bool Ascii() const { return ascii_; }
  // The whole shown text.
  std::string_view Text() const { return shown_; }
  // Rows of a display of this line alone: as many chunks as greedy filling
  // gives, and an empty last one when the last is exactly full.
  std::int64_t Rows() const {
    if (simple_) return static_cast<std::int64_t>(shown_.size()) / Geometry.chunk_columns + 1;
    return static_cast<std::int64_t>(chunk_columns_.size());
  }
  // Chunk i, from 1; empty beyond the last.
  ShownChunk Chunk(std::int64_t i) const { return simple_ ? SimpleChunk(i) : CharacterChunk(i); }
  // The bytes of shown characters `first` to `last` - 1.
  std::string_view Characters(std::size_t first, std::size_t last) const;

  // For the marks of a changed pair, the characters of the line (those cut
  // off at column 255 too) and the key each compares by: the character as
  // it stands in the line, before control characters are masked (a tab as
  // a tab where it shows as one blank; each blank of an expanded tab as a
  // blank). Character i of the shown text is character i here.
  std::size_t KeyCount() const;
  char32_t Key(std::size_t i) const;

 private:
  // Any line but one of printable ASCII.
  void ShowOther(std::string_view kept);
  void ShowSimply(std::string_view kept, bool mask_delete);
  void ShowCharacters(std::string_view kept);
  void CutIntoChunks();
  ShownChunk SimpleChunk(std::int64_t i) const {
    auto size = static_cast<std::int64_t>(shown_.size());
    std::int64_t first = std::min(size, (i - 1) * Geometry.chunk_columns);
    std::int64_t count = std::min(size - first, Geometry.chunk_columns);
    return ShownChunk{shown_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)),
                      count, static_cast<std::size_t>(first), static_cast<std::size_t>(count)};
  }
  ShownChunk CharacterChunk(std::int64_t i) const;

  bool unicode_ = false;
  bool ascii_ = false;
  bool simple_ = true;
  // The shown text: the kept text itself when it is printable ASCII, else
  // text_.
  std::string_view shown_;
  // The simple case: the shown text holds one byte per character and
  // column; keys_text_ the kept bytes before masking (the shown text itself
  // when masking changed nothing).
  std::string text_;
  std::string_view keys_text_;
  std::string keys_storage_;
  // Otherwise, per shown character: where its bytes start in text_ (one
  // more entry at the end) and its columns; per character its key; and
  // where each chunk starts, by character (one more entry at the end), with
  // its columns.
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint8_t> widths_;
  std::vector<char32_t> keys_;
  std::vector<std::uint32_t> chunk_starts_;
  std::vector<std::int64_t> chunk_columns_;
};

// Shown text of `line`, a chunk or a run of its characters, on the
// listing row: printable ASCII as it is, whatever the channel.
inline void AppendShownText(const ShownLine& line, std::string_view text) {
  if (line.Ascii()) {
    Row().AppendAscii(text);
  } else {
    Row().AppendShown(text, line.Unicode());
  }
}

// The marks of a changed pair: for each shown character of either line,
// whether it differs from its counterpart in the other line. The k-th
// character faces the k-th; with option W blanks and tabs are passed over
// (the k-th other character faces the k-th other) and never marked; with
// option I letters compare case-folded. A character without a counterpart
// is marked.
struct PairMarks {
  std::vector<bool> own1;
  std::vector<bool> own2;
};
void MarkDifferences(const ShownLine& line1, const ShownLine& line2, PairMarks& marks);

// The display rows of two lines side by side: those of the longer.
std::int64_t PairRows(const ShownLine& a, const ShownLine& b);
