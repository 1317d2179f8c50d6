// OutputChannel: a buffered, checked byte stream to one destination.
//
// A screen channel (standard output) renders code page 437 bytes from 0x7F
// to 0xFF as their glyphs in UTF-8 and ends lines with LF; it also carries
// the colour state of the terminal, sent lazily in front of the next visible
// text. A file channel (listing file, printer, reports) receives the raw
// bytes and ends lines with CR LF.
//
// Every write, flush and close is checked: a failure ends the run with a
// run-time error naming the channel, except a screen whose reader has gone
// away, which ends the run quietly (exit code 141).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class OutputChannel {
 public:
  enum class Kind { kScreen, kFile };

  OutputChannel() = default;
  ~OutputChannel();
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Takes over fd; `name` is used in error messages.
  void Attach(int fd, Kind kind, std::string_view name);
  bool IsOpen() const { return fd_ >= 0; }
  Kind GetKind() const { return kind_; }
  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }

  // Text in code page 437.
  void Write(std::string_view text) {
    // Files take the bytes as they are: copied straight into the buffer.
    if (kind_ == Kind::kFile && text.size() <= kBufferSize - used_) {
      std::memcpy(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    WriteSlowly(text);
  }
  void WriteByte(char c) { Write(std::string_view(&c, 1)); }
  // A file name, or a text that quotes one: on a screen each control
  // character shows as "?" (ScreenFormOfName), so that a name cannot drive
  // the terminal; a file takes the name unchanged.
  void WriteName(std::string_view name);
  void WriteBlanks(std::size_t count);
  void WriteLineEnd();
  // Bytes already in the form this channel takes (for a screen, text put
  // through RenderForScreen), with the colours in force.
  void WriteRendered(std::string_view bytes);
  // Bytes that reach the destination unchanged, whatever the kind (terminal
  // control sequences).
  void WriteControl(std::string_view bytes);

  // Screen colours: `sgr` is the full escape sequence that selects them, or
  // empty for none. It is sent before the next visible text (and, once any
  // colour was sent, before the next line end), or at once by ApplyColors.
  void SetWantedColors(std::string_view sgr) {
    if (sgr == wanted_colors_) return;
    wanted_colors_ = sgr;
    colors_pending_ = wanted_colors_ != shown_colors_;
  }
  // Whether a colour sequence has ever been sent (the terminal then needs a
  // reset at exit).
  bool ColorsSent() const { return colors_sent_; }
  // The colour sequence sent last, for a signal handler that puts it back
  // after a stop: never half-written (empty before the first).
  const char* SentColorsForSignal() const { return sent_for_signal_[sent_slot_]; }
  void ForgetSentColors() {
    shown_colors_.clear();
    colors_pending_ = !wanted_colors_.empty();
  }

  void Flush();
  // Flushes without ending the run on failure (for the exit paths).
  bool TryFlush();
  // Flushes and closes; checked. The channel can be attached again.
  void Close();
  // Drops what is buffered and forgets the descriptor without touching it.
  void Abandon();

  // Set when a write to this channel failed: the exit path then does not try
  // to flush it again.
  bool Failed() const { return failed_; }

  void ApplyColors();

 private:
  void WriteSlowly(std::string_view text);
  void Put(std::string_view bytes);
  [[noreturn]] void Fail(const char* operation, int error_number);

  static constexpr std::size_t kBufferSize = 1 << 16;
  int fd_ = -1;
  Kind kind_ = Kind::kFile;
  std::string name_;
  std::size_t used_ = 0;
  bool failed_ = false;
  bool colors_sent_ = false;
  bool colors_pending_ = false;
  std::string wanted_colors_;
  std::string shown_colors_;
  // Two copies of the last colour sequence: the one not in use is filled
  // before it becomes the one in use.
  char sent_for_signal_[2][32] = {};
  volatile std::sig_atomic_t sent_slot_ = 0;
  char buffer_[kBufferSize];
};

// The screen form of code page 437 text: bytes from 0x7F on become their
// glyphs in UTF-8, at most kMaxGlyphBytes each. Writes into `out`, which
// holds room for text.size() * kMaxGlyphBytes bytes; returns the length.
constexpr std::size_t kMaxGlyphBytes = 3;
std::size_t RenderForScreen(std::string_view text, char* out);
// The screen form of one byte from 0x7F on.
std::string_view ScreenGlyph(unsigned char byte);

// The number of bytes of the control character that starts `text`, 0 when
// it starts with none: bytes below 32, and 127. The one test of what a name
// may not show on a screen.
std::size_t ControlCharacterLength(std::string_view text);
// `name` with each control character replaced by "?".
std::string ScreenFormOfName(std::string_view name);

// Flushes every open channel: at every end of the run, so that nothing
// written is lost, also when the run ends early (key Q at a pause). With
// `checked`, a failure ends the run with a run-time error; without, the
// channels that cannot be written are passed over.
void FlushOpenChannels(bool checked);

// Right-justified in n columns: blanks first up to n characters; a longer
// text is written whole.
void WriteRightJustified(OutputChannel& channel, std::string_view text, std::int64_t width);
void WriteNumberRightJustified(OutputChannel& channel, std::int64_t number, std::int64_t width);
std::string DecimalText(std::int64_t number);
