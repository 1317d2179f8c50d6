// The discrepancy report of option R: a box-drawn table with a row for each
// defined field whose value differs in a changed line pair, a warning box
// when the key field differs, and a box for every line found in one file
// only. It is written event by event while the comparison runs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/output_channel.hpp"

extern bool ReportOn;
extern OutputChannel ReportFile;
// For each field of the list, in list order, the changed pairs in which it
// differed.
extern std::vector<std::int64_t> FieldTally;

// Columns 18 to 31 of a difference row hold the field name; the sorted
// report groups the rows by them.
constexpr std::size_t kNameColumnStart = 18;
constexpr std::size_t kNameColumnWidth = 14;

// With option R: the field dialog, then the report's title box and head.
void StartReport();
// The rows of the fields whose values differ between Line1 and Line2.
void ReportFieldDiffs();
// The box for line `line_no` of `holder`, not found in `other`.
void ReportNotFound(std::int64_t line_no, std::string_view holder, std::string_view other);
// The closing rule; closes the report.
void FinishReport();
// After the summary, on the console: a line for each field that differed,
// in list order.
void ShowFieldTally();

// The part of `line` that a field covers: from `start_col` on, at most
// `width` characters; empty when the line is shorter. Columns count bytes,
// or characters where `by_characters` (a utf-8 line that is not all ASCII).
// Inline: every changed pair takes the parts of every field.
std::string_view FieldPartByCharacters(std::string_view line, std::int64_t start_col,
                                       std::int64_t width);
inline std::string_view FieldPart(std::string_view line, std::int64_t start_col, std::int64_t width,
                                  bool by_characters = false) {
  if (by_characters) return FieldPartByCharacters(line, start_col, width);
  if (start_col < 1 || static_cast<std::int64_t>(line.size()) < start_col) return line.substr(0, 0);
  return line.substr(static_cast<std::size_t>(start_col - 1), static_cast<std::size_t>(width));
}
