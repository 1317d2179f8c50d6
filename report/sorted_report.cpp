#include "report/sorted_report.hpp"

#include <errno.h>

#include <string_view>

#include "engine/line_windows.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/output_channel.hpp"
#include "platform/process.hpp"
#include "platform/shared_state.hpp"
#include "platform/text_reader.hpp"
#include "report/field_defs.hpp"
#include "report/report_file.hpp"

OutputChannel SortedFile;

namespace {

// The load of the report body stops below this much free memory.
constexpr std::int64_t kSortMemoryFloor = 12000;

// A new empty node, or nullptr when the free memory cannot hold one.
ReportLineNode* NewNode() {
  void* storage = AllocateCounted(sizeof(ReportLineNode), alignof(ReportLineNode));
  if (storage == nullptr) return nullptr;
  auto* node = static_cast<ReportLineNode*>(storage);
  node->length = 0;
  node->Next = nullptr;
  return node;
}

// The grouping key of a report line: its columns 18 to 31.
std::string_view NameWindow(std::string_view line) {
  if (line.size() < kNameColumnStart) return line.substr(0, 0);
  return line.substr(kNameColumnStart - 1, kNameColumnWidth);
}

void CopyHeadLines(TextReader& report, int count) {
  for (int i = 0; i < count; ++i) {
    report.ReadLine(ScratchLine);
    SortedFile.Write(ScratchLine.View());
    SortedFile.WriteLineEnd();
  }
}

// The body of the report, one node per line, ended by an empty end node.
struct ReportBody {
  ReportLineNode* first = nullptr;
  ReportLineNode* end = nullptr;
  ReportLineNode* last_read = nullptr;
};

// Loads the rest of the report; false when the free memory fell below the
// floor. A node that cannot be had at all counts as below the floor, so the
// load always stops before the memory runs out.
bool LoadBody(TextReader& report, ReportBody& body) {
  body.first = body.end = NewNode();
  if (body.first == nullptr) return false;
  do {
    ReportLineNode* current = body.end;
    std::size_t length = report.ReadLine(current->text, sizeof current->text);
    current->length = static_cast<std::uint8_t>(length);
    body.last_read = current;
    current->Next = NewNode();
    body.end = current->Next;
    if (body.end == nullptr || FreeMemory() < kSortMemoryFloor) return false;
  } while (!report.AtEnd());
  return true;
}

// For each field in list order, the body lines whose columns 18 to 31 hold
// its name, in report order.
void WriteGroups(const ReportBody& body) {
  for (FieldCursor = FieldList; FieldCursor->Next != nullptr; FieldCursor = FieldCursor->Next) {
    std::string_view name = FieldCursor->Name();
    if (name.empty()) continue;
    for (const ReportLineNode* node = body.first; node != body.end; node = node->Next) {
      if (NameWindow(node->Text()).find(name) == std::string_view::npos) continue;
      SortedFile.Write(node->Text());
      SortedFile.WriteLineEnd();
    }
  }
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

  if (!HasOption('t')) CopyHeadLines(report, 5);
  CopyHeadLines(report, 5);

  ReportBody body;
  if (!LoadBody(report, body)) {
    Screen().Write("Insufficient memory to continue sort.");
    Screen().WriteLineEnd();
    report.Close();
    SortedFile.Close();
    return;
  }
  report.Close();

  WriteGroups(body);
  SortedFile.Write(body.last_read->Text());
  SortedFile.WriteLineEnd();
  SortedFile.Close();
}
