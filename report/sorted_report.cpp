#include "report/sorted_report.hpp"

#include <errno.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/line_windows.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "platform/temporary_file.hpp"
#include "platform/text_reader.hpp"
#include "report/field_defs.hpp"
#include "report/field_groups.hpp"
#include "report/report_file.hpp"
#include "report/sort_entries.hpp"

OutputChannel SortedFile;

namespace {

// The sort keeps this much of the memory budget free.
constexpr std::int64_t kSortMemoryFloor = 12000;
// With the machine's memory as the budget, the sort holds no more than
// this, so that a run over a long report stays small.
constexpr std::int64_t kDefaultSortShare = 16 << 20;

std::int64_t SortShare() {
  std::int64_t share = FreeMemory() - kSortMemoryFloor;
  if (!MemoryBudgetIsSet()) share = std::min(share, kDefaultSortShare);
  return std::max<std::int64_t>(share, 0);
}

void CopyHeadLines(TextReader& report, int count, std::string& line) {
  for (int i = 0; i < count; ++i) {
    report.ReadWholeLine(line);
    SortedFile.WriteRendered(line);
    SortedFile.WriteLineEnd();
  }
}

// The temporary storage failed: the sorted report keeps its head lines.
[[noreturn]] void StopSort() {
  Screen().Write("Insufficient memory to continue sort.");
  Screen().WriteLineEnd();
  SortedFile.Close();
  FailRun(SortEntries.failure, TemporaryDirectory(), SortEntries.error_number);
}

// Reads the body, at least one line, and gives each line to the groups
// its window names; `line` is left holding the last line read.
void LoadBody(TextReader& report, std::string& line) {
  std::vector<std::int32_t> fields;
  std::uint64_t sequence = 0;
  do {
    report.ReadWholeLine(line);
    FieldsInWindow(NameWindow(line), fields);
    if (!fields.empty() && !AddLineEntries(sequence, line, fields)) StopSort();
    ++sequence;
  } while (!report.AtEnd());
}

}  // namespace

void WriteSortedReport() {
  GiveBackWindowStorage();
  if (!ReportOn) return;

  // The field dialog opened the sorted report and kept it open (a FIFO is
  // opened only once); it is created anew here.
  if (!EmptyOutputFile(SortedFile.Fd())) FailRun("cannot empty", SortedName.View(), errno);
  TextReader report;
  if (!report.Open(ReportName.View())) FailRun("cannot open", ReportName.View(), errno);

  std::string line;
  if (!HasOption('t')) CopyHeadLines(report, 5, line);
  CopyHeadLines(report, 5, line);

  BuildNameTable();
  StartSortEntries(SortShare(), FieldNames.field_count);
  LoadBody(report, line);
  report.Close();

  if (!WriteSortedEntries(SortedFile)) StopSort();
  SortedFile.WriteRendered(line);
  SortedFile.WriteLineEnd();
  SortedFile.Close();
}
