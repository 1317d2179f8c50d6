#include "listing/text_filters.hpp"

#include <cstdint>
#include <cstring>

#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "platform/unicode.hpp"

Text255 MaskControls(std::string_view text) {
  Text255 result(text);
  for (std::size_t i = 0; i < result.Length(); ++i) {
    if (static_cast<unsigned char>(result[i]) < 32) result.Data()[i] = ' ';
  }
  return result;
}

std::string MaskTextControls(std::string_view text) {
  if (!TextIsUtf8()) return MaskControls(text).Str();
  std::string masked;
  masked.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    Utf8Char c = DecodeUtf8(text, at);
    bool control = c.valid && (c.code_point < 0x20 || c.code_point == 0x7F ||
                               (c.code_point >= 0x80 && c.code_point <= 0x9F));
    if (control) {
      masked += ' ';
    } else {
      masked.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return masked;
}

bool HasControls(std::string_view text) {
  // Eight bytes at a time: adding 0x60 to the low seven bits of a byte sets
  // its high bit unless the byte is below 32.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kOffset = 0x6060606060606060ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((~(((word & ~kHighBits) + kOffset) | word) & kHighBits) != 0) return true;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 32) return true;
  }
  return false;
}

char PlainGraphicsChar(char c) {
  switch (static_cast<unsigned char>(c)) {
    // Vertical lines and the junctions that open to the left or right.
    case 0xB3: case 0xBA: case 0xB4: case 0xB5: case 0xB6:
    case 0xB9: case 0xC3: case 0xC6: case 0xC7: case 0xCC:
      return '|';
    // Horizontal lines and the junctions that open up or down.
    case 0xC4: case 0xCD: case 0xC1: case 0xC2: case 0xCA:
    case 0xCB: case 0xCF: case 0xD0: case 0xD1: case 0xD2:
      return '-';
    // Four-way crossings.
    case 0xC5: case 0xCE: case 0xD7: case 0xD8:
      return '+';
    // Corners.
    case 0xB7: case 0xB8: case 0xBB: case 0xBC: case 0xBD: case 0xBE:
    case 0xBF: case 0xC0: case 0xC8: case 0xC9: case 0xD3: case 0xD4:
    case 0xD5: case 0xD6: case 0xD9: case 0xDA:
      return '*';
    default:
      return c;
  }
}

Text255 PlainGraphics(std::string_view text) {
  Text255 result(text);
  if (!PlainFrames) return result;
  for (std::size_t i = 0; i < result.Length(); ++i) result.Data()[i] = PlainGraphicsChar(result[i]);
  return result;
}
