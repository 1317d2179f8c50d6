#include "report/field_defs.hpp"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "options/option_gathering.hpp"
#include "options/output_names.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "platform/text_reader.hpp"
#include "report/report_file.hpp"
#include "report/sorted_report.hpp"

FieldDef* FieldList = nullptr;
FieldDef* FieldCursor = nullptr;
NameText ReportName;
NameText SortedName;

namespace {

// Where the entries come from: the console, or a definitions file while
// from-file is true.
TextReader g_definitions;
bool g_from_file = false;

FieldDef* NewFieldDef() {
  void* storage = AllocateCounted(sizeof(FieldDef), alignof(FieldDef));
  if (storage == nullptr) FailRunWithMessage("not enough memory for a field definition", ENOMEM);
  auto* record = static_cast<FieldDef*>(storage);
  record->name_length = 0;
  record->StartCol = 0;
  record->Width = 0;
  record->Next = nullptr;
  return record;
}

void UseConsole() {
  g_definitions.Close();
  g_from_file = false;
}

void WriteConsoleLine(std::string_view text) {
  Screen().Write(text);
  Screen().WriteLineEnd();
}

// A line of a definitions file, shown as if it had been typed.
void EchoEntry(std::string_view entry) {
  Screen().WriteName(entry);
  Screen().WriteLineEnd();
}

bool IsTerminator(std::string_view text) {
  return text == "%eof" || text == "$endfile";
}

bool Fits16Bits(std::int32_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() &&
         value <= std::numeric_limits<std::int16_t>::max();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the next entry; false when it was read from the keyboard after the
// keyboard input had ended (it is then empty).
// A "file=" line keeps its whole name; every other entry its first 40
// characters.
bool IsFileLine(std::string_view line) {
  return LowerCase(line.substr(0, 5)).View() == "file=";
}

bool ReadEntry(NameText& line) {
  if (!g_from_file) return ReadKeyboardLine(line);
  g_definitions.ReadLine(line);
  EchoEntry(IsFileLine(line.View()) ? line.View() : Text40(line.View()).View());
  return true;
}

void SwitchToDefinitionsFile(std::string_view name) {
  g_definitions.Close();
  InputFile file = OpenDefinitionsFile(name, KeyboardFd());
  if (file.fd >= 0) {
    g_definitions.Open(file, name);
    g_from_file = true;
  } else {
    WriteConsoleLine("# *** Cannot find the file.");
    UseConsole();
  }
}

void HandleEntry(const Text40& entry) {
  if (g_from_file && g_definitions.AtEnd()) UseConsole();
  Text40 lower = LowerCase(entry.View());
  if (IsTerminator(lower.View())) {
    FieldCursor->SetName(lower.View());
    return;
  }
  Text40 name;
  std::int32_t start = 0;
  std::int32_t width = 0;
  bool valid = ParseFieldDefinition(entry.View(), name, start, width);
  // A refused record keeps what was stored until the next definition fills
  // it; a value beyond 16 bits is kept as 0.
  FieldCursor->SetName(name.View());
  FieldCursor->StartCol = Fits16Bits(start) ? static_cast<std::int16_t>(start) : 0;
  FieldCursor->Width = Fits16Bits(width) ? static_cast<std::int16_t>(width) : 0;
  if (valid) {
    FieldCursor->Next = NewFieldDef();
    FieldCursor = FieldCursor->Next;
  } else {
    WriteConsoleLine("# *** Invalid entry.  Try again.");
    UseConsole();
  }
}

FieldDef* AppendField(FieldDef* last, std::string_view name, int start, int width) {
  FieldDef* record = NewFieldDef();
  record->SetName(name);
  record->StartCol = static_cast<std::int16_t>(start);
  record->Width = static_cast<std::int16_t>(width);
  last->Next = record;
  return record;
}

// The key field of ten 0xE7 bytes, whose value is always empty, and the 26
// ten-column bands that cover columns 1 to 260.
void BuildDefaultList() {
  FieldDef* last = FieldList;
  last->SetName(std::string(10, '\xE7'));
  last->StartCol = 1;
  last->Width = 0;
  for (int i = 1; i <= 255; i += 10) {
    last = AppendField(last, "Cols " + std::to_string(i) + "-" + std::to_string(i + 9), i, 10);
  }
  last->Next = NewFieldDef();
}

// Both report files stay open from here to the end of the run: opening a
// FIFO twice would let its reader go after the first close.
void OpenReportFiles() {
  // The report is read back for the sorted report: only a regular file will
  // do.
  int report = AskForOutputFile("File to direct report to [Kolvanti.@R@] :  ", "Kolvanti.@R@",
                                true, ReportName, {.regular_only = true});
  ReportFile.Attach(report, TextFileKind(), ReportName.View());
  int sorted = AskForOutputFile("File to direct sorted report to [Kolvanti.@S@] :  ",
                                "Kolvanti.@S@", false, SortedName);
  SortedFile.Attach(sorted, TextFileKind(), SortedName.View());
}

}  // namespace

void FieldDef::SetName(std::string_view text) {
  name_length = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), sizeof name));
  std::memcpy(name, text.data(), name_length);
}

bool ConvertFieldNumber(std::string_view text, std::int32_t& value) {
  value = 0;
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  std::int64_t result = negative ? -magnitude : magnitude;
  if (result < std::numeric_limits<std::int32_t>::min() ||
      result > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  value = static_cast<std::int32_t>(result);
  return true;
}

bool ParseFieldDefinition(std::string_view line, Text40& name, std::int32_t& start,
                          std::int32_t& width) {
  // A missing part is an empty view into the line, never a null view.
  std::size_t comma = line.find(',');
  name = line.substr(0, comma == std::string_view::npos ? 0 : comma);
  std::string_view rest = comma == std::string_view::npos ? line : line.substr(comma + 1);
  comma = rest.find(',');
  std::string_view start_text = rest.substr(0, comma == std::string_view::npos ? 0 : comma);
  std::string_view width_text = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
  bool start_ok = ConvertFieldNumber(start_text, start);
  bool width_ok = ConvertFieldNumber(width_text, width);
  // Both go into 16-bit fields: a value that does not fit is refused.
  return start_ok && width_ok && start > 0 && width >= 0 && Fits16Bits(start) && Fits16Bits(width);
}

void EnterFieldDefs() {
  EnterFieldList();
  OpenReportFiles();
}

void EnterFieldList() {
  FieldList = NewFieldDef();
  FieldCursor = FieldList;
  WriteConsoleLine("");
  WriteConsoleLine("Enter:  Variable Name, Starting Column, Field Width");
  WriteConsoleLine("        Terminate with %EOF or $Endfile");
  WriteConsoleLine("");
  WriteConsoleLine("Alternatively, enter:  file=filename.ext");
  WriteConsoleLine("Where the file \"filename.ext\" contains this information.");
  WriteConsoleLine("");
  UseConsole();

  do {
    Screen().Write("# ");
    static NameText line;
    bool answered = ReadEntry(line);
    if (IsFileLine(line.View())) {
      SwitchToDefinitionsFile(line.View().substr(5));
    } else {
      HandleEntry(Text40(line.View()));
    }
    // The empty entry at the end of the keyboard input is refused like any
    // other; asking again would never end.
    if (!answered && !IsTerminator(FieldCursor->Name())) {
      FailKeyboardEnded("no field definition or terminator was given");
    }
  } while (!IsTerminator(FieldCursor->Name()));

  FieldCursor->Next = nullptr;
  if (IsTerminator(FieldList->Name())) BuildDefaultList();
  UseConsole();
}
