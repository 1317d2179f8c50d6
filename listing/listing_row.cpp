#include "listing/listing_row.hpp"

#include <algorithm>
#include <string>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/output_channel.hpp"
#include "platform/text_reader.hpp"
#include "platform/unicode.hpp"

ListingGeometry Geometry;
ListingRow CurrentRow;

void SetListingWidth(std::int64_t width) {
  Geometry.width = width;
  Geometry.divider_column = width / 2;
  Geometry.chunk_columns = kStandardChunkColumns + (width - kStandardWidth) / 2;
  Geometry.divider_field = Geometry.divider_column - kNumberFieldColumns;
  Geometry.equal_mark_field = width - 1 - Geometry.divider_column - kNumberFieldColumns;
}

void ListingRow::CheckForm() {
  OutputChannel& listing = Listing();
  if (&listing != form_.channel || listing.GetKind() != form_.kind ||
      PlainFrames != form_.plain_frames || Geometry.divider_column != form_.divider_column) {
    SetForm(listing);
  }
  form_checked_ = true;
}

void ListingRow::SetForm(OutputChannel& listing) {
  ChannelForm& form = form_;
  form.channel = &listing;
  form.kind = listing.GetKind();
  form.plain_frames = PlainFrames;
  form.divider_column = Geometry.divider_column;
  form.unicode = listing.TakesUnicode();
  auto byte = static_cast<unsigned char>(PlainGraphic('\xB3'));
  form.divider[0] = static_cast<char>(byte);
  form.divider_length = byte >= 0x7F && form.unicode ? PutCp437Utf8(byte, form.divider) : 1;
  std::string_view line_end = listing.LineEnd();
  std::memcpy(form.line_end, line_end.data(), line_end.size());
  form.line_end_length = line_end.size();
  auto blanks = static_cast<std::size_t>(Geometry.divider_column - 1);
  std::memset(form.pair_row, ' ', sizeof form.pair_row);
  std::memcpy(form.pair_row + blanks, form.divider, form.divider_length);
  form.divider_line_length = blanks + form.divider_length;
}

void ListingRow::AppendRendered(std::string_view text) {
  bool screen = TakesUnicode();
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

namespace {

// The pieces of a pair row that stay the same from row to row.
struct PairRowForm {
  const char* pair_row;        // blanks, the divider, the right number field's blanks
  std::size_t right_number;    // where the right number field begins
  std::size_t right_chunk;     // where the right chunk begins
  const char* line_end;        // two bytes, of which line_end_length count
  std::size_t line_end_length;
};

// Sets `rows` pair rows at `out` (see WriteAsciiPairRows); gives their end.
char* SetPairRows(char* out, const PairRowForm& form, std::string_view number1, std::string_view text1,
                  std::string_view number2, std::string_view text2, std::int64_t rows, std::size_t columns) {
  for (std::int64_t i = 1; i <= rows; ++i) {
    const std::size_t size1 = std::min(text1.size(), columns);
    const std::size_t size2 = std::min(text2.size(), columns);
    CopyPiece(out, form.pair_row, form.right_chunk);
    if (i == 1 && !number1.empty()) std::memcpy(out, number1.data(), kNumberDigits);
    if (i == 1 && !number2.empty()) std::memcpy(out + form.right_number, number2.data(), kNumberDigits);
    CopyPiece(out + kNumberFieldColumns, text1.data(), size1);
    CopyPiece(out + form.right_chunk, text2.data(), size2);
    std::memcpy(out + form.right_chunk + size2, form.line_end, 2);
    out += form.right_chunk + size2 + form.line_end_length;
    text1.remove_prefix(size1);
    text2.remove_prefix(size2);
  }
  return out;
}

// The widest chunk, and the widest stretch of blanks and divider between
// the chunks, that SetNarrowPairRows copies in one step.
constexpr std::size_t kNarrowPiece = 64;

// Whether SetNarrowPairRows sets the rows of a listing of `columns` chunk
// columns whose right chunk begins at `right_chunk`.
bool RowsAreNarrow(std::size_t columns, std::size_t right_chunk) {
  return columns <= kNarrowPiece && right_chunk - kNumberFieldColumns <= kNarrowPiece;
}

// SetPairRows for rows whose pieces are at most kNarrowPiece bytes: every
// piece is copied as kNarrowPiece bytes, left to right, each copy setting
// its own bytes over what the copy before it set past its piece. No copy
// then depends on a chunk's length, which varies from row to row beyond
// what a branch foresees. The texts are read that far past their ends (a
// BoundedText's storage allows it), and the rows' room is written that far
// past them.
char* SetNarrowPairRows(char* out, const PairRowForm& form, std::string_view number1, std::string_view text1,
                        std::string_view number2, std::string_view text2, std::int64_t rows,
                        std::size_t columns) {
  for (std::int64_t i = 1; i <= rows; ++i) {
    const std::size_t size1 = std::min(text1.size(), columns);
    const std::size_t size2 = std::min(text2.size(), columns);
    std::memcpy(out, form.pair_row, kNumberFieldColumns);
    if (i == 1 && !number1.empty()) std::memcpy(out, number1.data(), kNumberDigits);
    std::memcpy(out + kNumberFieldColumns, text1.data(), kNarrowPiece);
    const std::size_t after1 = kNumberFieldColumns + size1;
    std::memcpy(out + after1, form.pair_row + after1, kNarrowPiece);
    if (i == 1 && !number2.empty()) std::memcpy(out + form.right_number, number2.data(), kNumberDigits);
    std::memcpy(out + form.right_chunk, text2.data(), kNarrowPiece);
    std::memcpy(out + form.right_chunk + size2, form.line_end, 2);
    out += form.right_chunk + size2 + form.line_end_length;
    text1.remove_prefix(size1);
    text2.remove_prefix(size2);
  }
  return out;
}

#if defined(__x86_64__) && defined(__GNUC__)
bool HasMaskedCopies() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("bmi2");
  return has && UseWideMasks;
}

// Copies `count` bytes, 64 a step and the rest in one masked step: no
// branch on the count of a piece up to 64 bytes, the chunks of most rows,
// whose varying lengths a chain of size tests mispredicts.
__attribute__((target("avx512f,avx512bw,bmi2"))) inline void CopyMasked(char* out, const char* in,
                                                                         std::size_t count) {
  for (; count > 64; count -= 64, in += 64, out += 64) {
    _mm512_storeu_si512(out, _mm512_loadu_si512(in));
  }
  const __mmask64 mask = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
  _mm512_mask_storeu_epi8(out, mask, _mm512_maskz_loadu_epi8(mask, in));
}

// SetPairRows by masked copies.
__attribute__((target("avx512f,avx512bw,bmi2"))) char* SetPairRowsMasked(
    char* out, const PairRowForm& form, std::string_view number1, std::string_view text1,
    std::string_view number2, std::string_view text2, std::int64_t rows, std::size_t columns) {
  for (std::int64_t i = 1; i <= rows; ++i) {
    const std::size_t size1 = std::min(text1.size(), columns);
    const std::size_t size2 = std::min(text2.size(), columns);
    CopyMasked(out, form.pair_row, form.right_chunk);
    if (i == 1 && !number1.empty()) std::memcpy(out, number1.data(), kNumberDigits);
    if (i == 1 && !number2.empty()) std::memcpy(out + form.right_number, number2.data(), kNumberDigits);
    CopyMasked(out + kNumberFieldColumns, text1.data(), size1);
    CopyMasked(out + form.right_chunk, text2.data(), size2);
    std::memcpy(out + form.right_chunk + size2, form.line_end, 2);
    out += form.right_chunk + size2 + form.line_end_length;
    text1.remove_prefix(size1);
    text2.remove_prefix(size2);
  }
  return out;
}
#endif

// SetPairRows by the widest copies that the processor and the rows allow;
// UseWideMasks off, by the copies by size.
char* SetPairRowsByWidestCopies(char* out, const PairRowForm& form, std::string_view number1,
                                std::string_view text1, std::string_view number2, std::string_view text2,
                                std::int64_t rows, std::size_t columns) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasMaskedCopies()) return SetPairRowsMasked(out, form, number1, text1, number2, text2, rows, columns);
#endif
  if (UseWideMasks && RowsAreNarrow(columns, form.right_chunk)) {
    return SetNarrowPairRows(out, form, number1, text1, number2, text2, rows, columns);
  }
  return SetPairRows(out, form, number1, text1, number2, text2, rows, columns);
}

}  // namespace

void ListingRow::WriteAsciiPairRows(std::string_view number1, std::string_view text1,
                                    std::string_view number2, std::string_view text2, std::int64_t rows,
                                    std::size_t columns) {
  const ChannelForm& form = Form();
  // The right number field begins after the divider, the right chunk after
  // that field.
  const std::size_t right_number = form.divider_line_length;
  const std::size_t right_chunk = right_number + kNumberFieldColumns;
  // What the row holds and the rows go straight into the channel's buffer,
  // in one piece: the rows are not copied again on their way. A pair shows
  // at most 255 columns of each line, 9 rows of at most 406 bytes.
  static_assert(kCapacity + 9 * (kWidestListing + kLineEndBytes + kMaxGlyphBytes) + kNarrowPiece <=
                OutputChannel::kRoomForRendered);
  char* out = form.channel->RoomForRendered();
  CopyPiece(out, text_, length_);
  char* at = out + length_;
  length_ = 0;
  const PairRowForm rows_form{form.pair_row, right_number, right_chunk, form.line_end, form.line_end_length};
  at = SetPairRowsByWidestCopies(at, rows_form, number1, text1, number2, text2, rows, columns);
  form.channel->TakeRendered(static_cast<std::size_t>(at - out));
  form_checked_ = false;
}

void ListingRow::AppendKept(KeptRendering& kept, std::string_view text) {
  std::string_view bytes = kept.For(text, Form().kind);
  if (bytes.size() > kCapacity - length_) Flush();
  std::memcpy(text_ + length_, bytes.data(), bytes.size());
  length_ += bytes.size();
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

void ListingRow::WriteLong(std::string_view text) {
  Flush();
  Form().channel->WriteRendered(text);
}

void ListingRow::AppendText(std::string_view text) {
  if (!TextIsUtf8()) {
    Append(text);
  } else if (TakesUnicode()) {
    AppendShown(TextForChannel(text, OutputChannel::Kind::kUnicodeFile), true);
  } else {
    Append(TextForChannel(text, OutputChannel::Kind::kFile));
  }
}

void ListingRow::AppendRunInPieces(char c, std::int64_t count) {
  bool screen = TakesUnicode();
  std::size_t each = screen ? kMaxGlyphBytes : 1;
  constexpr std::int64_t kPiece = kCapacity / (2 * kMaxGlyphBytes);
  while (count > 0) {
    auto n = static_cast<std::size_t>(std::min(count, kPiece));
    if (n * each > kCapacity - length_) Flush();
    if (screen) {
      length_ += RenderRunForScreen(static_cast<unsigned char>(c), n, text_ + length_);
    } else {
      std::memset(text_ + length_, c, n);
      length_ += n;
    }
    count -= static_cast<std::int64_t>(n);
  }
}

void ListingRow::AppendNumber(std::int64_t number, std::int64_t width) {
  DecimalText digits(number);
  AppendBlanks(width - static_cast<std::int64_t>(digits.View().size()));
  // Digits are the same bytes in every form; this step copies them with a
  // call rather than the fixed-size stores, which would overrun the digits
  // as the compiler sees them.
  AppendRendered(digits.View());
}

void ListingRow::Flush() {
  if (length_ == 0) return;
  Form().channel->WriteRendered(std::string_view(text_, length_));
  length_ = 0;
}

void ListingRow::End() {
  if (length_ == 0) {
    Form().channel->WriteLineEnd();
  } else {
    // The line end goes out with the row, in the same write: the colours
    // the row was written in are those the line end carries.
    AppendLineEnd();
    Flush();
  }
  form_checked_ = false;
}

bool ListingShowsColors() {
  return !ToFile && !ToPrinter && ScreenShowsColors();
}

void SelectRowColors(ColorRole role) {
  if (!ListingShowsColors()) return;
  CurrentRow.Flush();
  SelectColors(role);
}

namespace {

// The columns of a rule before and after its junction on the divider column.
std::int64_t RuleColumnsBefore() {
  return Geometry.divider_column - 1;
}
std::int64_t RuleColumnsAfter() {
  return Geometry.width - 1 - Geometry.divider_column;
}

}  // namespace

void WriteRule(char junction) {
  char fill = PlainGraphic('\xC4');
  CurrentRow.AppendRun(fill, RuleColumnsBefore());
  CurrentRow.AppendRun(PlainGraphic(junction), 1);
  CurrentRow.AppendRun(fill, RuleColumnsAfter());
  CurrentRow.End();
}

std::string_view RuleText(char fill, char junction, char* out) {
  auto before = static_cast<std::size_t>(RuleColumnsBefore());
  auto after = static_cast<std::size_t>(RuleColumnsAfter());
  std::memset(out, fill, before);
  out[before] = junction;
  std::memset(out + before + 1, fill, after);
  return std::string_view(out, before + 1 + after);
}
