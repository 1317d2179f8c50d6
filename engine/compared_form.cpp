#include "engine/compared_form.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "platform/text_reader.hpp"

bool UseWideKeys = true;

namespace {

// The bits of the first `count` bytes of 64, count below 128 (64 or more
// gives all 64).
inline std::uint64_t FirstOf64(std::size_t count) {
  return ((std::uint64_t{1} << (count & 63)) - 1) | (std::uint64_t{0} - (count >> 6));
}

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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

// The kept bytes of each half of `block` (those `keep` marks) packed to
// the front of that half by a byte shuffle, zeros after them.
__attribute__((target("ssse3"))) inline __m128i PackHalves(__m128i block, unsigned keep) {
  __m128i control = _mm_set_epi64x(static_cast<long long>(kPackTable.shuffle[keep >> 8] + 0x0808080808080808ULL),
                                   static_cast<long long>(kPackTable.shuffle[keep & 0xFF]));
  return _mm_shuffle_epi8(block, control);
}

// Writes the bytes of `block` that `keep` marks to `out`, which has sixteen
// bytes of room, and returns how many there are: the packed halves stored
// one after the other.
__attribute__((target("ssse3,popcnt"))) inline std::size_t PackKeptBytes(__m128i block, unsigned keep,
                                                                         char* out) {
  unsigned low = keep & 0xFF;
  unsigned high = keep >> 8;
  __m128i packed = PackHalves(block, keep);
  int low_count = __builtin_popcount(low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low_count), _mm_srli_si128(packed, 8));
  return static_cast<std::size_t>(low_count + __builtin_popcount(high));
}

// Adds the bytes of `block` that `keep` marks to the `n` bytes of `head`
// found before, as far as eight: the first bytes of a key, packed in
// registers (a word read back from bytes packed to memory would wait for
// the stores it overlaps). The bytes past the last found stay zero.
__attribute__((target("ssse3,popcnt"))) inline void AddHeadBytes(__m128i block, unsigned keep,
                                                                 std::uint64_t& head, std::size_t& n) {
  unsigned low = keep & 0xFF;
  unsigned high = keep >> 8;
  __m128i packed = PackHalves(block, keep);
  auto low_bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
  auto high_bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(packed, 8)));
  if (n < 8) head |= low_bytes << (8 * n);
  n += static_cast<std::size_t>(__builtin_popcount(low));
  if (n < 8) head |= high_bytes << (8 * n);
  n += static_cast<std::size_t>(__builtin_popcount(high));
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

#ifdef __SSE2__
// The bits of the first `count` bytes of a block.
unsigned FirstBytes(std::size_t count) {
  return count >= 16 ? 0xFFFFU : (1U << count) - 1;
}

// Under W, with I or not: the kept bytes of each block packed into a copy
// with a block's room past the key, so that every block takes the same
// step, and the key copied out whole.
template <bool kFold, bool kAsciiOnly>
__attribute__((target("ssse3,popcnt"))) bool PackedKeyOf(std::string_view line, char* key, std::size_t& length) {
  char packed[kProbeKeyLength + 16];
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size() && n < kProbeKeyLength; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    unsigned valid = FirstBytes(line.size() - i);
    if (kAsciiOnly && (static_cast<unsigned>(_mm_movemask_epi8(block)) & valid) != 0) return false;
    if (kFold) block = FoldBlock(block);
    n += PackKeptBytes(block, KeptBytes(block) & valid, packed + n);
  }
  std::memcpy(key, packed, kProbeKeyLength);
  length = std::min(n, kProbeKeyLength);
  return true;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Keys 32 bytes a step, for processors that have AVX2; UseWideKeys off
// leaves them to the 16-byte steps, which every SSE2 processor has.
const bool kHasWideVectors = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("ssse3");
}();

// The first kProbeKeyLength bytes of a line in the reader's buffer, as two
// wide blocks and a narrow one, and the bits of those that belong to it.
struct WideKeyBytes {
  __m256i low, high;
  __m128i tail;
  std::uint64_t valid;       // of low and high
  std::uint32_t tail_valid;  // of tail
};
static_assert(kProbeKeyLength == 80);

__attribute__((target("avx2"))) inline WideKeyBytes LoadKeyBytes(std::string_view line) {
  std::size_t size = std::min(line.size(), kProbeKeyLength);
  const char* p = line.data();
  return WideKeyBytes{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64)),
                      size >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1,
                      size > 64 ? (1U << (size - 64)) - 1 : 0U};
}

__attribute__((target("avx2"))) inline std::uint64_t WideBits(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// Whether a byte of the line is not ASCII.
__attribute__((target("avx2"))) inline bool AnyNonAscii(const WideKeyBytes& bytes) {
  return (WideBits(bytes.low, bytes.high) & bytes.valid) != 0 ||
         (static_cast<std::uint32_t>(_mm_movemask_epi8(bytes.tail)) & bytes.tail_valid) != 0;
}

__attribute__((target("avx2"))) inline __m256i WideFoldBlock(__m256i block) {
  __m256i shifted =
      _mm256_xor_si256(_mm256_sub_epi8(block, _mm256_set1_epi8('A')), _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x80 + 26)), shifted);
  return _mm256_add_epi8(block, _mm256_and_si256(upper, _mm256_set1_epi8('a' - 'A')));
}

__attribute__((target("avx2"))) inline void StoreKeyBytes(const WideKeyBytes& bytes, char* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes.low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), bytes.high);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64), bytes.tail);
}

// CopiedKey under I.
__attribute__((target("avx2"))) bool WideFoldedKey(std::string_view line, char* key, std::size_t& length) {
  const bool ascii_only = TextIsUtf8();
  WideKeyBytes bytes = LoadKeyBytes(line);
  if (ascii_only && AnyNonAscii(bytes)) return false;
  bytes.low = WideFoldBlock(bytes.low);
  bytes.high = WideFoldBlock(bytes.high);
  bytes.tail = FoldBlock(bytes.tail);
  StoreKeyBytes(bytes, key);
  length = std::min(line.size(), kProbeKeyLength);
  return true;
}

__attribute__((target("avx2"))) inline __m256i WideDropped(__m256i block) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(' ')),
                         _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\t')));
}

// PackedKey: the kept bytes of each wide block found at once, and packed
// half by half into a copy with room for two halves past the key.
template <bool kFold, bool kAsciiOnly>
__attribute__((target("avx2,ssse3,popcnt"))) bool WidePackedKeyOf(std::string_view line, char* key,
                                                                  std::size_t& length) {
  char packed[kProbeKeyLength + 32];
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size() && n < kProbeKeyLength; i += 32) {
    __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.data() + i));
    std::size_t left = line.size() - i;
    std::uint32_t valid = left >= 32 ? ~0U : (1U << left) - 1;
    if (kAsciiOnly && (static_cast<std::uint32_t>(_mm256_movemask_epi8(block)) & valid) != 0) return false;
    if (kFold) block = WideFoldBlock(block);
    std::uint32_t keep = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(WideDropped(block))) & valid;
    n += PackKeptBytes(_mm256_castsi256_si128(block), keep & 0xFFFF, packed + n);
    n += PackKeptBytes(_mm256_extracti128_si256(block, 1), keep >> 16, packed + n);
  }
  std::memcpy(key, packed, kProbeKeyLength);
  length = std::min(n, kProbeKeyLength);
  return true;
}

// DeferKey: the bits of the kept bytes tell the key's length; its first
// eight bytes come from packing the first blocks only.
__attribute__((target("avx2,ssse3,popcnt"))) bool WideDeferKey(std::string_view line, char* text, char* head,
                                                              std::size_t& key_length) {
  const bool ascii_only = IgnoreCase && TextIsUtf8();
  WideKeyBytes bytes = LoadKeyBytes(line);
  if (ascii_only && AnyNonAscii(bytes)) return false;
  StoreKeyBytes(bytes, text);
  std::uint64_t kept = ~WideBits(WideDropped(bytes.low), WideDropped(bytes.high)) & bytes.valid;
  unsigned tail_kept = KeptBytes(bytes.tail) & bytes.tail_valid;
  key_length = static_cast<std::size_t>(std::popcount(kept) + std::popcount(tail_kept));
  std::uint64_t first = 0;
  std::size_t n = 0;
  if ((kept & 0xFF) == 0xFF) {
    // No blank among the first eight bytes, as in most records: they are
    // the key's first bytes.
    __m128i block = _mm256_castsi256_si128(bytes.low);
    first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(IgnoreCase ? FoldBlock(block) : block));
    n = 8;
  }
  for (std::size_t i = 0; n < 8 && i < line.size(); i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    unsigned keep = i < 64 ? static_cast<unsigned>(kept >> i) & 0xFFFF : tail_kept;
    AddHeadBytes(IgnoreCase ? FoldBlock(block) : block, keep, first, n);
  }
  std::memcpy(head, &first, 8);
  return true;
}

// Whether the processor deposits bits (BMI2's PDEP) in a few cycles: every
// Intel processor with BMI2 does, AMD's from family 19h on; before it the
// instruction takes up to hundreds of cycles.
const bool kHasFastBitDeposit = [] {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("bmi2")) return false;
  if (__builtin_cpu_is("intel")) return true;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__builtin_cpu_is("amd") || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  unsigned family = (eax >> 8) & 0xF;
  if (family == 0xF) family += (eax >> 20) & 0xFF;
  return family >= 0x19;
}();

// The position of the bit of rank `rank` (from 0) among the set bits of
// `bits`, which has more than `rank` of them: halves of the word are passed
// while the set bits they hold are fewer, in six steps without a branch on
// the bits (not every processor with BMI2 deposits bits fast).
inline unsigned RankedBitPosition(std::uint64_t bits, unsigned rank) {
  unsigned at = 0;
  for (unsigned width = 32; width > 0; width /= 2) {
    auto below = static_cast<unsigned>(std::popcount(bits & ((std::uint64_t{1} << width) - 1)));
    // All ones when the bit lies past the low half, in arithmetic: the
    // compiler would otherwise branch on it.
    unsigned past = 0U - static_cast<unsigned>(rank >= below);
    rank -= below & past;
    bits >>= width & past;
    at += width & past;
  }
  return at;
}

// LongKeyEnds: the kept bytes of the first kLongKeySpan bytes, four wide
// blocks, as two words of bits. Without a branch on the line's bytes
// but for the rare lines whose key cannot wait: the lengths of the lines
// and of their keys vary too much to be foreseen.
template <bool kDeposit>
__attribute__((target("avx2,popcnt,bmi,bmi2"))) bool WideLongKeyEnds(std::string_view line, std::size_t& key_length,
                                                                     char& last) {
  static_assert(kLongKeySpan == 128);
  const auto* p = reinterpret_cast<const __m256i*>(line.data());
  std::uint64_t low = ~WideBits(WideDropped(_mm256_loadu_si256(p)), WideDropped(_mm256_loadu_si256(p + 1)));
  std::uint64_t high = ~WideBits(WideDropped(_mm256_loadu_si256(p + 2)), WideDropped(_mm256_loadu_si256(p + 3)));
  std::size_t size = line.size();
  // The bytes past the end of a line shorter than the span.
  high &= ~std::uint64_t{0} >> (kLongKeySpan - LengthAtMost(size, kLongKeySpan));
  auto low_count = static_cast<unsigned>(std::popcount(low));
  std::size_t count = low_count + static_cast<std::size_t>(std::popcount(high));
  // A blank among the first eight bytes, or a key that the span of a
  // longer line does not complete. The choices here are made in
  // arithmetic, in masks: as conditions the compiler branches.
  std::uint64_t cut_short = static_cast<std::uint64_t>(count < kProbeKeyLength) & (size > kLongKeySpan);
  if (((low & 0xFF) ^ 0xFF) | cut_short) return false;
  key_length = LengthAtMost(count, kProbeKeyLength);
  auto rank = static_cast<unsigned>(key_length - 1);
  // All ones when the key's last byte lies in the high word.
  std::uint64_t in_high = std::uint64_t{0} - static_cast<std::uint64_t>(rank >= low_count);
  std::uint64_t bits = (low & ~in_high) | (high & in_high);
  auto base = static_cast<unsigned>(64 & in_high);
  rank -= low_count & static_cast<unsigned>(in_high);
  unsigned at = kDeposit ? static_cast<unsigned>(std::countr_zero(_pdep_u64(std::uint64_t{1} << rank, bits)))
                         : RankedBitPosition(bits, rank);
  last = line[base + at];
  return true;
}

// Under W on processors with AVX-512 and its byte compress: the kept bytes
// of 64 at a time packed in one step. UseWideMasks off leaves them to the
// steps above. Every processor with the byte compress counts leading zeros
// in one instruction too (LZCNT), which not every compiler can test for.
const bool kHasByteCompress = [] {
  __builtin_cpu_init();
  return kHasWideVectors && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi");
}();

bool UsesByteCompress() {
  return kHasByteCompress && UseWideKeys && UseWideMasks;
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi")))
inline __m512i MaskFoldBlock(__m512i block) {
  __mmask64 upper = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(block, _mm512_set1_epi8('A')), _mm512_set1_epi8(26));
  return _mm512_mask_add_epi8(block, upper, block, _mm512_set1_epi8('a' - 'A'));
}

// A blank or a tab is the one byte that a byte shuffle of its low four
// bits finds again in this table: one shuffle and one compare a block.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi")))
inline std::uint64_t MaskKeptBytes(__m512i block) {
  const __m512i blanks = _mm512_broadcast_i32x4(_mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', 0, 0, 0, 0, 0, 0));
  return _mm512_cmpneq_epi8_mask(_mm512_shuffle_epi8(blanks, block), block);
}

// Byte `index` of `block`.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi")))
inline char ByteOf(__m512i block, std::size_t index) {
  __m512i at = _mm512_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(index)), block);
  return static_cast<char>(_mm_cvtsi128_si32(_mm512_castsi512_si128(at)));
}

// PackedKey, 64 bytes a step.
template <bool kFold, bool kAsciiOnly>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi")))
bool CompressedKeyOf(std::string_view line, char* key, std::size_t& length) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size() && n < kProbeKeyLength; i += 64) {
    std::uint64_t valid = FirstOf64(std::min<std::size_t>(line.size() - i, 64));
    __m512i block = _mm512_maskz_loadu_epi8(valid, line.data() + i);
    if (kAsciiOnly && (_mm512_movepi8_mask(block) & valid) != 0) return false;
    if (kFold) block = MaskFoldBlock(block);
    std::uint64_t keep = MaskKeptBytes(block) & valid;
    // Straight into the key, as far as its room: a copy through a buffer
    // would read back bytes still on their way from this store.
    auto count = static_cast<std::size_t>(std::popcount(keep));
    _mm512_mask_storeu_epi8(key + n, FirstOf64(std::min(count, kProbeKeyLength - n)),
                            _mm512_maskz_compress_epi8(keep, block));
    n += count;
  }
  length = std::min(n, kProbeKeyLength);
  return true;
}

// The key of a window line longer than kProbeKeyLength, with its first
// eight bytes and its last byte (for the slot's signature) taken from the
// packed blocks in registers: read back from the key, they would wait for
// its masked stores. The first two blocks are taken without a branch on
// the line's bytes, the rest only while the key is short.
template <bool kFold, bool kAsciiOnly>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi")))
bool CompressedLongKey(std::string_view line, char* key, char* head, char& last, std::size_t& length) {
  __m512i block = _mm512_loadu_si512(line.data());
  if (kAsciiOnly && _mm512_movepi8_mask(block) != 0) return false;
  if (kFold) block = MaskFoldBlock(block);
  std::uint64_t keep = MaskKeptBytes(block);
  __m512i packed = _mm512_maskz_compress_epi8(keep, block);
  _mm512_storeu_si512(key, packed);
  auto n = static_cast<std::size_t>(std::popcount(keep));
  const bool head_packed = n >= 8;
  auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(packed)));
  // The packed block that holds the key's last byte, and where in the key
  // it starts.
  __m512i last_block = packed;
  std::size_t last_start = 0;
  for (std::size_t i = 64; i < line.size() && n < kProbeKeyLength; i += 64) {
    std::uint64_t valid = FirstOf64(std::min<std::size_t>(line.size() - i, 64));
    block = _mm512_maskz_loadu_epi8(valid, line.data() + i);
    if (kAsciiOnly && (_mm512_movepi8_mask(block) & valid) != 0) return false;
    if (kFold) block = MaskFoldBlock(block);
    keep = MaskKeptBytes(block) & valid;
    auto count = static_cast<std::size_t>(std::popcount(keep));
    packed = _mm512_maskz_compress_epi8(keep, block);
    _mm512_mask_storeu_epi8(key + n, FirstOf64(std::min(count, kProbeKeyLength - n)), packed);
    if (count > 0) {
      last_block = packed;
      last_start = n;
    }
    n += count;
  }
  length = std::min(n, kProbeKeyLength);
  last = length > 0 ? ByteOf(last_block, length - 1 - last_start) : 0;
  if (head_packed) {
    std::memcpy(head, &first, 8);
  } else {
    std::memcpy(head, key, 8);
  }
  return true;
}

// DeferKey, its first eight bytes from the packed first 64 and, when those
// keep fewer, the packed last 16; `last` gets the key's last byte.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi,lzcnt")))
bool CompressedDeferKey(std::string_view line, char* text, char* head, char& last, std::size_t& key_length) {
  const bool fold = IgnoreCase;
  const bool ascii_only = IgnoreCase && TextIsUtf8();
  std::size_t size = LengthAtMost(line.size(), kProbeKeyLength);
  std::uint64_t valid = FirstOf64(LengthAtMost(size, 64));
  auto tail_valid = static_cast<__mmask16>((1U << (size - LengthAtMost(size, 64))) - 1);
  __m512i low = _mm512_loadu_si512(line.data());
  __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + 64));
  if (ascii_only &&
      ((_mm512_movepi8_mask(low) & valid) | (_mm_movemask_epi8(tail) & tail_valid)) != 0) {
    return false;
  }
  _mm512_storeu_si512(text, low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 64), tail);
  if (fold) {
    low = MaskFoldBlock(low);
    tail = FoldBlock(tail);
  }
  std::uint64_t keep = MaskKeptBytes(low) & valid;
  auto tail_keep = static_cast<__mmask16>(KeptBytes(tail) & tail_valid);
  auto low_count = static_cast<std::size_t>(std::popcount(keep));
  key_length = low_count + static_cast<std::size_t>(std::popcount(static_cast<unsigned>(tail_keep)));
  // The head straight from the packed register: a store and a load back
  // would wait on each other.
  auto first = static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(keep, low))));
  auto from_tail = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_maskz_compress_epi8(tail_keep, tail)));
  if (low_count < 8) first |= from_tail << (8 * low_count);
  std::memcpy(head, &first, 8);
  // The last kept byte is the line's own, folded: the line's bytes are
  // read, not the copy still on its way to `text`.
  std::size_t at = tail_keep != 0 ? 79 - static_cast<std::size_t>(std::countl_zero(static_cast<std::uint16_t>(tail_keep)))
                   : keep != 0    ? 63 - static_cast<std::size_t>(std::countl_zero(keep))
                                  : 0;
  char byte = line.data()[at];
  last = key_length == 0 ? 0 : fold ? FoldAscii(byte) : byte;
  return true;
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi")))
bool CompressedWindowKeyOf(std::string_view line, char* text, char* head, char& last, std::size_t& key_length,
                           bool& deferred) {
  deferred = line.size() <= kProbeKeyLength;
  if (deferred) return CompressedDeferKey(line, text, head, last, key_length);
  if (!IgnoreCase) return CompressedLongKey<false, false>(line, text, head, last, key_length);
  if (!TextIsUtf8()) return CompressedLongKey<true, false>(line, text, head, last, key_length);
  return CompressedLongKey<true, true>(line, text, head, last, key_length);
}
#endif

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
bool PacksKeysAtOnce() { return UsesByteCompress(); }

bool CompressedWindowKey(std::string_view line, char* text, char* head, char& last, std::size_t& key_length,
                         bool& deferred) {
  deferred = false;
  return UsesByteCompress() && CompressedWindowKeyOf(line, text, head, last, key_length, deferred);
}

bool LongKeyEnds(std::string_view line, std::size_t& key_length, char& last) {
  if (!kHasWideVectors || !UseWideKeys || line.size() <= kProbeKeyLength) return false;
  return kHasFastBitDeposit && UseWideMasks ? WideLongKeyEnds<true>(line, key_length, last)
                                            : WideLongKeyEnds<false>(line, key_length, last);
}
#else
bool PacksKeysAtOnce() { return false; }
bool LongKeyEnds(std::string_view, std::size_t&, char&) { return false; }

bool CompressedWindowKey(std::string_view, char*, char*, char&, std::size_t&, bool& deferred) {
  deferred = false;
  return false;
}
#endif

// The bytes a UTF-8 sequence with this lead byte takes, or 1.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

char LastKeptByte(const char* text, std::size_t length) {
  while (length > 0 && IgnoreBlanks && IsBlankOrTab(text[length - 1])) --length;
  if (length == 0) return 0;
  return IgnoreCase ? FoldAscii(text[length - 1]) : text[length - 1];
}

bool HasByteShuffle() {
  return kHasByteShuffle;
}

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

void Normalizer::Add(std::string_view piece, std::string& out) {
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

void Normalizer::Finish(std::string& out) {
  out.append(pending_, pending_length_);
  pending_length_ = 0;
}

// Whether every byte after the lead is a continuation byte.
bool Normalizer::Continues(std::string_view start) {
  for (std::size_t i = 1; i < start.size(); ++i) {
    if ((static_cast<unsigned char>(start[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

#ifdef __SSE2__
// The keys of a line held in the reader's buffer, sixteen bytes a step,
// written straight into the key (kProbeKeyLength bytes of room). They give
// false for a line whose key needs decoding (a byte that is not ASCII under
// I in utf-8), with the key's bytes of no use.

// Without W: the first bytes, folded under I.
bool CopiedKey(std::string_view line, char* key, std::size_t& length) {
  static_assert(kProbeKeyLength % 16 == 0);
#if defined(__x86_64__) && defined(__GNUC__)
  if (IgnoreCase && kHasWideVectors && UseWideKeys) return WideFoldedKey(line, key, length);
#endif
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

bool PackedKey(std::string_view line, char* key, std::size_t& length) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (UsesByteCompress()) {
    if (!IgnoreCase) return CompressedKeyOf<false, false>(line, key, length);
    if (!TextIsUtf8()) return CompressedKeyOf<true, false>(line, key, length);
    return CompressedKeyOf<true, true>(line, key, length);
  }
  if (kHasWideVectors && UseWideKeys) {
    if (!IgnoreCase) return WidePackedKeyOf<false, false>(line, key, length);
    if (!TextIsUtf8()) return WidePackedKeyOf<true, false>(line, key, length);
    return WidePackedKeyOf<true, true>(line, key, length);
  }
#endif
  if (!IgnoreCase) return PackedKeyOf<false, false>(line, key, length);
  if (!TextIsUtf8()) return PackedKeyOf<true, false>(line, key, length);
  return PackedKeyOf<true, true>(line, key, length);
}

// Under W, a line of at most kProbeKeyLength bytes that needs no decoding
// is kept as it is: its key's length (the bytes W keeps) and first eight
// bytes are found without packing the rest, which waits until the line is
// first compared (MakeDeferredKey).
__attribute__((target("ssse3,popcnt"))) bool DeferKey(std::string_view line, char* text, char* head,
                                                      std::size_t& key_length) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (UsesByteCompress()) {
    char last = 0;
    return CompressedDeferKey(line, text, head, last, key_length);
  }
  if (kHasWideVectors && UseWideKeys) return WideDeferKey(line, text, head, key_length);
#endif
  const bool fold = IgnoreCase;
  const bool ascii_only = IgnoreCase && TextIsUtf8();
  std::uint64_t first = 0;
  std::size_t found = 0;  // of the first bytes
  std::size_t n = 0;
  // Every block starts below the key's length, a multiple of 16.
  for (std::size_t i = 0; i < line.size(); i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    unsigned valid = FirstBytes(line.size() - i);
    if (ascii_only && (static_cast<unsigned>(_mm_movemask_epi8(block)) & valid) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i), block);
    unsigned keep = KeptBytes(block) & valid;
    if (found < 8) AddHeadBytes(fold ? FoldBlock(block) : block, keep, first, found);
    n += static_cast<std::size_t>(__builtin_popcount(keep));
  }
  std::memcpy(head, &first, 8);
  key_length = n;
  return true;
}

std::size_t PackKeyInPlace(char* text, std::size_t line_length) {
  std::size_t length = line_length;
  // The packing never writes past the block it has just read.
  std::string_view line(text, line_length);
  if (IgnoreCase) {
    PackedKeyOf<true, false>(line, text, length);
  } else {
    PackedKeyOf<false, false>(line, text, length);
  }
  return length;
}

// The bits of the bytes of a block that are not ASCII, at `shift`.
inline std::uint64_t HighBits(__m128i block, int shift) {
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(block))} << shift;
}

bool FoldedWindowLine(std::string_view line, char* text, bool ascii_only, std::uint64_t& head) {
  static_assert(kProbeKeyLength == 80);
  const char* p = line.data();
  __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  __m128i b4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64));
  if (ascii_only) {
    // Without branches on the length, which text lines do not let foresee:
    // the masks in arithmetic. The first 64 bytes' mask is whole when the
    // line reaches 64.
    std::size_t size = LengthAtMost(line.size(), kProbeKeyLength);
    std::uint64_t high = HighBits(b0, 0) | HighBits(b1, 16) | HighBits(b2, 32) | HighBits(b3, 48);
    std::uint64_t valid = FirstOf64(size);
    std::uint64_t tail_count = (size - 64) & (std::uint64_t{0} - (size >> 6));
    std::uint64_t tail_valid = (std::uint64_t{1} << tail_count) - 1;
    if (((high & valid) | (HighBits(b4, 0) & tail_valid)) != 0) return false;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), b0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), b1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 32), b2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 48), b3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 64), b4);
  head = static_cast<std::uint64_t>(_mm_cvtsi128_si64(FoldBlock(b0)));
  return true;
}

std::size_t FoldKeyInPlace(char* text, std::size_t length) {
  for (std::size_t i = 0; i < kProbeKeyLength; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i), FoldBlock(block));
  }
  return length;
}
#else
bool FoldedWindowLine(std::string_view, char*, bool, std::uint64_t&) { return false; }
std::size_t FoldKeyInPlace(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = FoldAscii(text[i]);
  return length;
}
bool CopiedKey(std::string_view, char*, std::size_t&) { return false; }
bool PackedKey(std::string_view, char*, std::size_t&) { return false; }
bool DeferKey(std::string_view, char*, char*, std::size_t&) { return false; }
std::size_t PackKeyInPlace(char*, std::size_t line_length) { return line_length; }
#endif
