// The heading of the listing and the changed pairs: two current lines that
// the matcher accepted as a changed version of each other, shown side by
// side with every character that differs from its counterpart marked (in
// the Changed colours on the screen, underlined on the printer).
#pragma once

#include <string_view>
#include <vector>

#include "listing/shown_line.hpp"

// The file-name line, each name centred in its half, and the top rule.
void ShowHeading();
// A step of ShowChangedPair, used only inside this module: appends `own`
// to the listing row, marking each character that differs
// from the character at the same position of `other`; leaves the Normal
// colours (and on the printer the underline off).
void WriteMarkedText(std::string_view own, std::string_view other);
// Line1 and Line2 as a changed pair, numbered LineNo1 and LineNo2.
void ShowChangedPair();
