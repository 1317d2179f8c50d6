/*
 * Cuts the name columns out of a report line and finds the fields whose names occur there.
 * BuildNameTable turns FieldList into a lookup table with two bit filters; it has to run after the
 * list is complete and before FieldsInWindow, which tries the window's substrings against that
 * table.
 */
#include "report/field_groups.hpp"

#include <algorithm>

#include "platform/output_channel.hpp"
#include "platform/unicode.hpp"
#include "report/field_defs.hpp"
#include "report/report_file.hpp"

NameTable FieldNames;

std::string_view NameWindow(std::string_view line) {
  if (!TextIsUtf8() || AsciiPrefixLength(line) == line.size()) {
    if (line.size() < kNameColumnStart) return line.substr(0, 0);
    return line.substr(kNameColumnStart - 1, kNameColumnWidth);
  }
  // In utf-8 the columns are display columns: a character that starts
  // before column 18 or ends after column 31 is not in the window.
  const auto first = static_cast<std::int64_t>(kNameColumnStart);
  const auto last = first + static_cast<std::int64_t>(kNameColumnWidth) - 1;
  std::int64_t column = 1;
  std::size_t start = line.size(), end = line.size();
  for (std::size_t at = 0; at < line.size();) {
    Utf8Char c = DecodeUtf8(line, at);
    std::int64_t width = CharWidth(c);
    if (column >= first && start == line.size()) start = at;
    // A double-width character starting in column 31 would end in column 32, since 31 + 2 - 1 =
    // 32, so the window ends before it.
    if (column + width - 1 > last) {
      end = at;
      break;
    }
    column += width;
    at += c.length;
  }
  if (start >= end) return line.substr(0, 0);
  return line.substr(start, end - start);
}

void BuildNameTable() {
  FieldNames = NameTable{};
  std::int32_t position = 0;
  for (const FieldDef* field = FieldList; field->Next != nullptr; field = field->Next, ++position) {
    std::string_view name = field->Name();
    if (name.empty() || TextColumns(name) > static_cast<std::int64_t>(kNameColumnWidth)) continue;
    // The key is a view into the record's own name bytes, so the records must stay in place and
    // unchanged while the table is in use.
    FieldNames.fields_of_name[name].push_back(position);
    FieldNames.first_bytes.set(static_cast<unsigned char>(name[0]));
    FieldNames.lengths.set(name.size());
  }
  FieldNames.field_count = position;
}

void FieldsInWindow(std::string_view window, std::vector<std::int32_t>& fields) {
  fields.clear();
  for (std::size_t start = 0; start < window.size(); ++start) {
    if (!FieldNames.first_bytes.test(static_cast<unsigned char>(window[start]))) continue;
    for (std::size_t length = 1; start + length <= window.size(); ++length) {
      if (!FieldNames.lengths.test(length)) continue;
      std::string_view part = window.substr(start, length);
      auto found = FieldNames.fields_of_name.find(part);
      // A name that occurs twice in the window gives its fields the line
      // once: only its first occurrence counts.
      if (found == FieldNames.fields_of_name.end() || window.find(part) != start) continue;
      fields.insert(fields.end(), found->second.begin(), found->second.end());
    }
  }
  // Matches arrive in window order. Sorting is enough to make the list ascending without repeats,
  // because a field has one name and each name is counted once.
  std::sort(fields.begin(), fields.end());
}
