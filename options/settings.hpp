// The settings that shape the output, read once at start-up. A value that
// is not one a setting lists ends the run at once (error 22), before any
// prompt or output, so that a typing error never passes for the default.
#pragma once

#include <cstdint>

// KOLVANTI_WIDTH: 0 for "auto" (the default: the terminal's columns on the
// screen), else the width asked for, 80 to 400.
extern std::int64_t WidthSetting;

// Reads and checks the settings above.
void ReadSettings();
