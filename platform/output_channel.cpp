#include "platform/output_channel.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/process.hpp"

namespace {

// UTF-8 forms of the code page 437 glyphs for the bytes 0x7F to 0xFF.
constexpr std::array<std::string_view, 129> kGlyphs = {
    "\xE2\x8C\x82", "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5",
    "\xC3\xA7", "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84",
    "\xC3\x85", "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB",
    "\xC3\xB9", "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7",
    "\xC6\x92", "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA",
    "\xC2\xBA", "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD", "\xC2\xBC", "\xC2\xA1", "\xC2\xAB",
    "\xC2\xBB", "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2",
    "\xE2\x95\x96", "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97", "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B",
    "\xE2\x94\x90", "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E",
    "\xE2\x95\x9F", "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC",
    "\xE2\x95\xA7", "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99", "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93",
    "\xE2\x95\xAB", "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90",
    "\xE2\x96\x80", "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5",
    "\xCF\x84", "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4", "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5",
    "\xE2\x88\xA9", "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7",
    "\xE2\x89\x88", "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0",
    "\xC2\xA0",
};

std::string_view Glyph(unsigned char byte) {
  return kGlyphs[byte - 0x7F];
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The length of the start of `text` that needs no glyph (bytes below 0x7F),
// eight bytes at a time: a byte is 0x7F or above when its high bit is set
// or its low seven bits are all ones.
std::size_t PlainPrefixLength(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (((word | ((word & ~kHighBits) + kOnes)) & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x7F) ++i;
  return i;
}

// The channels that are attached and not yet closed. Never destroyed, so
// that channels destroyed at process teardown can still leave it.
std::vector<OutputChannel*>& OpenChannels() {
  static auto* channels = new std::vector<OutputChannel*>;
  return *channels;
}

void Forget(OutputChannel* channel) {
  std::vector<OutputChannel*>& channels = OpenChannels();
  channels.erase(std::remove(channels.begin(), channels.end(), channel), channels.end());
}

}  // namespace

void FlushOpenChannels(bool checked) {
  for (OutputChannel* channel : OpenChannels()) {
    if (channel->Failed()) continue;
    if (checked) {
      channel->Flush();
    } else {
      channel->TryFlush();
    }
  }
}

OutputChannel::~OutputChannel() {
  Forget(this);
  // Channels that matter are closed or flushed by the run; a destructor at
  // process teardown must not fail the run.
  if (fd_ > 2) ::close(fd_);
}

void OutputChannel::Attach(int fd, Kind kind, std::string_view name) {
  Forget(this);
  OpenChannels().push_back(this);
  fd_ = fd;
  kind_ = kind;
  name_ = name;
  used_ = 0;
  failed_ = false;
}

void OutputChannel::Fail(const char* operation, int error_number) {
  failed_ = true;
  used_ = 0;
  if (kind_ == Kind::kScreen && error_number == EPIPE) EndQuietlyOnBrokenPipe();
  FailRun(operation, name_, error_number);
}

bool OutputChannel::TryFlush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return true;
}

void OutputChannel::Flush() {
  if (!TryFlush()) Fail("cannot write", errno);
}

void OutputChannel::Put(std::string_view bytes) {
  if (bytes.size() <= kBufferSize - used_) {
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    if (used_ == kBufferSize) Flush();
    std::size_t n = std::min(bytes.size(), kBufferSize - used_);
    std::copy_n(bytes.data(), n, buffer_ + used_);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void OutputChannel::ApplyColors() {
  if (!colors_pending_) return;
  colors_pending_ = false;
  shown_colors_ = wanted_colors_;
  if (shown_colors_.empty()) return;
  Put(shown_colors_);
  colors_sent_ = true;
  int spare = 1 - sent_slot_;
  std::size_t length = std::min(shown_colors_.size(), sizeof sent_for_signal_[spare] - 1);
  std::memcpy(sent_for_signal_[spare], shown_colors_.data(), length);
  sent_for_signal_[spare][length] = '\0';
  sent_slot_ = spare;
}

void OutputChannel::WriteSlowly(std::string_view text) {
  if (text.empty()) return;
  if (kind_ == Kind::kFile) {
    Put(text);
    return;
  }
  ApplyColors();
  while (!text.empty()) {
    std::size_t plain = PlainPrefixLength(text);
    Put(text.substr(0, plain));
    if (plain == text.size()) return;
    std::string_view glyph = Glyph(static_cast<unsigned char>(text[plain]));
    if (used_ + glyph.size() > kBufferSize) Flush();
    for (char byte : glyph) buffer_[used_++] = byte;
    text.remove_prefix(plain + 1);
  }
}

void OutputChannel::WriteName(std::string_view name) {
  if (kind_ == Kind::kFile) {
    Write(name);
    return;
  }
  Write(ScreenFormOfName(name));
}

std::size_t ControlCharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  auto byte = static_cast<unsigned char>(text[0]);
  return byte < 32 || byte == 127 ? 1 : 0;
}

std::string ScreenFormOfName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    std::size_t control = ControlCharacterLength(name);
    shown += control > 0 ? '?' : name[0];
    name.remove_prefix(control > 0 ? control : 1);
  }
  return shown;
}

void OutputChannel::WriteBlanks(std::size_t count) {
  static constexpr std::string_view kBlanks =
      "                                                                ";
  while (count > 0) {
    std::size_t n = std::min(count, kBlanks.size());
    Write(kBlanks.substr(0, n));
    count -= n;
  }
}

void OutputChannel::WriteLineEnd() {
  if (kind_ == Kind::kFile) {
    Put("\r\n");
    return;
  }
  // Once colours are in use, a line end carries the colours selected last:
  // terminals fill a new line with the current background.
  if (colors_sent_) ApplyColors();
  Put("\n");
}

void OutputChannel::WriteRendered(std::string_view bytes) {
  if (kind_ == Kind::kScreen) ApplyColors();
  Put(bytes);
}

std::string_view ScreenGlyph(unsigned char byte) {
  return Glyph(byte);
}

std::size_t RenderForScreen(std::string_view text, char* out) {
  char* start = out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x7F) {
      // Runs of box characters, as in rules, go glyph after glyph.
      std::string_view glyph = Glyph(byte);
      for (char c : glyph) *out++ = c;
      ++i;
      continue;
    }
    std::size_t plain = PlainPrefixLength(text.substr(i));
    std::memcpy(out, text.data() + i, plain);
    out += plain;
    i += plain;
  }
  return static_cast<std::size_t>(out - start);
}

void OutputChannel::WriteControl(std::string_view bytes) {
  Put(bytes);
}

void OutputChannel::Close() {
  if (fd_ < 0) return;
  Flush();
  Forget(this);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail("cannot close", errno);
}

void OutputChannel::Abandon() {
  Forget(this);
  used_ = 0;
  fd_ = -1;
}

std::string DecimalText(std::int64_t number) {
  return std::to_string(number);
}

namespace {

// The blanks in front of a text of `length` right-justified in `width`.
void WriteJustifyingBlanks(OutputChannel& channel, std::size_t length, std::int64_t width) {
  if (static_cast<std::int64_t>(length) < width) {
    channel.WriteBlanks(static_cast<std::size_t>(width - static_cast<std::int64_t>(length)));
  }
}

}  // namespace

void WriteRightJustified(OutputChannel& channel, std::string_view text, std::int64_t width) {
  // Short fields, the listing's usual case, go out in one write.
  char field[128];
  auto length = static_cast<std::int64_t>(text.size());
  if (width <= static_cast<std::int64_t>(sizeof field) && length <= width) {
    std::size_t blanks = static_cast<std::size_t>(width - length);
    std::memset(field, ' ', blanks);
    std::memcpy(field + blanks, text.data(), text.size());
    channel.Write(std::string_view(field, static_cast<std::size_t>(width)));
    return;
  }
  WriteJustifyingBlanks(channel, text.size(), width);
  channel.Write(text);
}

void WriteNumberRightJustified(OutputChannel& channel, std::int64_t number, std::int64_t width) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* start = end;
  // Digits from the right; the listing's numbers are never negative, but a
  // negative one is written whole too.
  std::uint64_t magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) *--start = '-';
  WriteRightJustified(channel, std::string_view(start, static_cast<std::size_t>(end - start)), width);
}
