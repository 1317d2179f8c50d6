// The settings that shape the output, read once at start-up. A value that
// is not one a setting lists ends the run at once (error 22), before any
// prompt or output, so that a typing error never passes for the default.
#pragma once

#include <cstdint>

#include "platform/console.hpp"

// KOLVANTI_CHARSET: the character set of the compared text, the names and
// every file written, kept by the output channels (TextIsUtf8). Unset:
// utf-8 when the locale's character set is UTF-8, otherwise cp437, the
// PC's code page.

// KOLVANTI_TABS: a tab in a shown line moves to the next multiple of this
// many columns, 1 to 16. Unset: 8 in utf-8, 1 (a tab shows as one blank,
// as on the PC) in cp437.
extern int TabSize;

// KOLVANTI_COLOR: auto (colours on a terminal unless NO_COLOR is set),
// always (colours and marks through a pipe too, e.g. into less -R) or never.
extern ColorMode ColorSetting;

// KOLVANTI_WIDTH: 0 for "auto" (the default: the terminal's columns on the
// screen), else the width asked for, 80 to 400.
extern std::int64_t WidthSetting;

// Reads and checks the settings above.
void ReadSettings();
