#include "listing/listing_row.hpp"

#include <algorithm>
#include <string>

#include "platform/console.hpp"
#include "platform/output_channel.hpp"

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

void ListingRow::AppendBoxCharacter(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte < 0x7F || !ToUnicode()) {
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

void ListingRow::AppendBlanks(std::int64_t count) {
  while (count > 0) {
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), kBlankRun.size());
    AppendAscii(kBlankRun.substr(0, n));
    count -= static_cast<std::int64_t>(n);
  }
}

void ListingRow::AppendRightJustified(std::string_view text, std::int64_t width) {
  AppendBlanks(width - static_cast<std::int64_t>(text.size()));
  Append(text);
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

std::string RuleText(char fill, char junction) {
  auto left = static_cast<std::size_t>(Geometry.divider_column - 1);
  auto right = static_cast<std::size_t>(Geometry.width - 1 - Geometry.divider_column);
  std::string rule(left, fill);
  rule += junction;
  rule.append(right, fill);
  return rule;
}

void WriteRule(char junction) {
  std::string rule = RuleText('\xC4', junction);
  // A rule of a wide listing is longer than PlainGraphics takes at once.
  for (char& c : rule) c = PlainGraphic(c);
  g_row.Append(rule);
  g_row.End();
}
