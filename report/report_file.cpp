/*
 * Draws the field report of option R as a framed table and counts the differences of each field.
 * StartReport runs the field dialog, which fills FieldList and opens ReportFile, then writes the
 * heading; ReportFieldDiffs and ReportNotFound add rows and boxes; FinishReport draws the bottom
 * rule and closes the file. ReportOn gates the later calls, so without the option they return at
 * once. FieldTally gathers the counts that ShowFieldTally prints and the JSON summary lists.
 */
#include "report/report_file.hpp"

#include <string>

#include "engine/line_comparison.hpp"
#include "engine/line_matcher.hpp"
#include "listing/paging.hpp"
#include "listing/text_filters.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "platform/unicode.hpp"
#include "report/field_defs.hpp"
#include "report/json_record.hpp"

bool ReportOn = false;
OutputChannel ReportFile;
// Indexed by a field's position in FieldList, the key field being 0. It grows only when a field
// differs, so it can be shorter than the list and readers must check its size.
std::vector<std::int64_t> FieldTally;

namespace {

// A table rule: `left`, then 15, 15, 6, 15, 6 and 15 times `fill` with the
// five junctions between them, then `right`.
std::string TableRule(char left, char fill, std::string_view junctions, char right) {
  // The widths add up to 72; with five junctions and two ends a rule is 79 characters, and the box
  // lines and rows below are spaced to match.
  constexpr int kWidths[6] = {15, 15, 6, 15, 6, 15};
  std::string rule(1, left);
  for (int i = 0; i < 6; ++i) {
    rule.append(kWidths[i], fill);
    rule += i < 5 ? junctions[i] : right;
  }
  return rule;
}

// The rule that closes the columns above a box, and the one that opens them
// again below it; built when first written, not before the run starts.
const std::string& BoxTop() {
  static const std::string rule = TableRule('\xC3', '\xC4', "\xD0\xD0\xC1\xD0\xC1", '\xB4');
  return rule;
}
const std::string& BoxBottom() {
  static const std::string rule = TableRule('\xC3', '\xC4', "\xD2\xD2\xC2\xD2\xC2", '\xB4');
  return rule;
}
const std::string& Warning() {
  static const std::string line = std::string("\xB3") + std::string(28, ' ') + "! ! ! WARNING ! ! !" +
                                  std::string(30, ' ') + "\xB3";
  return line;
}

void WriteFrame(std::string_view text) {
  // File names, field names and values do not go through here, so PlainGraphics is given only the
  // fixed text of the frame.
  ReportFile.Write(PlainGraphics(text).View());
}

void WriteFrameLine(std::string_view text) {
  WriteFrame(text);
  ReportFile.WriteLineEnd();
}

void WriteHead() {
  WriteFrameLine(std::string("\xDA") + std::string(15, '\xC4') + "\xD2" + std::string(15, '\xC4') + "\xD2" +
                 std::string(22, '\xC4') + "\xD2" + std::string(22, '\xC4') + "\xBF");
  WriteFrame("\xB3   Key Value   \xBA   Var Name    \xBA     ");
  // Five blanks, 12 columns of name and five blanks fill the 22 columns that a Line cell, its
  // divider and a Value cell take below: 6 + 1 + 15.
  WriteTextRightJustified(ReportFile, FileName1.View(), 12);
  WriteFrame("     \xBA     ");
  WriteTextRightJustified(ReportFile, FileName2.View(), 12);
  WriteFrameLine("     \xB3");
  WriteFrameLine(TableRule('\xC3', '\xC4', "\xD7\xD7\xC2\xD7\xC2", '\xB4'));
  WriteFrameLine(std::string("\xB3") + std::string(15, ' ') + "\xBA" + std::string(15, ' ') +
                 "\xBA Line \xB3     Value     \xBA Line \xB3     Value     \xB3");
  WriteFrameLine(TableRule('\xC6', '\xCD', "\xCE\xCE\xD8\xCE\xD8", '\xB5'));
}

void WriteKeyWarningBox() {
  WriteFrameLine(BoxTop());
  WriteFrameLine(Warning());
  WriteFrameLine(std::string("\xB3") + std::string(15, ' ') + "Key values in files (shown above) do not match!" +
                 std::string(15, ' ') + "\xB3");
  WriteFrameLine(std::string("\xB3") + std::string(18, ' ') + "Any discrepancies reported may be caused" +
                 std::string(19, ' ') + "\xB3");
  WriteFrameLine(std::string("\xB3") + std::string(21, ' ') + "by different cases being compared." +
                 std::string(22, ' ') + "\xB3");
  WriteFrameLine(BoxBottom());
}

void WriteValue(std::string_view value) {
  // These 14 columns and the blank before the next divider make up the 15 of the cell.
  WriteTextRightJustified(ReportFile, MaskTextControls(value), 14);
}

void WriteDifferenceRow(const FieldDef& field, std::string_view key_value, std::string_view part1,
                        std::string_view part2) {
  WriteFrame("\xB3");
  WriteValue(key_value);
  WriteFrame(" \xBA");
  WriteTextRightJustified(ReportFile, field.Name(), 14);
  WriteFrame(" \xBA");
  WriteNumberRightJustified(ReportFile, LineNo1, 5);
  WriteFrame(" \xB3");
  WriteValue(part1);
  WriteFrame(" \xBA");
  WriteNumberRightJustified(ReportFile, LineNo2, 5);
  WriteFrame(" \xB3");
  WriteValue(part2);
  WriteFrameLine(" \xB3");
}

}  // namespace

namespace {

// The byte where character `n` (from 0) of utf-8 text starts, or the text's
// end.
std::size_t CharacterStart(std::string_view line, std::int64_t n) {
  std::size_t at = 0;
  for (; n > 0 && at < line.size(); --n) at += DecodeUtf8(line, at).length;
  return at;
}

// Whether a line's field columns count characters: a utf-8 line that is not
// all ASCII.
bool CountsCharacters(std::string_view line) {
  // In an ASCII line bytes and characters coincide, so plain byte columns give the same part.
  return TextIsUtf8() && AsciiPrefixLength(line) < line.size();
}

}  // namespace

std::string_view FieldPartByCharacters(std::string_view line, std::int64_t start_col,
                                       std::int64_t width) {
  if (start_col < 1) return line.substr(0, 0);
  // Start 3 and width 2 skip two characters and take the third and fourth. A line that ends sooner
  // gives a shorter or empty part, because CharacterStart stops at the end of the text.
  std::size_t start = CharacterStart(line, start_col - 1);
  std::size_t end = start + CharacterStart(line.substr(start), width);
  return line.substr(start, end - start);
}

void StartReport() {
  if (!HasOption('r')) {
    ReportOn = false;
    return;
  }
  ReportOn = true;
  // The dialog leaves the report open and empty.
  EnterFieldDefs();
  if (!HasOption('t')) {
    for (int i = 1; i <= 4; ++i) {
      WriteRightJustified(ReportFile, PlainGraphics(TitleBoxLine(i)).View(), 63);
      ReportFile.WriteLineEnd();
    }
    ReportFile.WriteLineEnd();
  }
  WriteHead();
}

void ReportFieldDiffs() {
  if (!ReportOn) return;
  const bool by_characters1 = CountsCharacters(Line1.View());
  const bool by_characters2 = CountsCharacters(Line2.View());
  // The key comes from the first file's line only, and the rows of this pair all show it, even
  // when the keys differ.
  std::string_view key_value = FieldPart(Line1.View(), FieldList->StartCol, FieldList->Width, by_characters1);
  std::size_t position = 0;
  for (FieldCursor = FieldList; FieldCursor->Next != nullptr; FieldCursor = FieldCursor->Next, ++position) {
    // A field of width 0 is empty in both lines: it never differs, and a
    // list may hold many of them.
    if (FieldCursor->Width == 0) continue;
    std::string_view part1 = FieldPart(Line1.View(), FieldCursor->StartCol, FieldCursor->Width, by_characters1);
    std::string_view part2 = FieldPart(Line2.View(), FieldCursor->StartCol, FieldCursor->Width, by_characters2);
    // Options W and I set blanks and case aside in field values too.
    if (part1 == part2 || SameTexts(part1, part2)) continue;
    // A first difference at position 7 makes the tally eight entries long, with the new ones at 0.
    if (position >= FieldTally.size()) FieldTally.resize(position + 1);
    ++FieldTally[position];
    WriteDifferenceRow(*FieldCursor, key_value, part1, part2);
    RecordFieldDifference(FieldCursor->Name(), key_value, part1, part2, FieldCursor == FieldList);
    // The key is the first record, so its warning comes right after its row and ahead of the other
    // fields' rows. In the default list the key has width 0 and was skipped above, so no box
    // appears.
    if (FieldCursor == FieldList) WriteKeyWarningBox();
  }
}

// The file named by `holder` has the line and the one named by `other` lacks it. Names of 12
// columns and a number of 5 keep the text line at the 79 columns of the box.
void ReportNotFound(std::int64_t line_no, std::string_view holder, std::string_view other) {
  if (!ReportOn) return;
  WriteFrameLine(BoxTop());
  WriteFrameLine(Warning());
  WriteFrame(std::string("\xB3") + std::string(12, ' ') + "Line");
  WriteNumberRightJustified(ReportFile, line_no, 5);
  ReportFile.Write(" of ");
  WriteTextRightJustified(ReportFile, holder, 12);
  ReportFile.Write(" not found in ");
  WriteTextRightJustified(ReportFile, other, 12);
  WriteFrameLine(std::string(".") + std::string(13, ' ') + "\xB3");
  WriteFrameLine(BoxBottom());
}

void ShowFieldTally() {
  if (!ReportOn) return;
  std::size_t position = 0;
  for (const FieldDef* field = FieldList; field->Next != nullptr; field = field->Next, ++position) {
    std::int64_t count = position < FieldTally.size() ? FieldTally[position] : 0;
    if (count == 0) continue;
    OutputChannel& console = Screen();
    console.Write("Field ");
    console.WriteName(field->Name());
    console.Write(" differs in ");
    console.Write(DecimalText(count).View());
    console.Write(count == 1 ? " line." : " lines.");
    console.WriteLineEnd();
  }
}

void FinishReport() {
  if (!ReportOn) return;
  WriteFrameLine(TableRule('\xC0', '\xC4', "\xD0\xD0\xC1\xD0\xC1", '\xD9'));
  // ReportOn stays true, so ShowFieldTally and the JSON summary can still use the tally after
  // this, while another row would go to a closed file.
  ReportFile.Close();
}
