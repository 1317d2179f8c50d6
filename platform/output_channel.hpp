// OutputChannel: a buffered, checked byte stream to one destination.
//
// Kolvanti's own texts (frames, rules, the title box, the usage screen) are
// code page 437 bytes; the compared text and the names are in the run's
// character set. Each kind of channel takes them in its own form:
// - a screen (standard output) renders code page 437 bytes from 0x7F to
//   0xFF as their glyphs in UTF-8 and ends lines with LF; it also carries
//   the colour state of the terminal, sent lazily in front of the next
//   visible text;
// - a file (listing file, reports in code page 437, and the printer, always)
//   receives the raw code page 437 bytes and ends lines with CR LF;
// - a Unicode file (listing file and reports in utf-8) takes the screen's
//   form without colours: glyphs in UTF-8, lines ending with LF.
//
// Every write, flush and close is checked: a failure ends the run with a
// run-time error naming the channel, except a screen whose reader has gone
// away, which ends the run quietly (exit code 141).
#pragma once

#include <cassert>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unicode.hpp"
#include "platform/write_behind.hpp"

class OutputChannel {
 public:
  enum class Kind { kScreen, kFile, kUnicodeFile };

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

  // Whether the channel takes UTF-8 (a screen or a Unicode file).
  bool TakesUnicode() const { return kind_ != Kind::kFile; }

  // Text in code page 437.
  void Write(std::string_view text) {
    // Files take the bytes as they are: copied straight into the buffer.
    if (kind_ == Kind::kFile && text.size() <= limit_ - used_) {
      std::memcpy(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    WriteSlowly(text);
  }
  void WriteByte(char c) { Write(std::string_view(&c, 1)); }
  // Text in the run's character set (compared text, names): in utf-8 a
  // channel that takes Unicode gets it as it is, a byte that starts no
  // valid sequence as its code page 437 glyph; a code page 437 file (the
  // printer) gets each character's code page 437 byte, or "?".
  void WriteText(std::string_view text);
  // A file name, or a text that quotes one: on a screen each control
  // character shows as "?" (ScreenFormOfName), so that a name cannot drive
  // the terminal; a file takes the name unchanged.
  void WriteName(std::string_view name);
  void WriteBlanks(std::size_t count);
  void WriteLineEnd();
  // The bytes that end a line on this channel, for a writer that gathers a
  // whole line before it writes it.
  std::string_view LineEnd() const { return kind_ == Kind::kFile ? "\r\n" : "\n"; }
  // Bytes already in the form this channel takes (for a screen, text put
  // through RenderForScreen), with the colours in force.
  void WriteRendered(std::string_view bytes) {
    if (kind_ == Kind::kScreen && colors_pending_) ApplyColors();
    Put(bytes);
  }
  // The same, written in place: room for up to kRoomForRendered bytes
  // after what the channel holds, the colours in force sent first, of
  // which TakeRendered then takes `size`. Spares a writer that builds many
  // lines a copy of each. The room may pass what the channel writes at a
  // time; the writes stay of that size all the same, which keeps a file's
  // writes on whole pages.
  static constexpr std::size_t kRoomForRendered = 1 << 16;
  char* RoomForRendered() {
    if (kind_ == Kind::kScreen && colors_pending_) ApplyColors();
    return buffer_ + used_;
  }
  void TakeRendered(std::size_t size) {
    assert(size <= kRoomForRendered);
    used_ += size;
    if (used_ >= limit_) FlushWhole();
  }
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

  void Flush();
  // Flushes without ending the run on failure (for the exit paths).
  bool TryFlush();
  // Flushes and gives back the disk reserved past what was written;
  // checked.
  void Finish();
  // Finishes and closes. The channel can be attached again.
  void Close();
  // Drops what is buffered and forgets the descriptor without touching it.
  void Abandon();

  // Set when a write to this channel failed: the exit path then does not try
  // to flush it again.
  bool Failed() const { return failed_; }

  void ApplyColors();

 private:
  void WriteSlowly(std::string_view text);
  void Put(std::string_view bytes) {
    if (bytes.size() <= limit_ - used_) {
      std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    PutInPieces(bytes);
  }
  void PutInPieces(std::string_view bytes);
  // Writes the first limit_ bytes held and keeps the rest.
  void FlushWhole() { SendFirst(limit_); }
  // Sends the first `count` bytes held on their way (behind, when the
  // channel writes behind) and keeps the rest.
  void SendFirst(std::size_t count);
  // Waits for the write behind in flight; checked.
  void AwaitWriteBehind();
  [[noreturn]] void Fail(const char* operation, int error_number);

  // A regular file takes the listing in large writes, which the system
  // stores for less: kFileWrite bytes a time, and kBufferSize once the file
  // has taken kLongListing bytes (the larger buffer's pages cost more than
  // its fewer writes save on a shorter listing). Anything else (a terminal,
  // a pipe, a printer) is written at most kSmallWrite bytes a time, so that
  // a reader sees the listing as it comes.
  static constexpr std::size_t kBufferSize = 1 << 20;
  static constexpr std::size_t kFileWrite = 1 << 18;
  static constexpr std::uint64_t kLongListing = std::uint64_t{64} << 20;
  static constexpr std::size_t kSmallWrite = 1 << 16;
  std::size_t limit_ = kSmallWrite;
  std::uint64_t flushed_ = 0;  // bytes written since Attach
  // A regular file on a disk has its next blocks reserved ahead of the
  // writes (growing steps, at most kLargestReserve), which spares the file
  // system the allocation of each block as it is written; Finish gives
  // back what the listing did not fill.
  static constexpr std::uint64_t kLargestReserve = std::uint64_t{64} << 20;
  void ReserveAhead(std::size_t size);
  void GiveBackReserve();
  bool reserves_ = false;
  std::uint64_t reserved_to_ = 0;  // offset the reserved blocks reach
  std::uint64_t write_offset_ = 0;  // where the next write lands, while reserving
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
  // Each buffer holds limit_ bytes and kRoomForRendered more.
  char small_[kSmallWrite + kRoomForRendered];
  std::unique_ptr<char[]> large_;  // kBufferSize bytes and the room, once a file needs them
  char* buffer_ = small_;
  // A regular file is written behind (when that pays and UseWriteBehind is
  // on): a full large_ is handed to the writing thread, and the channel
  // goes on in spare_, the two buffers trading places.
  bool writes_behind_ = false;
  std::unique_ptr<char[]> spare_;
  WriteBehind behind_;
};

// Whether regular files are written behind where that pays (see
// WriteBehind); tests and benchmarks turn it off to compare.
extern bool UseWriteBehind;

// Whether the run's character set is utf-8 (else code page 437): how
// WriteText and TextForChannel read their text. Set once at start-up.
void SetTextIsUtf8(bool utf8);
bool TextIsUtf8();

// The display columns of text in the run's character set: its bytes in code
// page 437, its characters' widths in utf-8.
std::int64_t TextColumns(std::string_view text);
// Where the character before byte `at` starts (`at` > 0).
std::size_t PreviousCharacterStart(std::string_view text, std::size_t at);
// The channel kind of the files the run writes in its character set: a
// Unicode file in utf-8, a code page 437 file otherwise.
OutputChannel::Kind TextFileKind();

// Text in the run's character set in the form a channel of `kind` takes
// (see OutputChannel::WriteText).
std::string TextForChannel(std::string_view text, OutputChannel::Kind kind);

// The screen form of code page 437 text: bytes from 0x7F on become their
// glyphs in UTF-8, at most kMaxGlyphBytes each. Writes into `out`, which
// holds room for text.size() * kMaxGlyphBytes bytes; returns the length.
constexpr std::size_t kMaxGlyphBytes = kMaxCp437Utf8Bytes;
std::size_t RenderForScreen(std::string_view text, char* out);
// The screen form of `count` copies of one code page 437 byte, into `out`
// with room for count * kMaxGlyphBytes bytes; returns the length. Rules and
// frames are long runs of one glyph, which is looked up once.
std::size_t RenderRunForScreen(unsigned char byte, std::size_t count, char* out);
// Code page 437 text that is written again and again (the rules of a
// banner, the lines of a box) kept in the form a channel takes: rendered
// again only when the text or the kind of channel changes.
class KeptRendering {
 public:
  static constexpr std::size_t kCapacity = 512;
  // `text`, at most kCapacity bytes, in the form a channel of `kind` takes.
  std::string_view For(std::string_view text, OutputChannel::Kind kind);

 private:
  char text_[kCapacity];
  std::size_t text_length_ = 0;
  OutputChannel::Kind kind_ = OutputChannel::Kind::kFile;
  char bytes_[kCapacity * kMaxGlyphBytes];
  std::size_t length_ = 0;
};

// The screen form of one byte from 0x7F on.
inline std::string_view ScreenGlyph(unsigned char byte) { return Cp437Utf8(byte); }

// The number of bytes of the control character that starts `text`, 0 when
// it starts with none: bytes below 32, and 127, and in utf-8 the code
// points U+0080 to U+009F too. The one test of what a name may not show on
// a screen.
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
// Text in the run's character set right-justified in `width` display
// columns, written with WriteText.
void WriteTextRightJustified(OutputChannel& channel, std::string_view text, std::int64_t width);

// The formatting that the channels and the listing row share.
// The decimal digits of a number, without separators; a minus sign first
// when it is negative.
class DecimalText {
 public:
  explicit DecimalText(std::int64_t number);
  std::string_view View() const {
    return std::string_view(digits_ + start_, sizeof digits_ - start_);
  }

 private:
  char digits_[24];
  std::size_t start_ = sizeof digits_;
};

// The digits of a number that mostly goes up by one from the number before
// (a line number), right-justified: counted up from the number before where
// it can be, formatted anew otherwise.
class CountedNumber {
 public:
  // Whether `number` is the number held or the one after it.
  bool Follows(std::int64_t number) const {
    return number == number_ || (number > 0 && number - 1 == number_);
  }
  // `number` right-justified in `width` columns: blanks first, a longer
  // number whole. `width` at most kWidestField.
  std::string_view Justified(std::int64_t number, std::int64_t width) {
    if (number != number_) {
      // Mostly only the last digit goes up.
      char& last = text_[sizeof text_ - 1];
      if (number > 0 && number - 1 == number_ && last != '9') {
        ++last;
        number_ = number;
      } else {
        Take(number);
      }
    }
    std::size_t length = std::max(sizeof text_ - start_, static_cast<std::size_t>(width));
    return std::string_view(text_ + sizeof text_ - length, length);
  }

  static constexpr std::int64_t kWidestField = 20;

 private:
  // Holds `number` instead: counted up from the number held when it is the
  // one after it, formatted anew otherwise.
  void Take(std::int64_t number);

  std::int64_t number_ = 0;
  // The digits end the buffer; blanks fill it in front of them, so that a
  // justified number is a view of its last bytes.
  char text_[24] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '0'};
  std::size_t start_ = sizeof text_ - 1;
};
