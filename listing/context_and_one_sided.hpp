// The rest of the listing: the equal pair where the files meet again, the
// context pair before a mismatch, the box that stands for a run of equal
// lines, and the lines present in one file only. The matcher calls each of
// them for what it decided; they only write, except that the pairs set
// LastShownNo to the file-1 line they accounted for.
#pragma once

#include <cstdint>

// Line1 and Line2, which are equal, numbered LineNo1 and LineNo2.
void ShowEqualPair();
// At the start of a mismatch: the equal run before it and the previous
// pair, unless that pair is a sentinel, differs or is already accounted for.
void ShowContextPair();
// `count` equal lines passed over: a box for one or more, a divider line
// for none while both inputs have lines left.
void ShowEqualRun(std::int64_t count);
// Line1 alone, in the left half; Line2 alone, in the right half.
void ShowOnlyIn1();
void ShowOnlyIn2();
