#include "listing/listing_row.hpp"

#include <algorithm>
#include <string>

#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/output_channel.hpp"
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
  std::memset(form.divider_line, ' ', blanks);
  std::memcpy(form.divider_line + blanks, form.divider, form.divider_length);
  form.divider_line_length = blanks + form.divider_length;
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

void ListingRow::AppendDividerLine() {
  const ChannelForm& form = Form();
  if (form.divider_line_length > kCapacity - length_) Flush();
  std::memcpy(text_ + length_, form.divider_line, form.divider_line_length);
  length_ += form.divider_line_length;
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

void ListingRow::AppendWideNumber(std::int64_t number, std::int64_t width) {
  DecimalText digits(number);
  AppendBlanks(width - static_cast<std::int64_t>(digits.View().size()));
  AppendAscii(digits.View());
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

void WriteDividerLine() {
  CurrentRow.AppendDividerLine();
  CurrentRow.EndAndHold();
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
