// The resynchronising line matcher: walks both files in step, and at a
// mismatch looks ahead in each file for the current line of the other to
// decide between an insertion, a deletion and a changed pair. It calls the
// listing and the report for what it decides, moves both inputs on and
// counts the mismatches.
//
// Run control calls MatchLines once. The listing and the report read the
// matcher's state below (the current and previous lines and their numbers);
// only the matcher changes it, except LastShownNo, which the listing's
// displays set as they account for lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bounded_text.hpp"

// The current line of each file (its first 255 characters) and the line
// before the last move; the previous lines start as sentinels.
extern Text255 Line1;
extern Text255 Line2;
extern Text255 PrevLine1;
extern Text255 PrevLine2;
// Line numbers and counts are 64-bit so that they never overflow.
extern std::int64_t LineNo1;
extern std::int64_t LineNo2;
// The byte offset at which the current line of each file starts; a window
// reload starts reading there.
extern std::uint64_t LineStart1;
extern std::uint64_t LineStart2;
// Where the current and the previous line of each file lie in their input:
// the start and the whole length (the texts above keep the first 255
// bytes). At the end of a file they stay those of its last line, as the
// texts do. Whole lines are compared through them.
struct LineSpan {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};
extern LineSpan Line1Span;
extern LineSpan Line2Span;
extern LineSpan PrevLine1Span;
extern LineSpan PrevLine2Span;
// Where the look-ahead of the current mismatch found (or stopped looking
// for) the other file's current line.
extern std::int64_t ProbeNo1;
extern std::int64_t ProbeNo2;
extern bool FoundIn1;
extern bool FoundIn2;
// The file-1 line number of the last line the listing has accounted for.
extern std::int64_t LastShownNo;
extern std::int64_t MismatchCount;

// The sentinels of PrevLine1 and PrevLine2: ten bytes 0xE0 and 0xE1.
extern const std::string_view kStartSentinel1;
extern const std::string_view kStartSentinel2;

// Reads the first lines, runs the matching loop, shows the closing run of
// equal lines and lists what is left of the longer file. On return
// LineNo1 and LineNo2 are one past the last line of their file.
void MatchLines();

// Whether the two current lines, or the two previous lines, are equal:
// whole lines, as options W and I compare them.
bool CurrentLinesEqual();
bool PreviousLinesEqual();

// The matcher's shortcuts, each of which gives exactly the decisions,
// reloads and listing of the plain step it replaces: the look-ahead search
// through the windows' text index instead of probing slot by slot; passing
// a stretch of byte-identical lines in one step instead of line by line;
// and window reloads that keep the lines both loads hold and read the rest
// when probes reach them, instead of reading each load whole from its base
// (UseKeptWindowLines, in the window module). On by default; only tests
// switch them off, to compare.
extern bool UseIndexedSearch;
extern bool UseEqualStretchSkip;
// A line longer than a reader's buffer that a window has read already is
// passed by the sequential reader without reading it through (its kept
// text read, its rest left to the comparison); off, every line is read
// through. On by default; only tests switch it off.
extern bool UseKnownLongLines;
// After an equal pair, where the next lines of both files run alike past
// what the readers hold, the two are read together and compared as they
// are read (ReadLinesTogether), instead of each read on its own and then
// compared: a pair of long lines is read once. On by default; only tests
// switch it off.
extern bool UseLinesReadTogether;

// The steps of MatchLines, used only inside the matcher.
bool ComparisonDone();
void ReadNextLine1();
void ReadNextLine2();
void AdvanceFile1();
void AdvanceFile2();
void AcceptChangedPair();
void TakeOnlyIn1();
void TakeOnlyIn2();
