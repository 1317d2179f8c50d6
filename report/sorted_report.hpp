// The sorted report: a copy of the discrepancy report whose body lines are
// grouped by field name, written at the very end of the run.
//
// Each field's group holds, in report order, every body line whose name
// window holds the field's name; a line may be in several groups or none.
// The lines are copied whole. Whatever the report's length, what the sort
// holds in memory stays within its share of the memory budget: the rest
// goes to sorted runs in the temporary directory. Only when that storage
// fails does the sort stop, with "Insufficient memory to continue sort."
// and a run-time error; the sorted report then holds the head lines only.
#pragma once

#include "platform/output_channel.hpp"

extern OutputChannel SortedFile;

// Gives back the window storage; with option R, writes the sorted report.
void WriteSortedReport();
