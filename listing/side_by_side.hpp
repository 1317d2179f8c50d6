// The side-by-side layout: every row of the listing keeps to two 40-column
// halves. Columns 1-6 hold the file-1 number field, 7-36 a chunk of up to 30
// characters of the file-1 line, column 40 the divider, 41-46 the file-2
// number field and 47-76 the file-2 chunk. This module writes the heading
// and the changed pairs, and holds the pieces every other row is built of.
#pragma once

#include <cstdint>
#include <string_view>

constexpr std::int64_t kChunkLength = 30;

void ShowHeading();
// Writes `own` to the listing, marking each character that differs from the
// character at the same position of `other`.
void WriteMarkedText(std::string_view own, std::string_view other);
void ShowChangedPair();

// Chunk i (from 1) of a line: characters (i-1)*30+1 to i*30, possibly empty.
std::string_view Chunk(std::string_view line, std::int64_t i);
// Rows of a display whose longest line has `length` characters.
std::int64_t RowCount(std::size_t length);
// The divider after a left chunk of `chunk_length`, so that it lands in
// column 40.
void WriteDivider(std::size_t chunk_length);
// The divider right-justified in `width` columns.
void WriteDividerAt(std::int64_t width);
// Line text through MaskControls.
void WriteMasked(std::string_view text);
// 39 blanks, the divider, the line end.
void WriteDividerLine();
// The line number right-justified in 5 and a blank on the first row; 6
// blanks on later rows.
void WriteNumberField(std::int64_t number, bool first_row);
// A rule of 39 x 0xC4, `junction`, 39 x 0xC4, through PlainGraphics.
void WriteRule(char junction);
