// The rest of the listing: the equal pair where the files meet again, the
// context pair before a mismatch, the box that stands for a run of equal
// lines, and the lines present in one file only.
#pragma once

#include <cstdint>

void ShowEqualPair();
void ShowContextPair();
// `count` equal lines passed over: a box for one or more, a divider line
// for none while both inputs have lines left.
void ShowEqualRun(std::int64_t count);
void ShowOnlyIn1();
void ShowOnlyIn2();
