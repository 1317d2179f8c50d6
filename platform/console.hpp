// The console on Linux: standard output is the screen, standard input gives
// the typed answers, and the key at a screen pause comes from the controlling
// terminal. Colours, clearing and the cursor reach the screen only when
// standard output is a terminal; a pipe or a file gets plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bounded_text.hpp"
#include "platform/output_channel.hpp"

// Attaches standard output; called once at the start of the run. Escape
// sequences reach the screen only when it is a terminal and TERM is set
// and not "dumb".
void StartConsole();

// Whether colours are shown: auto, on a terminal that takes escape
// sequences unless NO_COLOR is set; always, also through a pipe (colour
// sequences only: no clearing, cursor changes or pauses); never.
enum class ColorMode { kAuto, kAlways, kNever };
void StartScreenColors(ColorMode mode);

// The screen channel (standard output).
OutputChannel& Screen();

bool ScreenIsTerminal();
// The columns of the terminal that standard output is, or 0 when it is no
// terminal or reports no size.
int TerminalColumns();

// The rows of the terminal that standard output is, or 0 when it is no
// terminal or reports no size; a resize is seen at the next call.
int TerminalRows();

// Whether colours reach the screen: otherwise colour changes have no
// visible effect and writers may skip them.
bool ScreenShowsColors();
// Whether the screen underlines the differing characters of a changed
// pair instead: a terminal that takes escape sequences, with colours off.
bool ScreenUnderlinesMarks();

// PC colour numbers: foreground 0 to 15, background 0 to 7, or
// kDefaultColor for the terminal's own foreground or background, so that
// plain text follows its light or dark theme.
constexpr int kDefaultColor = -1;
void SetScreenColors(int foreground, int background);
// Underlining on or off, where ScreenUnderlinesMarks.
void SetScreenUnderline(bool on);
void ClearScreen();

// The cursor in the PC form: bit 0x2000 set means invisible.
std::uint16_t ReadCursorShape();
void SetCursorShape(std::uint16_t shape);

// Reads one typed line (ended by LF or CR LF, which is not part of it) after
// flushing the screen; keeps its first `capacity` characters and discards
// the rest of the line. Returns false, with an empty text, when the keyboard
// input has ended (standard input closed or at its end).
bool ReadKeyboardLine(char* text, std::size_t capacity, std::size_t* length);

template <std::size_t Capacity>
bool ReadKeyboardLine(BoundedText<Capacity>& text) {
  std::size_t length = 0;
  bool got = ReadKeyboardLine(text.Data(), Capacity, &length);
  text.SetLength(length);
  return got;
}

// Typed answers come from `fd` from now on (standard input at the start);
// what was read ahead of the earlier one is dropped.
void AttachKeyboard(int fd);
// The descriptor typed answers come from.
int KeyboardFd();
// Standard input becomes a compared file ("-"): hands over what the
// keyboard reader has taken from it but not given out, and makes every
// later prompt read as at the end of the input.
std::string TakeKeyboardInput();

// Ends the run with a run-time error saying that the keyboard input has
// ended: used where a prompt would otherwise be asked again for ever.
[[noreturn]] void FailKeyboardEnded(std::string_view what);

// Waits for one key on the controlling terminal, read without echo. An
// ordinary key gives its character code; a key that sends an escape
// sequence (arrows, function keys) gives a code whose low byte is 0.
std::uint16_t ReadKey();

// Puts the terminal back as it was found: colours reset, cursor shown,
// keyboard mode restored. Safe to call more than once.
void RestoreTerminal();
// The same from a signal handler: only async-signal-safe calls.
void RestoreTerminalFromSignal();
// Around a stop, from the signal handlers: the terminal as it was found
// while the process is stopped, then the key mode (when a pause had set
// it), the colours sent last and the hidden cursor back.
void SuspendTerminalFromSignal();
void ResumeTerminalFromSignal();
// Whether the terminal is suspended and not yet resumed.
bool TerminalSuspended();
