// Field definition entries against a plain model of the number rules and
// of the "name,start,width" split.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_checks.hpp"
#include "report/field_defs.hpp"

namespace {

constexpr std::size_t kEntryLength = 40;

struct Number {
  bool ok = false;
  std::int64_t value = 0;  // 0 when the text does not convert
};

int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// Leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, nothing after them, and a value that fits 32 bits.
Number ModelNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return {};
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return {};
    // Past 2^31 the value fits neither sign; stop growing, keep checking.
    magnitude = std::min<std::int64_t>(magnitude * base + digit, std::int64_t{1} << 32);
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return {};
  return {true, value};
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string CheckNumber(std::string_view text) {
  Number model = ModelNumber(text);
  std::int32_t value = -1;
  bool ok = ConvertFieldNumber(text, value);
  if (ok != model.ok || value != model.value) {
    return "ConvertFieldNumber(" + Quoted(text) + ") gave " + (ok ? "ok " : "failure ") +
           std::to_string(value) + ", the rules say " + (model.ok ? "ok " : "failure ") +
           std::to_string(model.value);
  }
  return "";
}

std::string CheckDefinition(std::string_view entry) {
  std::size_t comma = entry.find(',');
  std::string_view name = comma == std::string_view::npos ? "" : entry.substr(0, comma);
  std::string_view rest = comma == std::string_view::npos ? entry : entry.substr(comma + 1);
  comma = rest.find(',');
  std::string_view start_text = comma == std::string_view::npos ? "" : rest.substr(0, comma);
  std::string_view width_text = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
  Number start = ModelNumber(start_text);
  Number width = ModelNumber(width_text);
  bool valid = start.ok && width.ok && start.value >= 1 && start.value <= 32767 &&
               width.value >= 0 && width.value <= 32767;

  Text40 got_name("untouched");
  std::int32_t got_start = -1;
  std::int32_t got_width = -1;
  bool got_valid = ParseFieldDefinition(entry, got_name, got_start, got_width);
  std::string broken;
  if (got_name.View() != name) broken = "the name is " + Quoted(got_name.View());
  if (got_start != start.value) broken = "the start is " + std::to_string(got_start);
  if (got_width != width.value) broken = "the width is " + std::to_string(got_width);
  if (got_valid != valid) broken = got_valid ? "it is accepted" : "it is refused";
  if (got_valid && (got_start < 1 || got_start > 32767 || got_width < 0 || got_width > 32767)) {
    broken = "it is accepted with start " + std::to_string(got_start) + " and width " +
             std::to_string(got_width);
  }
  return broken.empty() ? "" : "entry " + Quoted(entry) + ": " + broken;
}

}  // namespace

std::string CheckFieldDefinition(std::string_view data) {
  // The dialog keeps the first 40 characters of an entry.
  std::string_view entry = data.substr(0, kEntryLength);
  std::string broken = CheckDefinition(entry);
  // Every tail of the entry as a number text, the whole entry included.
  for (std::size_t i = 0; i <= entry.size() && broken.empty(); ++i) {
    broken = CheckNumber(entry.substr(i));
  }
  return broken;
}
