// The sorted report: a copy of the discrepancy report whose body lines are
// grouped by field name, written at the very end of the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/output_channel.hpp"

// One body line of the report held in memory. Counted storage:
// sizeof(ReportLineNode), 264 bytes, is what each line takes from the
// memory budget.
struct ReportLineNode {
  std::uint8_t length;
  char text[255];
  ReportLineNode* Next;  // none in the end node

  std::string_view Text() const { return std::string_view(text, length); }
};
static_assert(sizeof(ReportLineNode) == 264);

extern OutputChannel SortedFile;

// Gives back the window storage; with option R, writes the sorted report.
void WriteSortedReport();
