#include "report/field_groups.hpp"

#include <algorithm>

#include "report/field_defs.hpp"
#include "report/report_file.hpp"

NameTable FieldNames;

std::string_view NameWindow(std::string_view line) {
  if (line.size() < kNameColumnStart) return line.substr(0, 0);
  return line.substr(kNameColumnStart - 1, kNameColumnWidth);
}

void BuildNameTable() {
  FieldNames = NameTable{};
  std::int32_t position = 0;
  for (const FieldDef* field = FieldList; field->Next != nullptr; field = field->Next, ++position) {
    std::string_view name = field->Name();
    if (name.empty() || name.size() > kNameColumnWidth) continue;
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
  std::sort(fields.begin(), fields.end());
}
