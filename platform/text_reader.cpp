#include "platform/text_reader.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/process.hpp"

bool UseWideMasks = true;

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
bool HasWideMasks() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  return has && UseWideMasks;
}

// The CRs and LFs of the 64 bytes at p, or of the first `size` of them.
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t LineBreaksOf(const char* p) {
  __m512i block = _mm512_loadu_si512(p);
  return _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('\n'));
}

__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t LineBreaksOf(const char* p, std::size_t size) {
  __mmask64 kept = (__mmask64{1} << size) - 1;
  __m512i block = _mm512_maskz_loadu_epi8(kept, p);
  return _mm512_mask_cmpeq_epi8_mask(kept, block, _mm512_set1_epi8('\r')) |
         _mm512_mask_cmpeq_epi8_mask(kept, block, _mm512_set1_epi8('\n'));
}

// FindLineBreak and FindLastLineBreak 64 bytes a step, on processors that
// have AVX-512: a text line is mostly found in one step.
__attribute__((target("avx512f,avx512bw,bmi"))) const char* FindLineBreakAvx512(const char* p, const char* end) {
  for (; end - p >= 64; p += 64) {
    std::uint64_t breaks = LineBreaksOf(p);
    if (breaks != 0) return p + std::countr_zero(breaks);
  }
  if (p == end) return end;
  std::uint64_t breaks = LineBreaksOf(p, static_cast<std::size_t>(end - p));
  return breaks != 0 ? p + std::countr_zero(breaks) : end;
}

__attribute__((target("avx512f,avx512bw"))) const char* FindLastLineBreakAvx512(const char* begin,
                                                                                       const char* p) {
  for (; p - begin >= 64; p -= 64) {
    std::uint64_t breaks = LineBreaksOf(p - 64);
    if (breaks != 0) return p - 1 - std::countl_zero(breaks);
  }
  if (p == begin) return nullptr;
  std::uint64_t breaks = LineBreaksOf(begin, static_cast<std::size_t>(p - begin));
  return breaks != 0 ? begin + 63 - std::countl_zero(breaks) : nullptr;
}

bool HasWideVectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

// The CRs and LFs of the 32 bytes at p, and of the 64, with AVX2.
__attribute__((target("avx2"))) inline std::uint32_t LineBreaksOf32(const char* p) {
  __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\r')),
                                 _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n')));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

__attribute__((target("avx2"))) inline std::uint64_t LineBreaksOfAvx2(const char* p) {
  return LineBreaksOf32(p) | std::uint64_t{LineBreaksOf32(p + 32)} << 32;
}

// Where the 32 bytes at a and at b are the same, with AVX2.
__attribute__((target("avx2"))) inline std::uint32_t SameBytesOf32(const char* a, const char* b) {
  __m256i block_a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  __m256i block_b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block_a, block_b)));
}

// The first CR or LF in [p, end) 64 bytes a step, on processors that have
// AVX2, for long lines; nullptr with p at the last fewer than 64 bytes when
// there is none before them.
__attribute__((target("avx2,bmi"))) const char* LineBreakAvx2(const char*& p, const char* end) {
  for (; end - p >= 64; p += 64) {
    std::uint64_t breaks = LineBreaksOfAvx2(p);
    if (breaks != 0) return p + std::countr_zero(breaks);
  }
  return nullptr;
}

// SameBytesBeforeLineBreak 64 bytes a step with AVX2: the bytes before the
// first stop, or before the last fewer than 64 bytes when there is none.
__attribute__((target("avx2,bmi"))) std::size_t SameBytesBeforeLineBreakAvx2(const char* a, const char* b,
                                                                                std::size_t n) {
  std::size_t done = 0;
  for (; n - done >= 64; done += 64) {
    std::uint64_t same = SameBytesOf32(a + done, b + done) |
                         std::uint64_t{SameBytesOf32(a + done + 32, b + done + 32)} << 32;
    std::uint64_t stops = ~same | LineBreaksOfAvx2(a + done);
    if (stops != 0) return done + static_cast<std::size_t>(std::countr_zero(stops));
  }
  return done;
}
#endif

}  // namespace

const char* FindLineBreak(const char* begin, const char* end) {
  const char* p = begin;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideMasks()) return FindLineBreakAvx512(begin, end);
  if (end - p >= 64 && HasWideVectors()) {
    if (const char* found = LineBreakAvx2(p, end)) return found;
  }
#endif
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf));
    int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\r' || *p == '\n') return p;
  }
  return end;
}

const char* FindLastLineBreak(const char* begin, const char* end) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideMasks()) return FindLastLineBreakAvx512(begin, end);
#endif
  const char* p = end;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (p - begin >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf));
    int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p - 16 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
    p -= 16;
  }
#endif
  while (p > begin) {
    --p;
    if (*p == '\r' || *p == '\n') return p;
  }
  return nullptr;
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The same count 32 bytes a step, on processors that have AVX2.
__attribute__((target("avx2"))) std::size_t CountLineEndsWide(const char*& p, const char* end) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  std::size_t count = 0;
  while (end - p >= 32) {
    __m256i lanes = zero;
    for (int blocks = 0; blocks < 255 && end - p >= 32; ++blocks, p += 32) {
      __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(block, cr));
      lanes = _mm256_add_epi8(lanes, _mm256_or_si256(_mm256_cmpeq_epi8(block, lf), lone_cr));
    }
    __m256i sums = _mm256_sad_epu8(_mm256_sub_epi8(zero, lanes), zero);
    count += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                      _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  }
  return count;
}

// The same count 64 bytes a step, on processors that have AVX-512: the
// byte after each CR is looked at only where a block holds one.
__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t CountLineEndsAvx512(const char*& p,
                                                                                     const char* end) {
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i lf = _mm512_set1_epi8('\n');
  std::size_t count = 0;
  for (; end - p >= 64; p += 64) {
    __m512i block = _mm512_loadu_si512(p);
    std::uint64_t ends = _mm512_cmpeq_epi8_mask(block, lf);
    std::uint64_t crs = _mm512_cmpeq_epi8_mask(block, cr);
    if (crs != 0) crs &= ~_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 1), lf);
    count += static_cast<std::size_t>(std::popcount(ends | crs));
  }
  return count;
}

// CommonPrefixLength 64 bytes a step, on processors that have AVX-512.
__attribute__((target("avx512f,avx512bw,bmi"))) std::size_t CommonPrefixLengthAvx512(const char* a, const char* b,
                                                                                      std::size_t n) {
  std::size_t done = 0;
  for (; done + 64 <= n; done += 64) {
    std::uint64_t differ = _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(a + done), _mm512_loadu_si512(b + done));
    if (differ != 0) return done + static_cast<std::size_t>(std::countr_zero(differ));
  }
  if (done == n) return n;
  __mmask64 rest = (__mmask64{1} << (n - done)) - 1;
  std::uint64_t differ = _mm512_mask_cmpneq_epi8_mask(rest, _mm512_maskz_loadu_epi8(rest, a + done),
                                                      _mm512_maskz_loadu_epi8(rest, b + done));
  return differ != 0 ? done + static_cast<std::size_t>(std::countr_zero(differ)) : n;
}
#endif

// The CR and LF bytes of a 64-byte block, a bit each.
struct LineEndBits {
  std::uint64_t cr;
  std::uint64_t lf;
};

// The blocks of one stretch that the line-end index takes at a time.
constexpr std::size_t kBlocksInStretch = 128;

LineEndBits LineEndBitsOf(const char* block) {
  LineEndBits bits{0, 0};
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (int i = 0; i < 4; ++i) {
    __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    bits.cr |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, cr)))} << (16 * i);
    bits.lf |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, lf)))} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    bits.cr |= std::uint64_t{block[i] == '\r'} << i;
    bits.lf |= std::uint64_t{block[i] == '\n'} << i;
  }
#endif
  return bits;
}

// The last, partial 64-byte block of [text, text + size], copied into
// `block` with the byte after it, which tells a CR LF at its end; the
// bytes past that count as neither. False when the last block is whole.
bool CopyPartialBlock(const char* text, std::size_t size, char (&block)[64]) {
  if (size % 64 == 0) return false;
  std::memset(block, 0, sizeof block);
  std::memcpy(block, text + size / 64 * 64, size % 64 + 1);
  return true;
}

// The bits of each 64-byte block of [text, text + size], at most a
// stretch.
void StretchBits(const char* text, std::size_t size, LineEndBits* bits) {
  for (std::size_t i = 0; i < size / 64; ++i) bits[i] = LineEndBitsOf(text + 64 * i);
  char block[64];
  if (CopyPartialBlock(text, size, block)) bits[size / 64] = LineEndBitsOf(block);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same 32 bytes a step, for processors that have AVX2.
__attribute__((target("avx2"))) inline LineEndBits WideLineEndBitsOf(const char* block) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  auto low_cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)));
  auto high_cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)));
  auto low_lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)));
  auto high_lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
  return LineEndBits{low_cr | (std::uint64_t{high_cr} << 32), low_lf | (std::uint64_t{high_lf} << 32)};
}

__attribute__((target("avx2"))) void WideStretchBits(const char* text, std::size_t size, LineEndBits* bits) {
  for (std::size_t i = 0; i < size / 64; ++i) bits[i] = WideLineEndBitsOf(text + 64 * i);
  char block[64];
  if (CopyPartialBlock(text, size, block)) bits[size / 64] = WideLineEndBitsOf(block);
}
#endif

// Writes an entry for each set bit of `bits` to `out`, in order: base +
// its position, with the CR LF mark (the top bit) added when the bit is
// also set in `crlf`.
// Returns how many there are. The first two are written whatever their
// number, which spares a branch for each (a block of text lines holds one
// or two line ends); `out` has room for them.
inline __attribute__((always_inline)) std::size_t AppendLineEnds(std::uint64_t bits, std::uint64_t crlf,
                                                                 std::uint32_t base, std::uint32_t* out) {
  auto count = static_cast<std::size_t>(std::popcount(bits));
  auto entry = [&] {
    // The top bit keeps the count of a spent word from being 64, which
    // would cost a branch; an entry past `count` is never read.
    auto at = static_cast<std::uint32_t>(std::countr_zero(bits | std::uint64_t{1} << 63));
    bits &= bits - 1;
    return (base + at) | (static_cast<std::uint32_t>((crlf >> (at & 63)) & 1) << 31);
  };
  out[0] = entry();
  out[1] = entry();
  for (std::size_t i = 2; i < count; ++i) out[i] = entry();
  return count;
}

// The line ends (a CR LF at its CR) in the `size` bytes whose bits are
// `bits`, from `base` on, into `ends` as TextReader keeps them; returns
// their number. `cr_before` tells whether a CR comes just before them,
// `lf_after` whether an LF comes just after them (the bits of a last,
// partial block hold that byte already).
inline __attribute__((always_inline)) std::size_t LineEndsOf(const LineEndBits* bits, std::size_t size,
                                                             std::uint32_t base, bool cr_before, bool lf_after,
                                                             std::uint32_t* ends) {
  std::size_t count = 0;
  std::uint64_t carry = cr_before ? 1 : 0;
  std::size_t blocks = (size + 63) / 64;
  std::uint64_t any_cr = carry;
  for (std::size_t i = 0; i < blocks; ++i) any_cr |= bits[i].cr;
  if (any_cr == 0) {
    // Only LFs, as in most files: each is a line end of its own.
    for (std::size_t i = 0; i < blocks; ++i) {
      std::uint64_t found = bits[i].lf;
      if (i + 1 == blocks && size % 64 != 0) found &= (std::uint64_t{1} << (size % 64)) - 1;
      count += AppendLineEnds(found, 0, base + 64 * static_cast<std::uint32_t>(i), ends + count);
    }
    return count;
  }
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint64_t lf_next = i + 1 < blocks ? bits[i + 1].lf & 1 : (lf_after ? 1 : 0);
    // Every CR ends a line, and every LF but the one of a CR LF.
    std::uint64_t found = bits[i].cr | (bits[i].lf & ~((bits[i].cr << 1) | carry));
    std::uint64_t crlf = bits[i].cr & ((bits[i].lf >> 1) | (lf_next << 63));
    if (i + 1 == blocks && size % 64 != 0) found &= (std::uint64_t{1} << (size % 64)) - 1;
    carry = bits[i].cr >> 63;
    count += AppendLineEnds(found, crlf, base + 64 * static_cast<std::uint32_t>(i), ends + count);
  }
  return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with the processor's bit-count instructions.
__attribute__((target("popcnt,bmi"))) std::size_t FastLineEndsOf(const LineEndBits* bits, std::size_t size,
                                                                 std::uint32_t base, bool cr_before, bool lf_after,
                                                                 std::uint32_t* ends) {
  return LineEndsOf(bits, size, base, cr_before, lf_after, ends);
}

bool HasBitCounts() {
  static const bool has =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  return has;
}

// With AVX-512 a block's bits come from one load and two compares.
__attribute__((target("avx512f,avx512bw"))) void Avx512StretchBits(const char* text, std::size_t size,
                                                                   LineEndBits* bits) {
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i lf = _mm512_set1_epi8('\n');
  std::size_t whole = size / 64;
  for (std::size_t i = 0; i < whole; ++i) {
    __m512i block = _mm512_loadu_si512(text + 64 * i);
    bits[i] = LineEndBits{_mm512_cmpeq_epi8_mask(block, cr), _mm512_cmpeq_epi8_mask(block, lf)};
  }
  if (size % 64 == 0) return;
  // The partial block with the byte after it, as CopyPartialBlock gives it.
  std::size_t kept = size % 64 + 1;
  __mmask64 load = kept == 64 ? ~__mmask64{0} : (__mmask64{1} << kept) - 1;
  __m512i block = _mm512_maskz_loadu_epi8(load, text + 64 * whole);
  bits[whole] = LineEndBits{_mm512_cmpeq_epi8_mask(block, cr), _mm512_cmpeq_epi8_mask(block, lf)};
}

#endif

}  // namespace

std::size_t CountLineEnds(const char* begin, const char* end) {
  const char* p = begin;
  std::size_t count = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideMasks()) count += CountLineEndsAvx512(p, end);
  if (HasWideVectors()) count += CountLineEndsWide(p, end);
#endif
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  // Each byte lane counts down by one for every line end it sees, at most
  // 255 blocks before the lanes are added up.
  while (end - p >= 16) {
    __m128i lanes = zero;
    for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(block, cr));
      lanes = _mm_add_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(block, lf), lone_cr));
    }
    __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, lanes), zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\n' || (*p == '\r' && p[1] != '\n')) ++count;
  }
  return count;
}

std::size_t SameBytesBeforeLineBreak(const char* a, const char* b, std::size_t n) {
  std::size_t done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideVectors()) done = SameBytesBeforeLineBreakAvx2(a, b, n);
#endif
  while (done < n && a[done] == b[done] && a[done] != '\r' && a[done] != '\n') ++done;
  return done;
}

std::size_t CommonPrefixLength(const char* a, const char* b, std::size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideMasks()) return CommonPrefixLengthAvx512(a, b, n);
#endif
  std::size_t done = 0;
  // Large blocks, then small ones, then bytes: the byte loop meets at most
  // one small block.
  for (std::size_t block : {std::size_t{4096}, std::size_t{64}}) {
    while (done + block <= n && std::memcmp(a + done, b + done, block) == 0) done += block;
  }
  while (done < n && a[done] == b[done]) ++done;
  return done;
}

std::size_t TextReader::FillSize() {
  static const std::size_t size = [] {
    long cache = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
    return cache >= (1L << 20) ? kBufferSize : kBufferSize / 4;
  }();
  return size;
}

std::unique_ptr<char[]> TextReader::NewBuffer() {
  // Only the padding needs a value; the pages of the rest are touched only
  // as the file fills them.
  std::unique_ptr<char[]> buffer(new char[FillSize() + kReadPadding]);
  std::memset(buffer.get() + FillSize(), 0, kReadPadding);
  return buffer;
}

std::unique_ptr<std::uint64_t[]> TextReader::NewDigests() {
  // An entry for each entry of an index; pages touched only as used.
  return std::unique_ptr<std::uint64_t[]>(new std::uint64_t[FillSize() + kEndsSlack]);
}

std::unique_ptr<std::uint32_t[]> TextReader::NewEndsIndex() {
  // Room for a whole block's line ends, and the few entries past the last
  // that the index writes blindly.
  return std::unique_ptr<std::uint32_t[]>(new std::uint32_t[FillSize() + kEndsSlack]);
}

bool TextReader::Open(std::string_view name) {
  InputFile file = OpenInputFile(name);
  if (file.fd < 0) return false;
  Open(file, name);
  return true;
}

void TextReader::Open(const InputFile& file, std::string_view name) {
  Close();
  file_ = file;
  name_ = name;
  if (!buffer_) buffer_ = NewBuffer();
  data_ = buffer_.get();
  SeekTo(0);
}

TextReader::~TextReader() {
  HandOverBorrowedBuffer();
  if (sharer_ != nullptr) sharer_->sharer_ = nullptr;
  Close();
}

void ShareBuffers(TextReader& a, TextReader& b) {
  a.sharer_ = &b;
  b.sharer_ = &a;
}

void TextReader::Close() {
  ahead_.Drop();
  CloseInputFile(file_);
}

void TextReader::SeekTo(std::uint64_t offset) {
  assert(StartsALine(offset));
  data_ = buffer_.get();
  pos_ = end_ = 0;
  ends_count_ = ends_next_ = ends_found_to_ = 0;
  digested_count_ = 0;
  block_indexed_ = false;
  file_offset_ = offset;
  no_more_data_ = false;
  inside_long_line_ = false;
}

bool TextReader::EndsALine(std::size_t n) const {
  if (n > end_ - pos_) return false;
  if (n == 0) return true;
  char last = data_[pos_ + n - 1];
  // A CR whose LF is buffered after it ends its line only after the LF.
  return last == '\n' || (last == '\r' && (pos_ + n == end_ || data_[pos_ + n] != '\n'));
}

bool TextReader::StartsALine(std::uint64_t offset) const {
  // A streamed copy may have given back the bytes before its readers.
  if (offset == 0 || file_.streamed || offset >= file_.size) return true;
  char around[2] = {0, 0};
  ssize_t n = ::pread(file_.fd, around, sizeof around, static_cast<off_t>(offset - 1));
  if (n < 1) return true;  // a file that shrank: there is no line to be inside of
  return around[0] == '\n' || (around[0] == '\r' && (n < 2 || around[1] != '\n'));
}

bool TextReader::Fill() {
  if (no_more_data_) return false;
  index_next_ = indexes_lazily_ || lines_looked_up_ >= kLinesWorthAnIndex;
  lines_looked_up_ = 0;
  HandOverBorrowedBuffer();
  data_ = buffer_.get();
  pos_ = end_ = 0;
  ends_count_ = ends_next_ = ends_found_to_ = 0;
  digested_count_ = 0;
  block_indexed_ = false;
  // A file that shrank ends early; one that grew reads as it was opened.
  const std::size_t fill_size = FillSize();
  std::uint64_t text_end = AvailableText(file_, file_offset_ + fill_size);
  std::uint64_t left = file_offset_ < text_end ? text_end - file_offset_ : 0;
  std::size_t wanted = left < fill_size ? static_cast<std::size_t>(left) : fill_size;
  // Only a reader that goes on where its last block ended reads ahead: one
  // that seeks from line to line (past long lines) would read blocks that
  // it never takes, and wait for them. Nor does one in the middle of a
  // line that has filled a whole block: it only searches such a block for
  // a line end, and waiting for the thread's read of it costs more than
  // reading it here (and varies much more with the machine's load).
  const bool in_order = reads_ahead_ && file_offset_ == last_fill_end_ && !inside_long_line_;
  // A reader whose lines come digested takes the block it has asked for
  // ahead, which brings the digests, rather than the other's bytes.
  const bool digested_ahead = digest_ != nullptr && ahead_.Holds(file_.fd, ahead_buffer_.get(), wanted, file_offset_);
  if (!digested_ahead && BorrowFromSharer(wanted)) {
    last_fill_end_ = file_offset_;
    if (in_order) StartReadingOn();
    return true;
  }
  bool indexed = false;
  std::size_t n = ReadBlock(wanted, indexed);
  if (n == 0) {
    no_more_data_ = true;
    return false;
  }
  end_ = n;
  file_offset_ += n;
  if (indexed) {
    ends_count_ = ahead_ends_count_;
    ends_found_to_ = ahead_ends_to_;
    block_indexed_ = true;
    if (ahead_digested_) digested_count_ = ahead_ends_count_;
  }
  last_fill_end_ = file_offset_;
  if (in_order) StartReadingOn();
  return true;
}

std::size_t TextReader::ReadBlock(std::size_t wanted, bool& indexed) {
  if (wanted == 0) return 0;
  if (ahead_.Holds(file_.fd, ahead_buffer_.get(), wanted, file_offset_)) {
    int error = 0;
    ssize_t n = ahead_.Take(error);
    if (n < 0) FailRun("cannot read", name_, error);
    // Nothing reads in buffer_ now (HandOverBorrowedBuffer): it takes the
    // next read, and the index of its block the next block's ends.
    std::swap(buffer_, ahead_buffer_);
    data_ = buffer_.get();
    if (ahead_indexed_ && n > 0) {
      std::swap(ends_, ahead_ends_);
      if (ahead_digested_) std::swap(digests_, ahead_digests_);
      indexed = true;
    }
    return static_cast<std::size_t>(n);
  }
  for (;;) {
    ssize_t n = ::pread(file_.fd, buffer_.get(), wanted, static_cast<off_t>(file_offset_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailRun("cannot read", name_, errno);
    return static_cast<std::size_t>(n);
  }
}

void TextReader::StartReadingOn() {
  // A streamed copy grows only as the run's own thread copies its input.
  if (file_.streamed || file_offset_ >= file_.size) return;
  if (!ahead_buffer_) ahead_buffer_ = NewBuffer();
  // A reader that indexes its line ends has the block indexed with it.
  if (ends_ && !ahead_ends_) ahead_ends_ = NewEndsIndex();
  std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(FillSize(), file_.size - file_offset_));
  // A read of the block after borrowed bytes may be on its way already.
  if (ahead_.Holds(file_.fd, ahead_buffer_.get(), size, file_offset_)) return;
  ahead_indexed_ = ends_ && index_next_;
  ahead_digested_ = ahead_indexed_ && digest_ != nullptr;
  if (ahead_digested_ && !ahead_digests_) ahead_digests_ = NewDigests();
  ahead_.Start(file_.fd, ahead_buffer_.get(), size, file_offset_, ahead_indexed_ ? &IndexBlockAhead : nullptr,
               this);
}

void TextReader::ReadAheadOfNeed() {
  reads_ahead_ = ReadAhead::Pays();
}

bool TextReader::BorrowFromSharer(std::size_t wanted) {
  // Fewer bytes than this are read from the file, so that a reader that
  // is only just behind the other does not fill in small steps.
  constexpr std::size_t kLeastTaken = 4096;
  const TextReader* other = sharer_;
  if (other == nullptr || wanted == 0 || other->file_.fd != file_.fd || !other->buffer_ ||
      other->data_ != other->buffer_.get()) {
    return false;
  }
  std::uint64_t other_start = other->file_offset_ - other->end_;
  if (file_offset_ < other_start || file_offset_ >= other->file_offset_) return false;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(other->file_offset_ - file_offset_, wanted));
  if (n < std::min(wanted, kLeastTaken)) return false;
  data_ = other->data_;
  pos_ = static_cast<std::size_t>(file_offset_ - other_start);
  end_ = pos_ + n;
  file_offset_ += n;
  return true;
}

void TextReader::HandOverBorrowedBuffer() {
  // The sharer's own buffer is the one it does not read from: the two
  // swap, and neither is copied.
  if (sharer_ != nullptr && buffer_ && sharer_->data_ == buffer_.get()) std::swap(buffer_, sharer_->buffer_);
}

bool TextReader::AtEndAfterFill() {
  return !Fill();
}

void TextReader::IndexLineEnds() {
  static_assert(kBufferSize < kCrLfMark, "a line end's offset stays below the CR LF mark");
  static_assert(kEndsStretch == 64 * kBlocksInStretch);
  if (!ends_) ends_ = NewEndsIndex();
  ends_count_ = ends_next_ = ends_found_to_ = 0;
  digested_count_ = 0;
  indexes_lazily_ = true;
}

void TextReader::DigestLinesAhead(LineDigest digest) {
  // A read on its way was started with the function before.
  ahead_.Drop();
  digest_ = digest;
  if (digest_ != nullptr && !digests_) digests_ = NewDigests();
}

void TextReader::IndexBlocksReadAhead() {
  if (!ends_) ends_ = NewEndsIndex();
}

void TextReader::PassLineEndsBefore() {
  constexpr std::size_t kStepsBeforeSearch = 4;
  for (std::size_t i = 0; i < kStepsBeforeSearch; ++i) {
    if (++ends_next_ == ends_count_ || EndOffset(ends_[ends_next_]) >= pos_) return;
  }
  const std::uint32_t* first = std::partition_point(
      ends_.get() + ends_next_, ends_.get() + ends_count_, [this](std::uint32_t end) { return EndOffset(end) < pos_; });
  ends_next_ = static_cast<std::size_t>(first - ends_.get());
}

namespace {

// The line ends of the `size` bytes at `text`, whose buffer offset is
// `from`, into `ends`; the byte after them must be buffered. Returns their
// number.
std::size_t EndsOfStretch(const char* text, std::size_t size, std::size_t from, std::uint32_t* ends) {
  // `from` starts a line or a stretch, so the byte before it may be a CR
  // but never the CR of a CR LF whose LF the index holds.
  bool cr_before = from > 0 && text[-1] == '\r';
  bool lf_after = text[size] == '\n';
  auto base = static_cast<std::uint32_t>(from);
  LineEndBits bits[kBlocksInStretch];  // set for the blocks of the stretch
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasBitCounts()) {
    if (HasWideMasks()) {
      Avx512StretchBits(text, size, bits);
    } else {
      WideStretchBits(text, size, bits);
    }
    return FastLineEndsOf(bits, size, base, cr_before, lf_after, ends);
  }
#endif
  StretchBits(text, size, bits);
  return LineEndsOf(bits, size, base, cr_before, lf_after, ends);
}

}  // namespace

bool TextReader::FindMoreLineEnds() {
  // Lines passed in other ways need no ends.
  std::size_t from = std::max(ends_found_to_, pos_);
  std::size_t indexed_end = end_ > 0 ? end_ - 1 : 0;
  if (from >= indexed_end) return false;
  // The byte after the stretch is buffered: the last is never indexed.
  std::size_t size = std::min(kEndsStretch, indexed_end - from);
  ends_next_ = 0;
  ends_found_to_ = from + size;
  ends_count_ = EndsOfStretch(data_ + from, size, from, ends_.get());
  digested_count_ = 0;
  SkipToLineEndIfNone();
  return true;
}

void TextReader::IndexBlockAhead(void* reader, const char* text, std::size_t size) {
  // Every stretch of the block but its last byte, as FindMoreLineEnds would
  // find them one after the other.
  auto& self = *static_cast<TextReader*>(reader);
  std::size_t indexed_end = size > 0 ? size - 1 : 0;
  std::size_t count = 0;
  std::size_t from = 0;
  while (from < indexed_end) {
    std::size_t size = std::min(kEndsStretch, indexed_end - from);
    std::size_t found = EndsOfStretch(text + from, size, from, self.ahead_ends_.get() + count);
    count += found;
    from += size;
    // A stretch inside a long line: the rest of the block is left to
    // FindMoreLineEnds, which passes the line with a plain search as the
    // reader reads it, instead of the bytes being searched twice.
    if (found == 0) break;
  }
  self.ahead_ends_count_ = count;
  self.ahead_ends_to_ = from;
  if (!self.ahead_digested_) return;
  // Each line from the end before it, the first from the block's start:
  // the reader takes that one only when a line does start there.
  const std::uint32_t* ends = self.ahead_ends_.get();
  std::uint64_t* digests = self.ahead_digests_.get();
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    digests[i] = self.digest_(std::string_view(text + start, EndOffset(ends[i]) - start));
    start = NextLineOffset(ends[i]);
  }
}

void TextReader::SkipToLineEndIfNone() {
  if (ends_count_ > 0) return;
  // A stretch without a line end is inside a long line: its end is found
  // by a plain search, and indexing goes on from there.
  std::size_t indexed_end = end_ - 1;
  const char* stop = FindLineBreak(data_ + ends_found_to_, data_ + indexed_end);
  ends_found_to_ = static_cast<std::size_t>(stop - data_);
}

bool TextReader::PeekBufferedLineByIndexOrFill(std::string_view& line, std::size_t& next) {
  if (pos_ == end_) Fill();
  if (pos_ >= end_) return false;
  const char* begin = data_ + pos_;
  const char* limit = data_ + end_;
  const char* stop = nullptr;
  if (UsesIndex()) {
    CatchUpLineEnds();
    if (ends_next_ == ends_count_) return false;
    stop = data_ + EndOffset(ends_[ends_next_]);
  } else {
    stop = FindLineBreak(begin, limit);
    if (stop + 1 >= limit) return false;
  }
  line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
  next = line.size() + 1;
  if (*stop == '\r' && stop[1] == '\n') ++next;
  return true;
}

namespace {

// A keep of ScanLineAcrossBlocks that copies the line's first bytes, up to
// `capacity`, to `text`.
struct KeepFirstBytes {
  char* text;
  std::size_t capacity;
  std::size_t& length;
  void operator()(const char* begin, std::size_t size) const {
    std::size_t n = std::min(size, capacity - length);
    std::memcpy(text + length, begin, n);
    length += n;
  }
};

}  // namespace

std::size_t TextReader::ReadLineAcrossBlocks(char* text, std::size_t capacity) {
  std::size_t length = 0;
  ScanLineAcrossBlocks(KeepFirstBytes{text, capacity, length});
  return length;
}

bool ReadLinesTogether(TextReader& a, char* text_a, std::size_t& kept_a, TextReader& b, char* text_b,
                       std::size_t& kept_b, std::size_t capacity) {
  assert(!a.AtEnd() && !b.AtEnd());
  kept_a = kept_b = 0;
  a.line_length_ = b.line_length_ = 0;
  KeepFirstBytes keep_a{text_a, capacity, kept_a};
  KeepFirstBytes keep_b{text_b, capacity, kept_b};
  // In step while the bytes are the same: a line end there ends both lines,
  // the same; otherwise each reads the rest of its own line, and the two
  // are the same only if neither has a rest.
  std::uint64_t in_step = 0;
  for (;;) {
    if (a.pos_ == a.end_ && !a.Fill()) break;
    if (b.pos_ == b.end_ && !b.Fill()) break;
    const char* from_a = a.data_ + a.pos_;
    const char* from_b = b.data_ + b.pos_;
    std::size_t n = std::min(a.end_ - a.pos_, b.end_ - b.pos_);
    std::size_t size = SameBytesBeforeLineBreak(from_a, from_b, n);
    keep_a(from_a, size);
    keep_b(from_b, size);
    a.pos_ += size;
    b.pos_ += size;
    in_step += size;
    if (size == n) {
      // A whole block without a line end: the line is a long one.
      a.inside_long_line_ = from_a == a.data_ && a.pos_ == a.end_;
      b.inside_long_line_ = from_b == b.data_ && b.pos_ == b.end_;
      continue;
    }
    if (from_a[size] != from_b[size]) break;
    a.line_length_ = b.line_length_ = in_step;
    a.PassLineEnd();
    b.PassLineEnd();
    return true;
  }
  a.line_length_ = b.line_length_ = in_step;
  a.ScanRestOfLine(keep_a);
  b.ScanRestOfLine(keep_b);
  return a.line_length_ == in_step && b.line_length_ == in_step;
}

std::size_t TextReader::ReadKnownLine(char* text, std::size_t capacity, std::uint64_t length,
                                      std::uint64_t next) {
  auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length));
  std::size_t kept = std::min(wanted, end_ - pos_);
  std::memcpy(text, data_ + pos_, kept);
  std::uint64_t at = Offset() + kept;
  while (kept < wanted) {
    ssize_t n = ::pread(file_.fd, text + kept, wanted - kept, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailRun("cannot read", name_, errno);
    if (n == 0) break;
    kept += static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  SeekTo(next);
  line_length_ = length;
  return kept;
}

void TextReader::ReadWholeLine(std::string& line) {
  line.clear();
  ScanLineAcrossBlocks([&](const char* begin, std::size_t size) { line.append(begin, size); });
}
