#include "listing/listing_row.hpp"

#include <algorithm>
#include <string>

#include "platform/console.hpp"
#include "platform/output_channel.hpp"
#include "platform/unicode.hpp"

ListingGeometry Geometry;

namespace {

ListingRow g_row;

}  // namespace

void SetListingWidth(std::int64_t width) {
  Geometry.width = width;
  Geometry.divider_column = width / 2;
  Geometry.chunk_columns = kStandardChunkColumns + (width - kStandardWidth) / 2;
  Geometry.divider_field = Geometry.divider_column - kNumberFieldColumns;
  Geometry.equal_mark_field = width - 1 - Geometry.divider_column - kNumberFieldColumns;
}

void ListingRow::AppendRendered(std::string_view text) {
  bool screen = ToUnicode();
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

bool ListingRow::ToUnicode() {
  if (!kind_known_) {
    unicode_ = Listing().TakesUnicode();
    kind_known_ = true;
  }
  return unicode_;
}

void ListingRow::AppendDivider() {
  if (divider_length_ == 0) {
    auto byte = static_cast<unsigned char>(PlainGraphic('\xB3'));
    divider_[0] = static_cast<char>(byte);
    divider_length_ = byte >= 0x7F && ToUnicode() ? PutCp437Utf8(byte, divider_) : 1;
  }
  if (divider_length_ > kCapacity - length_) Flush();
  std::memcpy(text_ + length_, divider_, sizeof divider_);
  length_ += divider_length_;
}

void ListingRow::AppendKept(KeptRendering& kept, std::string_view text) {
  std::string_view bytes = kept.For(text, Listing().GetKind());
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

void ListingRow::AppendShown(std::string_view text, bool unicode) {
  if (!unicode) {
    Append(text);
    return;
  }
  // Shown UTF-8 reaches only a channel that takes it.
  if (text.size() > kCapacity - length_) Flush();
  if (text.size() > kCapacity) {
    Flush();
    Listing().WriteRendered(text);
    return;
  }
  std::memcpy(text_ + length_, text.data(), text.size());
  length_ += text.size();
}

void ListingRow::AppendText(std::string_view text) {
  if (!TextIsUtf8()) {
    Append(text);
  } else if (ToUnicode()) {
    AppendShown(TextForChannel(text, OutputChannel::Kind::kUnicodeFile), true);
  } else {
    Append(TextForChannel(text, OutputChannel::Kind::kFile));
  }
}

void ListingRow::AppendRunInPieces(char c, std::int64_t count) {
  bool screen = ToUnicode();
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
  AppendAscii(digits.View());
}

void ListingRow::Flush() {
  if (length_ == 0) return;
  Listing().WriteRendered(std::string_view(text_, length_));
  length_ = 0;
}

void ListingRow::End() {
  OutputChannel& listing = Listing();
  if (length_ == 0) {
    listing.WriteLineEnd();
  } else {
    // The line end goes out with the row, in the same write: the colours
    // the row was written in are those the line end carries.
    std::string_view line_end = listing.LineEnd();
    if (line_end.size() > kCapacity - length_) Flush();
    for (char c : line_end) text_[length_++] = c;
    Flush();
  }
  // What the row knows of the listing is looked up again for the next row.
  kind_known_ = false;
  divider_length_ = 0;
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

void AppendDividerAt(std::int64_t width) {
  g_row.AppendBlanks(width - 1);
  g_row.AppendDivider();
}

void AppendDividerAfterChunk(std::int64_t chunk_columns) {
  AppendDividerAt(Geometry.divider_field - chunk_columns);
}

void AppendNumberField(std::int64_t number, bool first_row) {
  if (first_row) {
    g_row.AppendNumber(number, kNumberDigits);
    g_row.AppendAscii(" ");
  } else {
    g_row.AppendBlanks(kNumberFieldColumns);
  }
}

void WriteDividerLine() {
  AppendDividerAt(Geometry.divider_column);
  g_row.End();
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
  g_row.AppendRun(fill, RuleColumnsBefore());
  g_row.AppendRun(PlainGraphic(junction), 1);
  g_row.AppendRun(fill, RuleColumnsAfter());
  g_row.End();
}

std::string_view RuleText(char fill, char junction, char* out) {
  auto before = static_cast<std::size_t>(RuleColumnsBefore());
  auto after = static_cast<std::size_t>(RuleColumnsAfter());
  std::memset(out, fill, before);
  out[before] = junction;
  std::memset(out + before + 1, fill, after);
  return std::string_view(out, before + 1 + after);
}
