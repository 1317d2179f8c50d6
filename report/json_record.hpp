// The JSON record of a run (the setting KOLVANTI_JSON=FILE): one JSON object
// a line, valid UTF-8, for a program to read what the run decided.
//
//   {"event":"start","file1":...,"file2":...,"options":...,"charset":...}
//   {"event":"equal","line1":N,"line2":N,"count":N}   every maximal run
//   {"event":"changed","line1":N,"line2":N,"text1":...,"text2":...}
//   {"event":"only1","line1":N,"text1":...}
//   {"event":"only2","line2":N,"text2":...}
//   {"event":"field","line1":N,"line2":N,"key":...,"field":...,
//    "value1":...,"value2":...,"is_key":true|false}        with option R
//   {"event":"summary","lines1":N,"lines2":N,"mismatches":N,
//    "fields":[{"name":...,"count":N},...]}                fields with R
//
// Texts are whole lines (not cut at 255 bytes) in the run's character set
// made UTF-8: code page 437 converted, invalid UTF-8 bytes as U+FFFD,
// control characters as their code points, escaped as JSON requires.
// A run that ends early leaves what was decided so far, and no summary.
#pragma once

#include <cstdint>
#include <string_view>

// Whether KOLVANTI_JSON asks for a record.
extern bool JsonOn;

// Opens the record, once the inputs are settled and before anything is
// read; a name that reaches a file the run reads ends the run (error 22).
// Writes the start event.
void StartJsonRecord();

// The equal pairs the matcher passes, `count` of them from lines `line1`
// and `line2` on; kept until another event ends their run.
void RecordEqualPairs(std::int64_t line1, std::int64_t line2, std::int64_t count);
// The matcher's decisions on the current lines.
void RecordChangedPair();
void RecordOnlyIn1();
void RecordOnlyIn2();
// A field that differs in the current changed pair.
void RecordFieldDifference(std::string_view field, std::string_view key, std::string_view value1,
                           std::string_view value2, bool is_key);
// The closing summary, with the field tally when option R is on; closes
// the record.
void FinishJsonRecord();

// A step used inside this module, exposed for its tests: `text` of the
// run's character set as the contents of a JSON string (without quotes).
void AppendJsonText(std::string& out, std::string_view text);
