#include "listing/shown_line.hpp"

#include <algorithm>

#include "listing/listing_destination.hpp"
#include "listing/listing_row.hpp"
#include "listing/text_filters.hpp"
#include "options/option_gathering.hpp"
#include "options/settings.hpp"
#include "platform/output_channel.hpp"
#include "platform/unicode.hpp"

namespace {

// The shown text ends at this column: a character that would end past it
// is dropped.
constexpr std::int64_t kShownColumns = 255;
// The key of an invalid byte: above every code point, so that it faces
// only the same invalid byte.
constexpr char32_t kInvalidByteKey = 0x110000;

bool IsControl(char32_t code_point, bool utf8) {
  if (code_point < 0x20) return true;
  // In utf-8 DEL and the C1 range are controls too; in code page 437 the
  // bytes 0x7F to 0x9F are glyphs.
  return utf8 && (code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F));
}

bool HasByte(std::string_view text, char byte) {
  return text.find(byte) != std::string_view::npos;
}

// A key with the case of its letter set aside: A to Z in code page 437,
// every letter in utf-8.
char32_t Folded(char32_t key, bool ignore_case) {
  if (!ignore_case) return key;
  if (key < 0x80 || TextIsUtf8()) return LowerCodePoint(key);
  return key;
}

bool IsBlankKey(char32_t key) {
  return key == ' ' || key == '\t';
}

// The positions that face each other: every character, or with option W
// every character that is not a blank or a tab.
void FacingPositions(const ShownLine& line, bool ignore_blanks, std::vector<std::uint32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < line.KeyCount(); ++i) {
    if (!ignore_blanks || !IsBlankKey(line.Key(i))) out.push_back(static_cast<std::uint32_t>(i));
  }
}

void MarkOneSide(const ShownLine& own, const std::vector<std::uint32_t>& own_at,
                 const ShownLine& other, const std::vector<std::uint32_t>& other_at,
                 bool ignore_case, std::vector<bool>& marks) {
  marks.assign(own.KeyCount(), false);
  for (std::size_t k = 0; k < own_at.size(); ++k) {
    char32_t key = Folded(own.Key(own_at[k]), ignore_case);
    marks[own_at[k]] = k >= other_at.size() || key != Folded(other.Key(other_at[k]), ignore_case);
  }
}

}  // namespace

void ShownLine::ShowOther(std::string_view kept) {
  bool utf8 = TextIsUtf8();
  // The printer takes code page 437: a utf-8 line is converted first and
  // then laid out one column a character.
  if (utf8 && ToPrinter) {
    keys_storage_ = Utf8ToCp437(kept);
    kept = keys_storage_;
    utf8 = false;
  }
  unicode_ = utf8;
  bool tabs_expand = TabSize > 1 && HasByte(kept, '\t');
  if (!tabs_expand && (!utf8 || AsciiPrefixLength(kept) == kept.size())) {
    ShowSimply(kept, utf8);
  } else {
    ShowCharacters(kept);
  }
}

void ShownLine::ShowSimply(std::string_view kept, bool mask_delete) {
  simple_ = true;
  text_.assign(kept);
  shown_ = text_;
  // Here an ASCII line in utf-8 holds a control or DEL; code page 437 text
  // may hold only glyphs, which need no mask.
  if (!mask_delete && !HasControls(kept)) {
    keys_text_ = text_;
    return;
  }
  if (kept.data() != keys_storage_.data()) keys_storage_.assign(kept);
  keys_text_ = keys_storage_;
  for (char& c : text_) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (mask_delete && byte == 0x7F)) c = ' ';
  }
}

void ShownLine::ShowCharacters(std::string_view kept) {
  simple_ = false;
  text_.clear();
  starts_.clear();
  widths_.clear();
  keys_.clear();
  std::int64_t column = 0;
  bool cut = false;
  auto add = [&](std::string_view bytes, std::int64_t width, char32_t key) {
    keys_.push_back(key);
    if (cut || column + width > kShownColumns) {
      cut = true;
      return;
    }
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    widths_.push_back(static_cast<std::uint8_t>(width));
    text_.append(bytes);
    column += width;
  };
  for (std::size_t at = 0; at < kept.size();) {
    char32_t key;
    std::size_t length = 1;
    std::string_view shown;
    int width = 1;
    char glyph[kMaxCp437Utf8Bytes];
    if (unicode_) {
      Utf8Char c = DecodeUtf8(kept, at);
      length = c.length;
      key = c.valid ? c.code_point : kInvalidByteKey + c.code_point;
      if (c.valid) {
        shown = kept.substr(at, length);
        width = CodePointWidth(c.code_point);
      } else {
        shown = std::string_view(glyph, PutCp437Utf8(static_cast<unsigned char>(kept[at]), glyph));
      }
      if (c.valid && IsControl(c.code_point, true)) shown = " ", width = 1;
    } else {
      key = static_cast<unsigned char>(kept[at]);
      shown = IsControl(key, false) ? std::string_view(" ") : kept.substr(at, 1);
    }
    at += length;
    if (key == '\t' && TabSize > 1) {
      // The blanks of a tab face blanks: each is a character of its own.
      for (std::int64_t n = TabSize - column % TabSize; n > 0; --n) add(" ", 1, ' ');
      continue;
    }
    add(shown, width, key);
  }
  starts_.push_back(static_cast<std::uint32_t>(text_.size()));
  shown_ = text_;
  CutIntoChunks();
}

void ShownLine::CutIntoChunks() {
  chunk_starts_.assign(1, 0);
  chunk_columns_.clear();
  const std::int64_t limit = Geometry.chunk_columns;
  std::int64_t columns = 0;
  std::size_t shown = starts_.size() - 1;
  for (std::size_t i = 0; i < shown; ++i) {
    // A zero-width character never starts a chunk.
    std::int64_t width = widths_[i];
    if (columns + width > limit && i > chunk_starts_.back()) {
      chunk_columns_.push_back(columns);
      chunk_starts_.push_back(static_cast<std::uint32_t>(i));
      columns = 0;
    }
    columns += width;
  }
  chunk_columns_.push_back(columns);
  // A last chunk that is exactly full is followed by an empty one.
  if (columns == limit) {
    chunk_starts_.push_back(static_cast<std::uint32_t>(shown));
    chunk_columns_.push_back(0);
  }
  chunk_starts_.push_back(static_cast<std::uint32_t>(shown));
}

ShownChunk ShownLine::CharacterChunk(std::int64_t i) const {
  if (i > Rows()) {
    std::size_t end = starts_.size() - 1;
    return ShownChunk{std::string_view(text_).substr(text_.size()), 0, end, 0};
  }
  std::size_t first = chunk_starts_[static_cast<std::size_t>(i - 1)];
  std::size_t last = chunk_starts_[static_cast<std::size_t>(i)];
  std::string_view bytes(text_.data() + starts_[first], starts_[last] - starts_[first]);
  return ShownChunk{bytes, chunk_columns_[static_cast<std::size_t>(i - 1)], first, last - first};
}

std::string_view ShownLine::Characters(std::size_t first, std::size_t last) const {
  if (simple_) return shown_.substr(first, last - first);
  return std::string_view(text_.data() + starts_[first], starts_[last] - starts_[first]);
}

std::size_t ShownLine::KeyCount() const {
  return simple_ ? keys_text_.size() : keys_.size();
}

char32_t ShownLine::Key(std::size_t i) const {
  return simple_ ? static_cast<unsigned char>(keys_text_[i]) : keys_[i];
}

void MarkDifferences(const ShownLine& line1, const ShownLine& line2, PairMarks& marks) {
  bool ignore_blanks = IgnoreBlanks;
  bool ignore_case = IgnoreCase;
  static std::vector<std::uint32_t> at1, at2;
  FacingPositions(line1, ignore_blanks, at1);
  FacingPositions(line2, ignore_blanks, at2);
  MarkOneSide(line1, at1, line2, at2, ignore_case, marks.own1);
  MarkOneSide(line2, at2, line1, at1, ignore_case, marks.own2);
}

std::int64_t PairRows(const ShownLine& a, const ShownLine& b) {
  return std::max(a.Rows(), b.Rows());
}
