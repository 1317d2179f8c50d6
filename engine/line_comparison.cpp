#include "engine/line_comparison.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/compared_form.hpp"
#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "platform/process.hpp"
#include "platform/unicode.hpp"

namespace {

constexpr std::size_t kBlock = 1 << 16;
// The most bytes a line's kept text holds.
constexpr std::size_t kMaxKeptBytes = 255;

// Two blocks for reading back the rest of long lines, taken when first
// needed: most runs never need them.
char* ReadBackBuffer(int which) {
  static std::unique_ptr<char[]> buffers[2];
  if (!buffers[which]) buffers[which].reset(new char[kBlock]);
  return buffers[which].get();
}

// The raw bytes of a line in pieces: its kept text, then the rest read back
// from its input by position.
class LineSource {
 public:
  // With `from_kept` false the pieces start after the kept text.
  LineSource(const LineText& line, const InputFile& source, bool from_kept = true)
      : line_(line), source_(source), kept_given_(!from_kept), done_(line.kept.size()) {}

  // The next piece, empty at the end of the line.
  std::string_view Next(char* buffer) {
    if (!kept_given_) {
      kept_given_ = true;
      if (!line_.kept.empty()) return line_.kept;
    }
    if (done_ >= line_.length) return {};
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(line_.length - done_, kBlock));
    for (;;) {
      ssize_t n = ::pread(source_.fd, buffer, wanted, static_cast<off_t>(line_.start + done_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailRun("cannot read", "an input", errno);
      // An input that shrank during the run: its line ends here.
      if (n == 0) {
        done_ = line_.length;
        return {};
      }
      done_ += static_cast<std::uint64_t>(n);
      return std::string_view(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  const LineText& line_;
  const InputFile& source_;
  bool kept_given_;
  std::uint64_t done_;
};

// The comparison form of a line in pieces.
class NormalizedStream {
 public:
  NormalizedStream(const LineText& line, const InputFile& source) : source_(line, source) {}

  // Makes at least `wanted` bytes available, or all that are left.
  std::string_view Peek(std::size_t wanted, char* buffer) {
    while (text_.size() - pos_ < wanted && !ended_) {
      if (pos_ > 0) {
        text_.erase(0, pos_);
        pos_ = 0;
      }
      std::string_view piece = source_.Next(buffer);
      if (piece.empty()) {
        normalizer_.Finish(text_);
        ended_ = true;
      } else {
        normalizer_.Add(piece, text_);
      }
    }
    return std::string_view(text_).substr(pos_);
  }
  void Pass(std::size_t n) { pos_ += n; }

 private:
  LineSource source_;
  Normalizer normalizer_;
  std::string text_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

bool SameByteForByte(const LineText& a, const InputFile& source_a, const LineText& b,
                     const InputFile& source_b) {
  if (a.length != b.length || a.kept != b.kept) return false;
  if (a.length <= a.kept.size()) return true;
  char* buffer_a = ReadBackBuffer(0);
  char* buffer_b = ReadBackBuffer(1);
  LineSource rest_a(a, source_a, false), rest_b(b, source_b, false);
  // Both rests are read in pieces of the same size from the same point.
  for (;;) {
    std::string_view piece_a = rest_a.Next(buffer_a);
    std::string_view piece_b = rest_b.Next(buffer_b);
    if (piece_a != piece_b) return false;
    if (piece_a.empty()) return true;
  }
}

// Whether a line is held whole in its kept text, in bytes that the
// byte-by-byte form compares as the full form does.
bool HeldWholeInBytes(const LineText& line) {
  if (line.length > line.kept.size() || line.kept.size() > kMaxKeptBytes) return false;
  return !IgnoreCase || !TextIsUtf8() || AsciiPrefixLength(line.kept) == line.kept.size();
}

bool SameWithOptions(const LineText& a, const InputFile& source_a, const LineText& b,
                     const InputFile& source_b) {
  // Lines byte for byte the same are the same under any option; most pairs
  // are short lines, compared in place without reading anything back.
  if (a.length == b.length && a.kept == b.kept && a.length <= a.kept.size()) return true;
  if (HeldWholeInBytes(a) && HeldWholeInBytes(b)) {
    char form_a[kMaxKeptBytes];
    char form_b[kMaxKeptBytes];
    std::size_t length_a = NormalizeBytes(a.kept, form_a, sizeof form_a);
    std::size_t length_b = NormalizeBytes(b.kept, form_b, sizeof form_b);
    return std::string_view(form_a, length_a) == std::string_view(form_b, length_b);
  }
  char* buffer_a = ReadBackBuffer(0);
  char* buffer_b = ReadBackBuffer(1);
  NormalizedStream stream_a(a, source_a), stream_b(b, source_b);
  for (;;) {
    std::string_view text_a = stream_a.Peek(kBlock, buffer_a);
    std::string_view text_b = stream_b.Peek(kBlock, buffer_b);
    std::size_t n = std::min(text_a.size(), text_b.size());
    if (text_a.substr(0, n) != text_b.substr(0, n)) return false;
    if (n == 0) return text_a.empty() && text_b.empty();
    stream_a.Pass(n);
    stream_b.Pass(n);
  }
}

}  // namespace

bool SameLines(const LineText& a, const InputFile& source_a, const LineText& b,
               const InputFile& source_b) {
  if (!IgnoreBlanks && !IgnoreCase) return SameByteForByte(a, source_a, b, source_b);
  return SameWithOptions(a, source_a, b, source_b);
}

bool SameTexts(std::string_view a, std::string_view b) {
  if (!IgnoreBlanks && !IgnoreCase) return a == b;
  std::string form_a, form_b;
  Normalizer normalizer_a, normalizer_b;
  normalizer_a.Add(a, form_a);
  normalizer_a.Finish(form_a);
  normalizer_b.Add(b, form_b);
  normalizer_b.Finish(form_b);
  return form_a == form_b;
}

namespace {

// Builds the probe key of a line from its bytes, given piece by piece, and
// takes no more of them than the key needs.
class KeyBuilder {
 public:
  explicit KeyBuilder(char* key) : key_(key), form_(DecodedForm()) { form_.clear(); }

  void Add(std::string_view piece) {
    if (!decoding_) {
      // Under I in utf-8, ASCII folds as in code page 437: the key is taken
      // byte by byte up to the first byte that is not ASCII, and decoded
      // from there on. Without W a key takes no more bytes than it has
      // room for.
      std::size_t bytes = piece.size();
      if (IgnoreCase && TextIsUtf8()) {
        bytes = AsciiPrefixLength(IgnoreBlanks ? piece : piece.substr(0, kProbeKeyLength - length_));
      }
      length_ += NormalizeBytes(piece.substr(0, bytes), key_ + length_, kProbeKeyLength - length_);
      if (bytes == piece.size() || length_ == kProbeKeyLength) return;
      decoding_ = true;
      form_.assign(key_, length_);
      piece.remove_prefix(bytes);
    }
    // A few bytes at a time, so that a long line is decoded only as far as
    // its key needs.
    while (!piece.empty() && form_.size() < kProbeKeyLength) {
      std::string_view part = piece.substr(0, 64);
      normalizer_.Add(part, form_);
      piece.remove_prefix(part.size());
    }
  }

  // The key's length, once every piece is given.
  std::size_t Finish() {
    if (!decoding_) return length_;
    normalizer_.Finish(form_);
    length_ = std::min(form_.size(), kProbeKeyLength);
    std::memcpy(key_, form_.data(), length_);
    return length_;
  }

 private:
  // The decoded form, kept from one key to the next so that keys allocate
  // nothing once it has grown.
  static std::string& DecodedForm() {
    static std::string form;
    return form;
  }

  char* key_;
  std::string& form_;
  std::size_t length_ = 0;
  bool decoding_ = false;
  Normalizer normalizer_;
};

// Reads the next line from the reader's buffer and makes its key there.
// False, with nothing read, when the line does not lie whole in the buffer
// or its key cannot be made so.
bool ReadKeyInPlace(TextReader& reader, char* key, std::size_t& length) {
  std::string_view line;
  std::size_t next = 0;
  if (!reader.PeekBufferedLine(line, next)) return false;
  bool made = IgnoreBlanks ? PackedKey(line, key, length) : CopiedKey(line, key, length);
  if (made) reader.Consume(next);
  return made;
}

// The key of a line the one pass over the buffer cannot make: one that
// runs past the buffer, or under I in utf-8 one that needs decoding.
__attribute__((noinline)) std::size_t ReadProbeKeyPiecewise(TextReader& reader, char* key) {
  if (!IgnoreBlanks && !IgnoreCase) return reader.ReadLine(key, kProbeKeyLength);
  KeyBuilder builder(key);
  std::string_view line;
  if (reader.ReadBufferedLine(line)) {
    builder.Add(line);
  } else {
    reader.ScanLine([&](const char* begin, std::size_t size) { builder.Add(std::string_view(begin, size)); });
  }
  return builder.Finish();
}

}  // namespace

std::size_t ReadProbeKey(TextReader& reader, char* key) {
  std::size_t length = 0;
  if (ReadKeyInPlace(reader, key, length)) return length;
  return ReadProbeKeyPiecewise(reader, key);
}

// Keys are made in place from a reader's buffer, whole blocks of them.
static_assert(TextReader::kReadPadding >= kProbeKeyLength);

bool KeysAreFirstBytes() {
  return !IgnoreBlanks && !IgnoreCase;
}

bool KeysAreFoldedFirstBytes() {
#ifdef __SSE2__
  return !IgnoreBlanks && IgnoreCase;
#else
  return false;
#endif
}

bool WindowLineOf(std::string_view line, char* text, char* head, std::size_t& key_length,
                  std::size_t& stored) {
  if (KeysAreFirstBytes()) {
    key_length = stored = CopyWindowLine(line, text);
  } else if (!IgnoreBlanks) {
    if (!CopiedKey(line, text, key_length)) return false;
    stored = key_length;
  } else if (line.size() <= kProbeKeyLength) {
    if (!DeferKey(line, text, head, key_length)) return false;
    stored = line.size() | kDeferredKey;
    return true;
  } else {
    if (!PackedKey(line, text, key_length)) return false;
    stored = key_length;
  }
  std::memcpy(head, text, 8);
  return true;
}

std::size_t ReadWindowLine(TextReader& reader, char* text, char* head, std::size_t& key_length) {
  std::string_view line;
  std::size_t next = 0;
  std::size_t stored = 0;
  if (reader.PeekBufferedLine(line, next) && WindowLineOf(line, text, head, key_length, stored)) {
    reader.Consume(next);
    return stored;
  }
  key_length = ReadProbeKey(reader, text);
  std::memcpy(head, text, 8);
  return key_length;
}

std::size_t MakeDeferredKey(char* text, std::size_t line_length) {
  return IgnoreBlanks ? PackKeyInPlace(text, line_length) : FoldKeyInPlace(text, line_length);
}

ProbeKey ProbeKeyOf(const LineText& line, const InputFile& source) {
  ProbeKey key;
  if (!IgnoreBlanks && !IgnoreCase) {
    key = line.kept.substr(0, kProbeKeyLength);
    return key;
  }
  if (HeldWholeInBytes(line)) {
    key.SetLength(NormalizeBytes(line.kept, key.Data(), kProbeKeyLength));
    return key;
  }
  char* buffer = ReadBackBuffer(0);
  NormalizedStream stream(line, source);
  key = stream.Peek(kProbeKeyLength, buffer).substr(0, kProbeKeyLength);
  return key;
}

std::string WholeLine(const LineText& line, const InputFile& source) {
  std::string whole;
  char* buffer = ReadBackBuffer(0);
  LineSource pieces(line, source);
  for (std::string_view piece = pieces.Next(buffer); !piece.empty(); piece = pieces.Next(buffer)) {
    whole.append(piece);
  }
  return whole;
}

std::size_t CutKeptLength(std::string_view first_bytes) {
  std::size_t size = first_bytes.size();
  if (!TextIsUtf8() || size == 0) return size;
  // The lead byte of the last character, at most three bytes back.
  std::size_t lead = size;
  while (lead > 0 && size - lead < kMaxUtf8Bytes &&
         (static_cast<unsigned char>(first_bytes[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  if (lead == 0) return size;
  --lead;
  auto byte = static_cast<unsigned char>(first_bytes[lead]);
  return lead + SequenceLength(byte) > size && byte >= 0xC2 ? lead : size;
}
