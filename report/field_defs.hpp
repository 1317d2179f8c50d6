// Field definitions: the dialog that collects the named fixed-column fields
// of option R, typed or read from definitions files, and the names of the
// two report files.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bounded_text.hpp"

// One field. The records are counted storage, allocated before the line
// windows and never freed; sizeof(FieldDef), 56 bytes, is what each one
// takes from the memory budget.
struct FieldDef {
  std::uint8_t name_length;
  char name[40];
  std::int16_t StartCol;  // first column, counted from 1
  std::int16_t Width;     // number of columns; 0 is allowed
  FieldDef* Next;         // none in the closing record

  std::string_view Name() const { return std::string_view(name, name_length); }
  void SetName(std::string_view text);
};
static_assert(sizeof(FieldDef) == 56);

// The first record is the key field; the list ends with one closing record
// (the one whose Next is none), which is not a field.
extern FieldDef* FieldList;
extern FieldDef* FieldCursor;
extern NameText ReportName;
extern NameText SortedName;

// Runs the dialog: fills FieldList (EnterFieldList), then asks for the two
// report files and opens them, empty, on ReportFile and SortedFile.
void EnterFieldDefs();
// The first part of the dialog: its introduction and the entries, typed or
// read from definitions files, up to the finished FieldList. A "file=" line
// naming a definitions file already read in this run, an output of the run
// or the console itself counts as a file that cannot be found, so that the
// entries always come back to the console.
void EnterFieldList();

// Steps of the dialog, exposed for its tests and the fuzz checks.
// The number rules of a start or width text: leading blanks, an optional
// sign, then decimal digits or "$" and hexadecimal digits, and nothing
// after them. False when the text does not convert or the value does not
// fit 32 bits.
bool ConvertFieldNumber(std::string_view text, std::int32_t& value);

// Splits a definition "name,start,width"; true when it is a valid one.
bool ParseFieldDefinition(std::string_view line, Text40& name, std::int32_t& start,
                          std::int32_t& width);
