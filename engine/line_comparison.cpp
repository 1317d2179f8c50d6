#include "engine/line_comparison.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "platform/process.hpp"
#include "platform/unicode.hpp"

namespace {

constexpr std::size_t kBlock = 1 << 16;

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

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes a UTF-8 sequence with this lead byte takes, or 1.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// The comparison form of bytes taken one by one (no UTF-8 case folding):
// blanks and tabs left out under W, A to Z folded under I; at most `room`
// bytes are written to `out`. Returns how many were.
std::size_t NormalizeBytes(std::string_view piece, char* out, std::size_t room) {
  const bool blanks = IgnoreBlanks;
  const char fold = IgnoreCase ? 'a' - 'A' : 0;
  std::size_t n = 0;
  // Without branches on the bytes: each is written, and counted unless it
  // is left out.
  for (std::size_t i = 0; i < piece.size() && n < room; ++i) {
    char c = piece[i];
    bool upper = static_cast<unsigned char>(c - 'A') < 26;
    out[n] = static_cast<char>(c + (upper ? fold : 0));
    n += !(blanks && IsBlankOrTab(c));
  }
  return n;
}

// Turns the raw bytes of a line, piece by piece, into its comparison form:
// with W no blanks or tabs, with I letters in lower case. A UTF-8 sequence
// split between two pieces waits for the rest.
class Normalizer {
 public:
  void Add(std::string_view piece, std::string& out) {
    if (!IgnoreCase || !TextIsUtf8()) {
      std::size_t start = out.size();
      out.resize(start + piece.size());
      out.resize(start + NormalizeBytes(piece, out.data() + start, piece.size()));
      return;
    }
    std::string joined;
    if (pending_length_ > 0) {
      joined.assign(pending_, pending_length_);
      joined.append(piece);
      piece = joined;
      pending_length_ = 0;
    }
    for (std::size_t at = 0; at < piece.size();) {
      char c = piece[at];
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        if (!(IgnoreBlanks && IsBlankOrTab(c))) out += FoldAscii(c);
        ++at;
        continue;
      }
      std::size_t wanted = SequenceLength(byte);
      if (at + wanted > piece.size() && Continues(piece.substr(at))) {
        pending_length_ = piece.size() - at;
        std::memcpy(pending_, piece.data() + at, pending_length_);
        return;
      }
      Utf8Char ch = DecodeUtf8(piece, at);
      if (ch.valid) {
        AppendUtf8(out, LowerCodePoint(ch.code_point));
      } else {
        out += c;
      }
      at += ch.length;
    }
  }
  // The end of the line: a sequence still waiting is invalid bytes.
  void Finish(std::string& out) {
    out.append(pending_, pending_length_);
    pending_length_ = 0;
  }

 private:
  // Whether every byte after the lead is a continuation byte.
  static bool Continues(std::string_view start) {
    for (std::size_t i = 1; i < start.size(); ++i) {
      if ((static_cast<unsigned char>(start[i]) & 0xC0) != 0x80) return false;
    }
    return true;
  }

  char pending_[kMaxUtf8Bytes];
  std::size_t pending_length_ = 0;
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

bool SameWithOptions(const LineText& a, const InputFile& source_a, const LineText& b,
                     const InputFile& source_b) {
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

std::size_t ReadProbeKey(TextReader& reader, char* key) {
  if (!IgnoreBlanks && !IgnoreCase) return reader.ReadLine(key, kProbeKeyLength);
  if (!IgnoreCase || !TextIsUtf8()) {
    // Byte by byte, and only until the key is full.
    std::size_t length = 0;
    reader.ScanLine([&](const char* begin, std::size_t size) {
      length += NormalizeBytes(std::string_view(begin, size), key + length, kProbeKeyLength - length);
    });
    return length;
  }
  // UTF-8 with I: ASCII folds as in code page 437, so the key is taken
  // byte by byte up to the first byte that is not ASCII, and decoded from
  // there on.
  static std::string form;
  form.clear();
  Normalizer normalizer;
  std::size_t length = 0;
  bool decoding = false;
  reader.ScanLine([&](const char* begin, std::size_t size) {
    std::string_view piece(begin, size);
    if (!decoding) {
      std::size_t ascii = AsciiPrefixLength(piece);
      length += NormalizeBytes(piece.substr(0, ascii), key + length, kProbeKeyLength - length);
      if (ascii == piece.size() || length == kProbeKeyLength) return;
      decoding = true;
      form.assign(key, length);
      piece.remove_prefix(ascii);
    }
    if (form.size() < kProbeKeyLength) normalizer.Add(piece, form);
  });
  if (!decoding) return length;
  normalizer.Finish(form);
  length = std::min(form.size(), kProbeKeyLength);
  std::memcpy(key, form.data(), length);
  return length;
}

std::string ProbeKeyOf(const LineText& line, const InputFile& source) {
  if (!IgnoreBlanks && !IgnoreCase) return std::string(line.kept.substr(0, kProbeKeyLength));
  char* buffer = ReadBackBuffer(0);
  NormalizedStream stream(line, source);
  return std::string(stream.Peek(kProbeKeyLength, buffer).substr(0, kProbeKeyLength));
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

std::size_t KeptLength(std::string_view first_bytes, std::uint64_t whole_length) {
  std::size_t size = first_bytes.size();
  if (!TextIsUtf8() || whole_length <= size || size == 0) return size;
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
