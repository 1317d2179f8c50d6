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

namespace {

constexpr std::int64_t kSortMemoryFloor = 12000;

OutputChannel g_sorted_file;

ReportLineNode* NewNode() {
  void* storage = AllocateCounted(sizeof(ReportLineNode), alignof(ReportLineNode));
  if (storage == nullptr) FailRunWithMessage("not enough memory for the sorted report", ENOMEM);
  auto* node = static_cast<ReportLineNode*>(storage);
  node->length = 0;
  node->Next = nullptr;
  return node;
}

std::string_view NodeText(const ReportLineNode& node) {
  return std::string_view(node.text, node.length);
}

// The grouping key of a report line: its columns 18 to 31.
std::string_view NameWindow(std::string_view line) {
  if (line.size() < kNameColumnStart) return {};
  return line.substr(kNameColumnStart - 1, kNameColumnWidth);
}

void CopyHeadLines(TextReader& report, int count) {
  for (int i = 0; i < count; ++i) {
    report.ReadLine(ScratchLine);
    g_sorted_file.Write(ScratchLine.View());
    g_sorted_file.WriteLineEnd();
  }
}

}  // namespace

void WriteSortedReport() {
  GiveBackWindowStorage();
  if (!ReportOn) return;

  int fd = CreateOutputFile(SortedName.View());
  if (fd < 0) FailRun("cannot create", SortedName.View(), errno);
  g_sorted_file.Attach(fd, OutputChannel::Kind::kFile, SortedName.View());
  TextReader report;
  if (!report.Open(ReportName.View())) FailRun("cannot open", ReportName.View(), errno);

  if (!HasOption('t')) CopyHeadLines(report, 5);
  CopyHeadLines(report, 5);

  ReportLineNode* first = NewNode();
  ReportLineNode* current = first;
  ReportLineNode* last_read = first;
  do {
    current->length = static_cast<std::uint8_t>(report.ReadLine(current->text, sizeof current->text));
    last_read = current;
    current->Next = NewNode();
    current = current->Next;
    if (FreeMemory() < kSortMemoryFloor) {
      Screen().Write("Insufficient memory to continue sort.");
      Screen().WriteLineEnd();
      report.Close();
      g_sorted_file.Close();
      return;
    }
  } while (!report.AtEnd());
  report.Close();

  for (const FieldDef* field = FieldList; field->Next != nullptr; field = field->Next) {
    std::string_view name = field->Name();
    if (name.empty()) continue;
    for (const ReportLineNode* node = first; node != current; node = node->Next) {
      if (NameWindow(NodeText(*node)).find(name) == std::string_view::npos) continue;
      g_sorted_file.Write(NodeText(*node));
      g_sorted_file.WriteLineEnd();
    }
  }
  g_sorted_file.Write(NodeText(*last_read));
  g_sorted_file.WriteLineEnd();
  g_sorted_file.Close();
}
