// Run control: the run from start to exit, the console cursor and the exit
// code.
#pragma once

#include <cstdint>

// The cursor shape to put back at the end of the run (PC form: high byte the
// first scan line, low byte the last; bit 0x2000 hides it).
extern std::uint16_t SavedCursorShape;

// Runs every step of the run once, in order, and ends the process with the
// mismatch count (at most 253) as its exit code.
[[noreturn]] void Main();

// Steps of Main, used only inside run control (ExitCodeFor also by its
// tests).
// Saves the cursor shape and hides the cursor; RestoreCursor shows it again.
void HideCursor();
void RestoreCursor();
// The exit code for a mismatch count: the count, with 253 standing for 253
// or more, so that 254 and 255 keep their own meanings.
int ExitCodeFor(std::int64_t mismatch_count);
