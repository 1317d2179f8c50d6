#include "platform/console.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

OutputChannel g_screen;
bool g_terminal = false;
// Escape sequences of every kind may reach the terminal: not with TERM
// unset, empty or "dumb".
bool g_escapes_allowed = false;
bool g_colors_allowed = false;
bool g_underline_marks = false;
volatile sig_atomic_t g_size_changed = 1;
int g_rows = 0;
std::uint16_t g_cursor_shape = 0x0607;  // the usual visible PC cursor

// Read by the signal handlers.
volatile sig_atomic_t g_cursor_hidden = 0;
volatile sig_atomic_t g_keyboard_mode_changed = 0;
volatile sig_atomic_t g_suspended = 0;
int g_tty_fd = -1;
struct termios g_saved_mode;
struct termios g_key_mode;

// Typed answers come through a buffer of our own, from standard input.
int g_keyboard_fd = 0;
constexpr std::size_t kKeyboardBufferSize = 4096;
char g_keyboard_buffer[kKeyboardBufferSize];
std::size_t g_keyboard_pos = 0;
std::size_t g_keyboard_end = 0;
bool g_keyboard_ended = false;

// PC colour number (0 to 7) to the ANSI colour index.
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void WriteAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Fills the keyboard buffer; false at the end of the input.
bool FillKeyboardBuffer() {
  if (g_keyboard_ended) return false;
  for (;;) {
    ssize_t n = ::read(g_keyboard_fd, g_keyboard_buffer, kKeyboardBufferSize);
    if (n > 0) {
      g_keyboard_pos = 0;
      g_keyboard_end = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EBADF && errno != EIO)
      FailRun("cannot read", "standard input", errno);
    g_keyboard_ended = true;
    return false;
  }
}

// The key mode of the controlling terminal: non-canonical, no echo, signals
// still on so that Ctrl-C interrupts. The change takes effect at once and
// keeps what was typed ahead, so a key pressed as soon as the banner shows
// is neither echoed nor lost.
class KeyboardModeGuard {
 public:
  KeyboardModeGuard() {
    if (tcgetattr(g_tty_fd, &g_saved_mode) != 0) FailRun("cannot read the mode of", "/dev/tty", errno);
    struct termios raw = g_saved_mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Ctrl-S, Ctrl-Q, Ctrl-\ and Ctrl-Z are keys like any other at a pause;
    // only Ctrl-C keeps its signal.
    raw.c_iflag &= static_cast<tcflag_t>(~IXON);
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_key_mode = raw;
    g_keyboard_mode_changed = 1;
    if (tcsetattr(g_tty_fd, TCSANOW, &raw) != 0) FailRun("cannot set the mode of", "/dev/tty", errno);
  }
  // The flag goes first: a stop in between must not set the key mode again.
  ~KeyboardModeGuard() {
    g_keyboard_mode_changed = 0;
    tcsetattr(g_tty_fd, TCSANOW, &g_saved_mode);
  }
  KeyboardModeGuard(const KeyboardModeGuard&) = delete;
  KeyboardModeGuard& operator=(const KeyboardModeGuard&) = delete;
};

unsigned char ReadTtyByte() {
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(g_tty_fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) FailKeyboardEnded("the terminal");
    FailRun("cannot read", "/dev/tty", errno);
  }
}

bool TtyByteWaiting(int milliseconds) {
  struct pollfd poll_fd = {g_tty_fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&poll_fd, 1, milliseconds);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// The PC's second code for the keys that send CSI or SS3 sequences.
std::uint16_t ExtendedCode(const std::string& sequence) {
  struct Key {
    const char* sequence;
    std::uint16_t code;
  };
  static constexpr Key kKeys[] = {
      {"[A", 72},   {"[B", 80},   {"[C", 77},   {"[D", 75},   {"OA", 72},   {"OB", 80},
      {"OC", 77},   {"OD", 75},   {"[H", 71},   {"[F", 79},   {"OH", 71},   {"OF", 79},
      {"[1~", 71},  {"[7~", 71},  {"[4~", 79},  {"[8~", 79},  {"[2~", 82},  {"[3~", 83},
      {"[5~", 73},  {"[6~", 81},  {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},
      {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62}, {"[15~", 63}, {"[17~", 64},
      {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68}, {"[23~", 133}, {"[24~", 134},
  };
  for (const Key& key : kKeys) {
    if (sequence == key.sequence) return key.code;
  }
  return 0xFF;
}

void NoteSizeChange(int) {
  g_size_changed = 1;
}

bool TermAllowsEscapes() {
  std::string_view term = SettingValue("TERM");
  return !term.empty() && term != "dumb";
}

}  // namespace

void StartConsole() {
  g_screen.Attach(1, OutputChannel::Kind::kScreen, "standard output");
  g_terminal = ::isatty(1) == 1;
  g_escapes_allowed = g_terminal && TermAllowsEscapes();
  // Standard output is an output of the run like any other: no output name
  // may reach the file it goes to.
  ProtectOpenFile(1, kOutputUse);
  StartScreenColors(ColorMode::kAuto);
  struct sigaction action = {};
  action.sa_handler = NoteSizeChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
}

void StartScreenColors(ColorMode mode) {
  bool no_color = !SettingValue("NO_COLOR").empty();
  switch (mode) {
    case ColorMode::kAlways: g_colors_allowed = true; break;
    case ColorMode::kNever: g_colors_allowed = false; break;
    case ColorMode::kAuto: g_colors_allowed = g_escapes_allowed && !no_color; break;
  }
  // Without colours a terminal still underlines the differing characters.
  g_underline_marks = g_escapes_allowed && !g_colors_allowed;
}

OutputChannel& Screen() {
  return g_screen;
}

bool ScreenIsTerminal() {
  return g_terminal;
}

int TerminalColumns() {
  struct winsize size = {};
  if (!g_terminal || ::ioctl(1, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int TerminalRows() {
  if (!g_terminal) return 0;
  if (g_size_changed) {
    g_size_changed = 0;
    struct winsize size = {};
    g_rows = ::ioctl(1, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
  }
  return g_rows;
}

bool ScreenShowsColors() {
  return g_colors_allowed;
}

bool ScreenUnderlinesMarks() {
  return g_underline_marks;
}

void SetScreenColors(int foreground, int background) {
  if (!g_colors_allowed) return;
  int fg_code = 39;
  if (foreground != kDefaultColor) {
    int fg = foreground & 15;
    fg_code = fg < 8 ? 30 + kAnsiColor[fg] : 90 + kAnsiColor[fg - 8];
  }
  int bg_code = background == kDefaultColor ? 49 : 40 + kAnsiColor[background & 7];
  // Every code has two digits; set in place, as the listing selects colours
  // at every mark and every banner.
  char sgr[] = "\x1b[00;00m";
  sgr[2] = static_cast<char>('0' + fg_code / 10);
  sgr[3] = static_cast<char>('0' + fg_code % 10);
  sgr[5] = static_cast<char>('0' + bg_code / 10);
  sgr[6] = static_cast<char>('0' + bg_code % 10);
  g_screen.SetWantedColors(std::string_view(sgr, sizeof sgr - 1));
}

void SetScreenUnderline(bool on) {
  if (!g_underline_marks) return;
  g_screen.WriteControl(on ? "\x1b[4m" : "\x1b[24m");
}

void ClearScreen() {
  if (!g_escapes_allowed) return;
  // The cleared screen takes the colours in force, as on the PC.
  g_screen.ApplyColors();
  g_screen.WriteControl("\x1b[H\x1b[2J");
}

std::uint16_t ReadCursorShape() {
  return g_cursor_shape;
}

void SetCursorShape(std::uint16_t shape) {
  g_cursor_shape = shape;
  if (!g_escapes_allowed) return;
  bool hide = (shape & 0x2000) != 0;
  g_screen.WriteControl(hide ? "\x1b[?25l" : "\x1b[?25h");
  g_cursor_hidden = hide ? 1 : 0;
}

bool ReadKeyboardLine(char* text, std::size_t capacity, std::size_t* length) {
  g_screen.Flush();
  *length = 0;
  if (g_keyboard_pos == g_keyboard_end && !FillKeyboardBuffer()) return false;
  bool kept_carriage_return_last = false;
  for (;;) {
    if (g_keyboard_pos == g_keyboard_end && !FillKeyboardBuffer()) break;
    char c = g_keyboard_buffer[g_keyboard_pos++];
    if (c == '\n') {
      // CR LF ends a line like LF alone.
      if (kept_carriage_return_last) --*length;
      break;
    }
    kept_carriage_return_last = false;
    if (*length < capacity) {
      text[(*length)++] = c;
      kept_carriage_return_last = c == '\r';
    }
  }
  return true;
}

void AttachKeyboard(int fd) {
  g_keyboard_fd = fd;
  g_keyboard_pos = g_keyboard_end = 0;
  g_keyboard_ended = false;
}

std::string TakeKeyboardInput() {
  std::string taken(g_keyboard_buffer + g_keyboard_pos, g_keyboard_end - g_keyboard_pos);
  g_keyboard_pos = g_keyboard_end = 0;
  g_keyboard_ended = true;
  return taken;
}

int KeyboardFd() {
  return g_keyboard_fd;
}

void FailKeyboardEnded(std::string_view what) {
  std::string message = "keyboard input has ended (";
  message += what;
  message += ")";
  FailRunWithMessage(message, ENODATA);
}

std::uint16_t ReadKey() {
  if (g_tty_fd < 0) {
    g_tty_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (g_tty_fd < 0) FailRun("cannot open", "/dev/tty", errno);
  }
  // The key mode is set before what asks for the key reaches the screen.
  KeyboardModeGuard guard;
  g_screen.Flush();
  unsigned char first = ReadTtyByte();
  if (first == 0) return static_cast<std::uint16_t>(3 << 8);
  if (first != 0x1B) {
    // The continuation bytes of a UTF-8 character belong to the same key.
    int rest = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    while (rest-- > 0 && TtyByteWaiting(10)) ReadTtyByte();
    return first;
  }
  if (!TtyByteWaiting(50)) return 0x1B;
  std::string sequence(1, static_cast<char>(ReadTtyByte()));
  if (sequence[0] == '[' || sequence[0] == 'O') {
    while (TtyByteWaiting(50)) {
      unsigned char c = ReadTtyByte();
      sequence += static_cast<char>(c);
      if (c >= 0x40 && c <= 0x7E && !(sequence.size() == 2 && sequence[0] == '[' && c == '[')) break;
    }
  }
  return static_cast<std::uint16_t>(ExtendedCode(sequence) << 8);
}

void RestoreTerminal() {
  // Colours sent through a pipe (KOLVANTI_COLOR=always) are reset too, so
  // that a pager's terminal is not left coloured.
  if (!g_screen.Failed()) {
    if (g_screen.ColorsSent()) {
      g_screen.SetWantedColors("");
      g_screen.WriteControl("\x1b[0m");
    }
    if (g_cursor_hidden) g_screen.WriteControl("\x1b[?25h");
    g_cursor_hidden = 0;
    g_screen.TryFlush();
  }
  if (g_keyboard_mode_changed) {
    g_keyboard_mode_changed = 0;
    tcsetattr(g_tty_fd, TCSANOW, &g_saved_mode);
  }
}

void RestoreTerminalFromSignal() {
  SuspendTerminalFromSignal();
  // The shell's prompt starts on a line of its own.
  if (g_terminal) WriteAll(1, "\n", 1);
}

void SuspendTerminalFromSignal() {
  g_suspended = 1;
  if (g_keyboard_mode_changed) tcsetattr(g_tty_fd, TCSANOW, &g_saved_mode);
  // What is still buffered is dropped: it may end inside an escape sequence.
  static const char kResetColors[] = "\x1b[0m";
  static const char kShowCursor[] = "\x1b[?25h";
  if (g_screen.ColorsSent()) WriteAll(1, kResetColors, sizeof kResetColors - 1);
  if (!g_terminal) return;
  if (g_cursor_hidden) WriteAll(1, kShowCursor, sizeof kShowCursor - 1);
}

void ResumeTerminalFromSignal() {
  g_suspended = 0;
  // Continued in the background (bg), the run leaves the terminal to the
  // shell; reading the key stops it again until it is back in front.
  bool in_front = tcgetpgrp(g_tty_fd) == getpgrp();
  if (g_keyboard_mode_changed && in_front) tcsetattr(g_tty_fd, TCSANOW, &g_key_mode);
  static const char kHideCursor[] = "\x1b[?25l";
  if (g_screen.ColorsSent()) {
    const char* sgr = g_screen.SentColorsForSignal();
    std::size_t length = 0;
    while (sgr[length] != '\0') ++length;
    WriteAll(1, sgr, length);
  }
  if (!g_terminal) return;
  if (g_cursor_hidden) WriteAll(1, kHideCursor, sizeof kHideCursor - 1);
}

bool TerminalSuspended() {
  return g_suspended != 0;
}
