/*
 * Writes the run's decisions as one JSON object a line. Each event is put together in g_object by
 * Begin, the Add functions and End, which hands the finished line to the channel. Equal pairs are
 * only counted until another matcher event or the summary writes them as one run. StartJsonRecord
 * has to come first, since it sets JsonOn and attaches the channel, and FinishJsonRecord last,
 * since it writes the pending run and closes the channel.
 */
#include "report/json_record.hpp"

#include <errno.h>

#include <string>

#include "engine/line_comparison.hpp"
#include "engine/line_matcher.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output_channel.hpp"
#include "platform/process.hpp"
#include "platform/unicode.hpp"
#include "report/field_defs.hpp"
#include "report/report_file.hpp"

bool JsonOn = false;

namespace {

OutputChannel g_record;
// The run of equal pairs not yet written.
std::int64_t g_equal_line1 = 0;
std::int64_t g_equal_line2 = 0;
// Zero means no run is pending, and the two line numbers above then have no meaning.
std::int64_t g_equal_count = 0;
// One object, gathered before it is written.
std::string g_object;

void AppendCodePoint(std::string& out, char32_t code_point) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (code_point == '"' || code_point == '\\') {
    out += '\\';
    out += static_cast<char>(code_point);
  } else if (code_point < 0x20 || code_point == 0x7F) {
    out += "\\u00";
    out += kHex[code_point >> 4];
    out += kHex[code_point & 15];
  } else {
    AppendUtf8(out, code_point);
  }
}

// Drops whatever g_object held. The event name and, in the Add functions, the keys go in
// unescaped, so they must contain nothing that JSON needs escaped.
void Begin(std::string_view event) {
  g_object = "{\"event\":\"";
  g_object += event;
  g_object += '"';
}

void AddText(std::string_view key, std::string_view text) {
  g_object += ",\"";
  g_object += key;
  g_object += "\":\"";
  AppendJsonText(g_object, text);
  g_object += '"';
}

void AddNumber(std::string_view key, std::int64_t number) {
  g_object += ",\"";
  g_object += key;
  g_object += "\":";
  g_object += DecimalText(number).View();
}

void End() {
  g_object += "}\n";
  g_record.WriteRendered(g_object);
}

// An event other than an equal pair closes the run of equal pairs before it.
void WriteEqualRun() {
  if (g_equal_count == 0) return;
  Begin("equal");
  AddNumber("line1", g_equal_line1);
  AddNumber("line2", g_equal_line2);
  AddNumber("count", g_equal_count);
  End();
  // Without this reset the same run would be written again before the next event.
  g_equal_count = 0;
}

std::string WholeCurrentLine(const Text255& line, const LineSpan& span, const InputFile& source) {
  return WholeLine(LineText{line.View(), span.start, span.length}, source);
}

// A line of one file only: its number and its whole text.
void RecordOneSided(std::string_view event, std::string_view line_key, std::string_view text_key,
                    std::int64_t line_no, const Text255& line, const LineSpan& span,
                    const InputFile& source) {
  if (!JsonOn) return;
  WriteEqualRun();
  Begin(event);
  AddNumber(line_key, line_no);
  AddText(text_key, WholeCurrentLine(line, span, source));
  End();
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!TextIsUtf8()) {
      auto byte = static_cast<unsigned char>(text[at++]);
      // Control characters are their own code points, not the PC's glyphs.
      AppendCodePoint(out, byte < 0x20 || byte == 0x7F ? byte : Cp437CodePoint(byte));
      continue;
    }
    Utf8Char c = DecodeUtf8(text, at);
    AppendCodePoint(out, ValidCodePoint(c));
    at += c.length;
  }
}

void StartJsonRecord() {
  std::string_view name = SettingValue("KOLVANTI_JSON");
  JsonOn = !name.empty();
  if (!JsonOn) return;
  int fd = OpenOutputFile(name);
  // This has to be tested before the general failure below, which would otherwise report the clash
  // as a plain creation error.
  if (fd < 0 && errno == EEXIST) {
    FailRunWithMessage("the JSON record \"" + ScreenFormOfName(name) + "\" is a file this run reads or writes",
                       EINVAL);
  }
  if (fd < 0) FailRun("cannot create the JSON record", name, errno);
  g_record.Attach(fd, OutputChannel::Kind::kUnicodeFile, name);
  Begin("start");
  AddText("file1", FileName1.View());
  AddText("file2", FileName2.View());
  AddText("options", OptionLetters.View());
  AddText("charset", TextIsUtf8() ? "utf-8" : "cp437");
  End();
}

void RecordEqualPairs(std::int64_t line1, std::int64_t line2, std::int64_t count) {
  if (!JsonOn) return;
  // Only the first call of a run sets its start: pairs (5,7) and (6,8) passed one at a time give
  // line1 5, line2 7 and count 2. Callers therefore have to pass pairs that follow on from each
  // other, or record an event in between that ends the run.
  if (g_equal_count == 0) {
    g_equal_line1 = line1;
    g_equal_line2 = line2;
  }
  g_equal_count += count;
}

void RecordChangedPair() {
  if (!JsonOn) return;
  WriteEqualRun();
  Begin("changed");
  AddNumber("line1", LineNo1);
  AddNumber("line2", LineNo2);
  AddText("text1", WholeCurrentLine(Line1, Line1Span, Source1));
  AddText("text2", WholeCurrentLine(Line2, Line2Span, Source2));
  End();
}

void RecordOnlyIn1() {
  RecordOneSided("only1", "line1", "text1", LineNo1, Line1, Line1Span, Source1);
}

void RecordOnlyIn2() {
  RecordOneSided("only2", "line2", "text2", LineNo2, Line2, Line2Span, Source2);
}

void RecordFieldDifference(std::string_view field, std::string_view key, std::string_view value1,
                           std::string_view value2, bool is_key) {
  if (!JsonOn) return;
  // Unlike the matcher's events this does not write a pending equal run, so RecordChangedPair has
  // to come first for the same pair; otherwise the run would appear after the field.
  Begin("field");
  AddNumber("line1", LineNo1);
  AddNumber("line2", LineNo2);
  AddText("key", key);
  AddText("field", field);
  AddText("value1", value1);
  AddText("value2", value2);
  g_object += is_key ? ",\"is_key\":true" : ",\"is_key\":false";
  End();
}

void FinishJsonRecord() {
  if (!JsonOn) return;
  WriteEqualRun();
  Begin("summary");
  // The line counters are taken to stand one past the last line, so 11 gives 10 lines.
  AddNumber("lines1", LineNo1 - 1);
  AddNumber("lines2", LineNo2 - 1);
  AddNumber("mismatches", MismatchCount);
  if (ReportOn) {
    g_object += ",\"fields\":[";
    bool first = true;
    std::size_t position = 0;
    for (const FieldDef* field = FieldList; field->Next != nullptr; field = field->Next, ++position) {
      // FieldTally reaches only as far as the furthest field that differed, so positions past its
      // end count as 0.
      std::int64_t count = position < FieldTally.size() ? FieldTally[position] : 0;
      if (count == 0) continue;
      g_object += first ? "{\"name\":\"" : ",{\"name\":\"";
      AppendJsonText(g_object, field->Name());
      g_object += "\",\"count\":";
      g_object += DecimalText(count).View();
      g_object += '}';
      first = false;
    }
    g_object += ']';
  }
  End();
  g_record.Close();
}
