#include "platform/output_channel.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/process.hpp"
#include "platform/unicode.hpp"

namespace {

bool g_text_is_utf8 = false;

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

// The channels that are attached and not yet closed: the screen, the
// listing file or printer, the two reports and the JSON record, and the
// tests' own. A fixed table that needs no allocation and no initialisation
// at run time, since a failed allocation flushes them on its way out.
struct ChannelTable {
  static constexpr std::size_t kCapacity = 32;
  OutputChannel* channels[kCapacity];
  std::size_t count;
};
ChannelTable g_open_channels;

void Forget(OutputChannel* channel) {
  ChannelTable& table = g_open_channels;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.channels[i] != channel) table.channels[kept++] = table.channels[i];
  }
  table.count = kept;
}

void Remember(OutputChannel* channel) {
  ChannelTable& table = g_open_channels;
  if (table.count < ChannelTable::kCapacity) table.channels[table.count++] = channel;
}

}  // namespace

void FlushOpenChannels(bool checked) {
  for (std::size_t i = 0; i < g_open_channels.count; ++i) {
    OutputChannel* channel = g_open_channels.channels[i];
    if (channel->Failed()) continue;
    if (checked) {
      channel->Finish();
    } else {
      channel->TryFlush();
    }
  }
}

bool UseWriteBehind = true;

OutputChannel::~OutputChannel() {
  // The buffers outlive the write in flight.
  behind_.Wait();
  Forget(this);
  // Channels that matter are closed or flushed by the run; a destructor at
  // process teardown must not fail the run.
  if (fd_ > 2) ::close(fd_);
}

void OutputChannel::Attach(int fd, Kind kind, std::string_view name) {
  behind_.Wait();
  Forget(this);
  Remember(this);
  fd_ = fd;
  kind_ = kind;
  name_ = name;
  used_ = 0;
  flushed_ = 0;
  failed_ = false;
  reserved_to_ = 0;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    if (!large_) large_.reset(new char[kBufferSize + kRoomForRendered]);
    buffer_ = large_.get();
    limit_ = kFileWrite;
    writes_behind_ = UseWriteBehind && WriteBehind::Pays();
    // A file system in memory gains nothing: its reserved pages would be
    // cleared before the listing overwrites them. A file opened to append
    // to may have other writers, whose text the trim at the end could cut.
    struct statfs system;
    int flags = ::fcntl(fd, F_GETFL);
    reserves_ = flags >= 0 && (flags & O_APPEND) == 0 && ::fstatfs(fd, &system) == 0 &&
                system.f_type != TMPFS_MAGIC && system.f_type != RAMFS_MAGIC;
    // Where the writes go is followed from here on, not asked before each.
    off_t at = reserves_ ? ::lseek(fd, 0, SEEK_CUR) : -1;
    reserves_ = at >= 0;
    write_offset_ = at >= 0 ? static_cast<std::uint64_t>(at) : 0;
  } else {
    buffer_ = small_;
    limit_ = kSmallWrite;
    reserves_ = false;
    writes_behind_ = false;
  }
}

void OutputChannel::ReserveAhead(std::size_t size) {
  std::uint64_t offset = write_offset_;
  if (offset + size <= reserved_to_) return;
  // As much again as is written, so that a short listing reserves little.
  std::uint64_t step = std::clamp<std::uint64_t>(offset, kBufferSize, kLargestReserve);
  // Only a help: a file system that cannot reserve is written as it is.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(step)) != 0) {
    reserves_ = false;
    return;
  }
  reserved_to_ = offset + step;
}

void OutputChannel::GiveBackReserve() {
  if (reserved_to_ == 0) return;
  std::uint64_t reserved_to = reserved_to_;
  reserved_to_ = 0;
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  struct stat status;
  // Only blocks past the end the run wrote, and only while nothing else
  // has written the file further: they hold no text.
  if (at < 0 || ::fstat(fd_, &status) != 0 || status.st_size != at) return;
  if (reserved_to <= static_cast<std::uint64_t>(at)) return;
  // Cutting the file at its own size frees the blocks past its end.
  while (::ftruncate(fd_, at) != 0 && errno == EINTR) {
  }
}

void OutputChannel::Fail(const char* operation, int error_number) {
  failed_ = true;
  used_ = 0;
  if (kind_ == Kind::kScreen && error_number == EPIPE) EndQuietlyOnBrokenPipe();
  FailRun(operation, name_, error_number);
}

bool OutputChannel::TryFlush() {
  if (int error = behind_.Wait(); error != 0) {
    errno = error;
    return false;
  }
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  flushed_ += used_;
  write_offset_ += used_;
  used_ = 0;
  return true;
}

void OutputChannel::Flush() {
  AwaitWriteBehind();
  if (reserves_ && used_ > 0) ReserveAhead(used_);
  if (!TryFlush()) Fail("cannot write", errno);
  if (limit_ == kFileWrite && flushed_ >= kLongListing) limit_ = kBufferSize;
}

void OutputChannel::AwaitWriteBehind() {
  if (int error = behind_.Wait(); error != 0) Fail("cannot write", error);
}

void OutputChannel::Finish() {
  Flush();
  GiveBackReserve();
}

void OutputChannel::SendFirst(std::size_t count) {
  std::size_t rest = used_ - count;
  if (!writes_behind_) {
    used_ = count;
    Flush();
    std::memmove(buffer_, buffer_ + count, rest);
    used_ = rest;
    return;
  }
  // Allocated before the write starts: a failed allocation flushes the
  // channel on its way out, which must not write these bytes twice.
  if (!spare_) spare_.reset(new char[kBufferSize + kRoomForRendered]);
  // The spare buffer is free once the write from it is done.
  AwaitWriteBehind();
  if (reserves_) ReserveAhead(count);
  behind_.Start(fd_, buffer_, count);
  flushed_ += count;
  write_offset_ += count;
  std::memcpy(spare_.get(), buffer_ + count, rest);
  std::swap(large_, spare_);
  buffer_ = large_.get();
  used_ = rest;
  if (limit_ == kFileWrite && flushed_ >= kLongListing) limit_ = kBufferSize;
}

void OutputChannel::PutInPieces(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == limit_) SendFirst(used_);
    std::size_t n = std::min(bytes.size(), limit_ - used_);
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

void SetTextIsUtf8(bool utf8) {
  g_text_is_utf8 = utf8;
}

bool TextIsUtf8() {
  return g_text_is_utf8;
}

std::int64_t TextColumns(std::string_view text) {
  if (!g_text_is_utf8) return static_cast<std::int64_t>(text.size());
  return static_cast<std::int64_t>(DisplayWidth(text));
}

std::size_t PreviousCharacterStart(std::string_view text, std::size_t at) {
  if (!g_text_is_utf8) return at - 1;
  // A character is at most four bytes: decode from each start that could
  // end exactly at `at`.
  for (std::size_t back = 2; back <= kMaxUtf8Bytes && back <= at; ++back) {
    Utf8Char c = DecodeUtf8(text, at - back);
    if (c.valid && c.length == back) return at - back;
  }
  return at - 1;
}

OutputChannel::Kind TextFileKind() {
  return g_text_is_utf8 ? OutputChannel::Kind::kUnicodeFile : OutputChannel::Kind::kFile;
}

std::string TextForChannel(std::string_view text, OutputChannel::Kind kind) {
  if (kind == OutputChannel::Kind::kFile) return Utf8ToCp437(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t valid = text.size();
    for (std::size_t at = 0; at < text.size();) {
      Utf8Char c = DecodeUtf8(text, at);
      if (!c.valid) {
        valid = at;
        break;
      }
      at += c.length;
    }
    out.append(text.substr(0, valid));
    if (valid == text.size()) break;
    out.append(Cp437Utf8(static_cast<unsigned char>(text[valid])));
    text.remove_prefix(valid + 1);
  }
  return out;
}

void OutputChannel::WriteText(std::string_view text) {
  if (!g_text_is_utf8) {
    Write(text);
    return;
  }
  // Valid UTF-8 that is ASCII goes out as it is on every channel.
  if (AsciiPrefixLength(text) == text.size()) {
    Write(text);
    return;
  }
  std::string form = TextForChannel(text, kind_);
  if (kind_ == Kind::kFile) {
    Put(form);
  } else {
    WriteRendered(form);
  }
}

void OutputChannel::WriteSlowly(std::string_view text) {
  if (text.empty()) return;
  if (kind_ == Kind::kFile) {
    Put(text);
    return;
  }
  ApplyColors();
  // Rendered straight into the buffer, in pieces that fit what is left of
  // it however they expand.
  while (!text.empty()) {
    std::size_t room = (limit_ - used_) / kMaxGlyphBytes;
    if (room == 0) {
      SendFirst(used_);
      continue;
    }
    std::string_view piece = text.substr(0, room);
    used_ += RenderForScreen(piece, buffer_ + used_);
    text.remove_prefix(piece.size());
  }
}

void OutputChannel::WriteName(std::string_view name) {
  if (kind_ != Kind::kScreen) {
    WriteText(name);
    return;
  }
  WriteText(ScreenFormOfName(name));
}

std::size_t ControlCharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 32 || byte == 127) return 1;
  if (g_text_is_utf8 && byte == 0xC2 && text.size() > 1) {
    auto next = static_cast<unsigned char>(text[1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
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
  if (count == 0) return;
  if (kind_ != Kind::kFile) ApplyColors();
  while (count > 0) {
    if (used_ == limit_) SendFirst(used_);
    std::size_t n = std::min(count, limit_ - used_);
    std::memset(buffer_ + used_, ' ', n);
    used_ += n;
    count -= n;
  }
}

void OutputChannel::WriteLineEnd() {
  if (kind_ != Kind::kScreen) {
    Put(LineEnd());
    return;
  }
  // Once colours are in use, a line end carries the colours selected last:
  // terminals fill a new line with the current background.
  if (colors_sent_) ApplyColors();
  Put("\n");
}

std::size_t RenderRunForScreen(unsigned char byte, std::size_t count, char* out) {
  if (byte < 0x7F) {
    std::memset(out, byte, count);
    return count;
  }
  char glyph[4] = {};
  std::size_t length = PutCp437Utf8(byte, glyph);
  std::size_t total = length * count;
  // Four bytes a store at the glyph's stride, each store one instruction;
  // the last glyph is copied at its own length, so that nothing is written
  // past the run.
  std::size_t at = 0;
  for (; at + sizeof glyph <= total; at += length) std::memcpy(out + at, glyph, sizeof glyph);
  std::memcpy(out + at, glyph, total - at);
  return total;
}

std::size_t RenderForScreen(std::string_view text, char* out) {
  char* start = out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x7F) {
      std::size_t run = 1;
      while (i + run < text.size() && text[i + run] == text[i]) ++run;
      out += RenderRunForScreen(byte, run, out);
      i += run;
      continue;
    }
    std::size_t plain = PlainPrefixLength(text.substr(i));
    std::memcpy(out, text.data() + i, plain);
    out += plain;
    i += plain;
  }
  return static_cast<std::size_t>(out - start);
}

std::string_view KeptRendering::For(std::string_view text, OutputChannel::Kind kind) {
  text = text.substr(0, kCapacity);
  if (text != std::string_view(text_, text_length_) || kind != kind_) {
    std::memcpy(text_, text.data(), text.size());
    text_length_ = text.size();
    kind_ = kind;
    if (kind == OutputChannel::Kind::kFile) {
      std::memcpy(bytes_, text.data(), text.size());
      length_ = text.size();
    } else {
      length_ = RenderForScreen(text, bytes_);
    }
  }
  return std::string_view(bytes_, length_);
}

void OutputChannel::WriteControl(std::string_view bytes) {
  Put(bytes);
}

void OutputChannel::Close() {
  if (fd_ < 0) return;
  Finish();
  Forget(this);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail("cannot close", errno);
}

void OutputChannel::Abandon() {
  behind_.Wait();
  Forget(this);
  used_ = 0;
  fd_ = -1;
}

DecimalText::DecimalText(std::int64_t number) {
  // Digits from the right; the magnitude of the most negative number too.
  std::uint64_t magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  do {
    digits_[--start_] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) digits_[--start_] = '-';
}

void CountedNumber::Take(std::int64_t number) {
  if (number > 0 && number - 1 == number_) {
    // The nines at the end become zeros and the digit before them goes up;
    // all nines take a 1 in front.
    std::size_t at = sizeof text_;
    while (at > start_ && text_[at - 1] == '9') text_[--at] = '0';
    if (at > start_) {
      ++text_[at - 1];
    } else {
      text_[--start_] = '1';
    }
  } else {
    DecimalText decimal(number);
    std::string_view digits = decimal.View();
    std::memset(text_, ' ', sizeof text_);
    start_ = sizeof text_ - digits.size();
    std::memcpy(text_ + start_, digits.data(), digits.size());
  }
  number_ = number;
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

void WriteTextRightJustified(OutputChannel& channel, std::string_view text, std::int64_t width) {
  std::int64_t columns = TextColumns(text);
  if (columns < width) channel.WriteBlanks(static_cast<std::size_t>(width - columns));
  channel.WriteText(text);
}

void WriteNumberRightJustified(OutputChannel& channel, std::int64_t number, std::int64_t width) {
  WriteRightJustified(channel, DecimalText(number).View(), width);
}
