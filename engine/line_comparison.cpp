#include "engine/line_comparison.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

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

// The comparison form of bytes taken one by one, from `i` on, after `n`
// bytes of it are written: the step that the blocks below leave the rest to.
std::size_t NormalizeByteTail(std::string_view piece, std::size_t i, char* out, std::size_t n,
                              std::size_t room) {
  const bool blanks = IgnoreBlanks;
  const char fold = IgnoreCase ? 'a' - 'A' : 0;
  // Without branches on the bytes: each is written, and counted unless it
  // is left out.
  for (; i < piece.size() && n < room; ++i) {
    char c = piece[i];
    bool upper = static_cast<unsigned char>(c - 'A') < 26;
    out[n] = static_cast<char>(c + (upper ? fold : 0));
    n += !(blanks && IsBlankOrTab(c));
  }
  return n;
}

#ifdef __SSE2__
// A to Z of sixteen bytes in lower case.
__m128i FoldBlock(__m128i block) {
  // c - 'A' below 26 as an unsigned byte, compared as signed bytes.
  __m128i shifted = _mm_xor_si128(_mm_sub_epi8(block, _mm_set1_epi8('A')), _mm_set1_epi8(static_cast<char>(0x80)));
  __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 26)));
  return _mm_add_epi8(block, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A')));
}

// The bits of the bytes of a block that W keeps: all but blanks and tabs.
unsigned KeptBytes(__m128i block) {
  __m128i dropped = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\t')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(dropped)) & 0xFFFF;
}

// For each set of kept bytes among eight, their positions in order: the
// shuffle that packs them to the front.
struct PackTable {
  std::uint64_t shuffle[256];
  constexpr PackTable() : shuffle() {
    for (unsigned mask = 0; mask < 256; ++mask) {
      std::uint64_t control = 0x8080808080808080ULL;  // 0x80: a zero byte
      int at = 0;
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((mask >> bit & 1) == 0) continue;
        control &= ~(std::uint64_t{0xFF} << (8 * at));
        control |= std::uint64_t{bit} << (8 * at);
        ++at;
      }
      shuffle[mask] = control;
    }
  }
};
constexpr PackTable kPackTable;

// Whether the processor has the byte shuffle and the bit count that the
// packing of kept bytes takes; asked once, as the program starts.
const bool kHasByteShuffle = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}();

bool HasByteShuffle() {
  return kHasByteShuffle;
}

// Sixteen bytes a step while a whole block has room, from `i` on: `i`
// tells where the blocks stopped; returns the bytes of the form written.
// Blocks with blanks under W are taken byte by byte.
std::size_t NormalizeBlocks(std::string_view piece, std::size_t& i, char* out, std::size_t room) {
  const bool blanks = IgnoreBlanks;
  const bool fold = IgnoreCase;
  std::size_t n = 0;
  for (; i + 16 <= piece.size() && n + 16 <= room; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + i));
    if (fold) block = FoldBlock(block);
    if (!blanks || KeptBytes(block) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), block);
      n += 16;
    } else {
      n = NormalizeByteTail(piece.substr(0, i + 16), i, out, n, room);
    }
  }
  // The last bytes of a longer piece under I alone: the block that ends
  // with them, folded again where it overlaps the blocks before.
  if (!blanks && i < piece.size() && piece.size() >= 16 && piece.size() <= room) {
    std::size_t last = piece.size() - 16;
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), fold ? FoldBlock(block) : block);
    n = i = piece.size();
  }
  return n;
}

// Writes the bytes of `block` that `keep` marks to `out`, which has sixteen
// bytes of room, and returns how many there are: the kept bytes of each
// half are packed to its front by a byte shuffle and stored one after the
// other.
__attribute__((target("ssse3,popcnt"))) inline std::size_t PackKeptBytes(__m128i block, unsigned keep,
                                                                         char* out) {
  unsigned low = keep & 0xFF;
  unsigned high = keep >> 8;
  __m128i control = _mm_set_epi64x(static_cast<long long>(kPackTable.shuffle[high] + 0x0808080808080808ULL),
                                   static_cast<long long>(kPackTable.shuffle[low]));
  __m128i packed = _mm_shuffle_epi8(block, control);
  int low_count = __builtin_popcount(low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low_count), _mm_srli_si128(packed, 8));
  return static_cast<std::size_t>(low_count + __builtin_popcount(high));
}

// The same under W where the processor has a byte shuffle.
__attribute__((target("ssse3,popcnt"))) std::size_t NormalizeBlocksShuffling(std::string_view piece,
                                                                            std::size_t& i, char* out,
                                                                            std::size_t room) {
  const bool fold = IgnoreCase;
  std::size_t n = 0;
  for (; i < piece.size() && piece.size() >= 16 && n + 16 <= room; i += 16) {
    // The last bytes of the piece: the block that ends with them, less the
    // bytes that the block before took.
    std::size_t overlap = i + 16 > piece.size() ? i + 16 - piece.size() : 0;
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + i - overlap));
    if (fold) block = FoldBlock(block);
    unsigned keep = KeptBytes(block) & (0xFFFFU << overlap);
    n += PackKeptBytes(block, keep, out + n);
  }
  i = std::min(i, piece.size());
  return n;
}
#endif

// The comparison form of bytes taken one by one (no UTF-8 case folding):
// blanks and tabs left out under W, A to Z folded under I; at most `room`
// bytes are written to `out`. Returns how many were.
std::size_t NormalizeBytes(std::string_view piece, char* out, std::size_t room) {
  std::size_t i = 0;
  std::size_t n = 0;
#ifdef __SSE2__
  if (IgnoreBlanks && HasByteShuffle()) {
    n = NormalizeBlocksShuffling(piece, i, out, room);
  } else {
    n = NormalizeBlocks(piece, i, out, room);
  }
#endif
  return NormalizeByteTail(piece, i, out, n, room);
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

#ifdef __SSE2__
// The bits of the first `count` bytes of a block.
unsigned FirstBytes(std::size_t count) {
  return count >= 16 ? 0xFFFFU : (1U << count) - 1;
}

// The bits of the bytes of a block that end lines: CR and LF.
unsigned LineBreaks(__m128i block) {
  __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Where the line that starts `rest` ends, or npos when no line end lies in
// `rest`. Blocks may read up to 15 bytes past its end (the reader's buffer
// is padded so).
inline __attribute__((always_inline)) std::size_t BufferedLineEnd(std::string_view rest) {
  for (std::size_t i = 0; i < rest.size(); i += 16) {
    unsigned breaks = LineBreaks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest.data() + i)));
    if (breaks != 0) {
      std::size_t end = i + static_cast<std::size_t>(__builtin_ctz(breaks));
      return end < rest.size() ? end : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The keys of a line held in the reader's buffer, sixteen bytes a step,
// written straight into the key (kProbeKeyLength bytes of room). They give
// false for a line whose key needs decoding (a byte that is not ASCII under
// I in utf-8), with the key's bytes of no use.

// Without W: the first bytes, folded under I.
bool CopiedKey(std::string_view line, char* key, std::size_t& length) {
  static_assert(kProbeKeyLength % 16 == 0);
  const bool fold = IgnoreCase;
  const bool ascii_only = IgnoreCase && TextIsUtf8();
  std::size_t limit = std::min(line.size(), kProbeKeyLength);
  // Every block starts below the key's length, a multiple of 16.
  for (std::size_t i = 0; i < limit; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    if (ascii_only && (static_cast<unsigned>(_mm_movemask_epi8(block)) & FirstBytes(limit - i)) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key + i), fold ? FoldBlock(block) : block);
  }
  length = limit;
  return true;
}

// Under W, with I or not: the kept bytes of each block packed straight
// into the key, whole blocks first; a block that might run past the key's
// end is packed aside and the part that fits copied.
template <bool kFold, bool kAsciiOnly>
__attribute__((target("ssse3,popcnt"))) bool PackedKeyOf(std::string_view line, char* key, std::size_t& length) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 16 <= line.size() && n + 16 <= kProbeKeyLength; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    if (kAsciiOnly && _mm_movemask_epi8(block) != 0) return false;
    if (kFold) block = FoldBlock(block);
    n += PackKeptBytes(block, KeptBytes(block), key + n);
  }
  for (; i < line.size() && n < kProbeKeyLength; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    unsigned valid = FirstBytes(line.size() - i);
    if (kAsciiOnly && (static_cast<unsigned>(_mm_movemask_epi8(block)) & valid) != 0) return false;
    if (kFold) block = FoldBlock(block);
    char aside[16];
    char* out = n + 16 <= kProbeKeyLength ? key + n : aside;
    std::size_t count = PackKeptBytes(block, KeptBytes(block) & valid, out);
    if (out == aside) std::memcpy(key + n, aside, std::min(count, kProbeKeyLength - n));
    n += count;
  }
  length = std::min(n, kProbeKeyLength);
  return true;
}

bool PackedKey(std::string_view line, char* key, std::size_t& length) {
  if (!IgnoreCase) return PackedKeyOf<false, false>(line, key, length);
  if (!TextIsUtf8()) return PackedKeyOf<true, false>(line, key, length);
  return PackedKeyOf<true, true>(line, key, length);
}

// Reads the next line from the reader's buffer and makes its key there.
// False, with nothing read, when the line does not lie whole in the buffer
// with the byte after a CR, or its key needs decoding.
//
// The next line and, through `next`, where the line after it starts: the
// line lies whole in the buffer with the byte after a CR; false otherwise.
inline __attribute__((always_inline)) bool NextBufferedLine(std::string_view rest, std::string_view& line,
                                                            std::size_t& next) {
  static_assert(TextReader::kReadPadding >= 16);
  std::size_t end = BufferedLineEnd(rest);
  if (end == std::string_view::npos) return false;
  next = end + 1;
  if (rest[end] == '\r') {
    if (next == rest.size()) return false;
    if (rest[next] == '\n') ++next;
  }
  line = rest.substr(0, end);
  return true;
}

bool ReadKeyInPlace(TextReader& reader, char* key, std::size_t& length) {
  std::string_view line;
  std::size_t next = 0;
  if (!NextBufferedLine(reader.Buffered(), line, next)) return false;
  bool made = IgnoreBlanks ? PackedKey(line, key, length) : CopiedKey(line, key, length);
  if (made) reader.Consume(next);
  return made;
}

// Under W, a line of at most kProbeKeyLength bytes that needs no decoding
// is kept as it is: its key's length (the bytes W keeps) and first eight
// bytes are found without packing the rest, which waits until the line is
// first compared (MakeDeferredKey).
__attribute__((target("ssse3,popcnt"))) bool DeferKey(std::string_view line, char* text, char* head,
                                                      std::size_t& key_length) {
  const bool fold = IgnoreCase;
  const bool ascii_only = IgnoreCase && TextIsUtf8();
  // Room for a packed block after the first seven bytes; the bytes past
  // the key's length count for nothing in its signature.
  char start[32];
  std::memset(start, 0, 8);
  std::size_t n = 0;
  // Every block starts below the key's length, a multiple of 16.
  for (std::size_t i = 0; i < line.size(); i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    unsigned valid = FirstBytes(line.size() - i);
    if (ascii_only && (static_cast<unsigned>(_mm_movemask_epi8(block)) & valid) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i), block);
    unsigned keep = KeptBytes(block) & valid;
    if (n < 8) PackKeptBytes(fold ? FoldBlock(block) : block, keep, start + n);
    n += static_cast<std::size_t>(__builtin_popcount(keep));
  }
  std::memcpy(head, start, 8);
  key_length = n;
  return true;
}

// Reads the next line as ReadWindowLine does under W, when it lies whole
// in the buffer and needs no decoding, `stored` getting what ReadWindowLine
// returns; false, with nothing read, otherwise.
bool ReadWindowLineInPlace(TextReader& reader, char* text, char* head, std::size_t& key_length,
                           std::size_t& stored) {
  std::string_view line;
  std::size_t next = 0;
  if (!NextBufferedLine(reader.Buffered(), line, next)) return false;
  if (line.size() <= kProbeKeyLength) {
    if (!DeferKey(line, text, head, key_length)) return false;
    stored = line.size() | kDeferredKey;
  } else {
    if (!PackedKey(line, text, key_length)) return false;
    std::memcpy(head, text, 8);
    stored = key_length;
  }
  reader.Consume(next);
  return true;
}
#endif

}  // namespace

namespace {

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
#ifdef __SSE2__
  if (HasByteShuffle()) {
    std::size_t length = 0;
    if (ReadKeyInPlace(reader, key, length)) return length;
  }
#endif
  return ReadProbeKeyPiecewise(reader, key);
}

std::size_t ReadWindowLine(TextReader& reader, char* text, char* head, std::size_t& key_length) {
#ifdef __SSE2__
  std::size_t stored = 0;
  if (IgnoreBlanks && HasByteShuffle() && ReadWindowLineInPlace(reader, text, head, key_length, stored)) {
    return stored;
  }
#endif
  key_length = ReadProbeKey(reader, text);
  std::memcpy(head, text, 8);
  return key_length;
}

std::size_t MakeDeferredKey(char* text, std::size_t line_length) {
  std::size_t length = line_length;
#ifdef __SSE2__
  // The packing never writes past the block it has just read.
  std::string_view line(text, line_length);
  if (IgnoreCase) {
    PackedKeyOf<true, false>(line, text, length);
  } else {
    PackedKeyOf<false, false>(line, text, length);
  }
#endif
  return length;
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
