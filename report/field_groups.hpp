// Which fields' groups a line of the report belongs to: the fields whose
// Name occurs, as a contiguous run of bytes, in the line's name window.
// Instead of testing every field against every line, the substrings of the
// window are looked up in a table from name to fields, so the cost of a
// line does not grow with the number of fields.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// The grouping key of a report line: its columns 18 to 31, where a
// difference row holds the field name (fewer when the line is shorter,
// none when it is shorter than 18 characters); in utf-8 display columns.
std::string_view NameWindow(std::string_view line);

// The fields by name. Positions count the fields of FieldList from 0 in
// list order; an empty name and a name longer than any window are left
// out, since they occur in no window.
struct NameTable {
  std::unordered_map<std::string_view, std::vector<std::int32_t>> fields_of_name;
  std::bitset<256> first_bytes;  // the first byte of some name
  // The length in bytes of some name: up to 14 columns of four-byte
  // characters in utf-8.
  std::bitset<64> lengths;
  std::int32_t field_count = 0;  // every field, those left out included
};
extern NameTable FieldNames;

// Fills FieldNames from FieldList (the closing record excluded).
void BuildNameTable();

// Sets `fields` to the positions, ascending and each once, of the fields
// whose Name occurs in `window`.
void FieldsInWindow(std::string_view window, std::vector<std::int32_t>& fields);
