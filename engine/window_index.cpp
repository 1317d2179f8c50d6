#include "engine/window_index.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/line_windows.hpp"
#include "platform/text_reader.hpp"

namespace {

// Multiplies as 128 bits and folds the halves: a fast, well-mixing step.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSecond = 0xE7037ED1A0B428DBULL;

#if defined(__x86_64__) && defined(__GNUC__)
bool HasWideHash() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
  return has && UseWideMasks;
}

// The most bytes WideHash takes: a window line, or a probe key.
constexpr std::size_t kWideHashBytes = 80;

// A hash of up to 80 bytes in a fixed number of steps: the bytes, zero
// past the text, as ten words, each word plus its own constant multiplied
// half by half (the NH hash), the products summed, then mixed with the
// size. No step depends on the length, so that lines of every length cost
// the same and no branch on it is mispredicted.
__attribute__((target("avx512f,avx512bw,avx512vl,bmi2"))) std::uint64_t WideHash(const char* p, std::size_t size) {
  const __mmask64 head_mask = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(std::min<std::size_t>(size, 64)));
  const __mmask16 tail_mask =
      static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(size > 64 ? size - 64 : 0)));
  const __m512i head_keys = _mm512_set_epi64(
      static_cast<long long>(0x3C6EF372FE94F82BULL), static_cast<long long>(0xA54FF53A5F1D36F1ULL),
      static_cast<long long>(0x510E527FADE682D1ULL), static_cast<long long>(0x9B05688C2B3E6C1FULL),
      static_cast<long long>(0x1F83D9ABFB41BD6BULL), static_cast<long long>(0x5BE0CD19137E2179ULL),
      static_cast<long long>(0xCBBB9D5DC1059ED8ULL), static_cast<long long>(0x629A292A367CD507ULL));
  const __m128i tail_keys = _mm_set_epi64x(static_cast<long long>(0x9159015A3070DD17ULL),
                                           static_cast<long long>(0x152FECD8F70E5939ULL));
  __m512i head = _mm512_add_epi64(_mm512_maskz_loadu_epi8(head_mask, p), head_keys);
  __m128i tail = _mm_add_epi64(_mm_maskz_loadu_epi8(tail_mask, p + 64), tail_keys);
  __m512i products = _mm512_mul_epu32(head, _mm512_srli_epi64(head, 32));
  __m128i tail_products = _mm_mul_epu32(tail, _mm_srli_epi64(tail, 32));
  __m256i sum4 = _mm256_add_epi64(_mm512_castsi512_si256(products), _mm512_extracti64x4_epi64(products, 1));
  __m128i sum2 = _mm_add_epi64(_mm_add_epi64(_mm256_castsi256_si128(sum4), _mm256_extracti128_si256(sum4, 1)),
                               tail_products);
  std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum2)) +
                      static_cast<std::uint64_t>(_mm_extract_epi64(sum2, 1));
  return Fold(Fold(sum, kSecond ^ size), kMultiplier);
}

const bool kHasAvx2Hash = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// The NH step of WideHash on four words: each word plus its constant,
// multiplied half by half.
__attribute__((target("avx2"))) inline __m256i NhWords(__m256i words, __m256i keys) {
  __m256i sum = _mm256_add_epi64(words, keys);
  return _mm256_mul_epu32(sum, _mm256_srli_epi64(sum, 32));
}

// A hash of 16 to 80 bytes with AVX2, which loads no byte past the text:
// the first and the last 32 bytes (16 under 32), overlapping, and the 32
// after the first past 64; the size, mixed in at the end, tells the
// overlaps apart. A text costs the same whatever its bytes.
__attribute__((target("avx2"))) std::uint64_t Avx2Hash(const char* p, std::size_t size) {
  const __m256i first_keys =
      _mm256_set_epi64x(static_cast<long long>(0x3C6EF372FE94F82BULL), static_cast<long long>(0xA54FF53A5F1D36F1ULL),
                        static_cast<long long>(0x510E527FADE682D1ULL), static_cast<long long>(0x9B05688C2B3E6C1FULL));
  const __m256i last_keys =
      _mm256_set_epi64x(static_cast<long long>(0x1F83D9ABFB41BD6BULL), static_cast<long long>(0x5BE0CD19137E2179ULL),
                        static_cast<long long>(0xCBBB9D5DC1059ED8ULL), static_cast<long long>(0x629A292A367CD507ULL));
  const __m256i middle_keys =
      _mm256_set_epi64x(static_cast<long long>(0x9159015A3070DD17ULL), static_cast<long long>(0x152FECD8F70E5939ULL),
                        static_cast<long long>(0x67332667FFC00B31ULL), static_cast<long long>(0x8EB44A8768581511ULL));
  __m256i products;
  if (size >= 32) {
    products = _mm256_add_epi64(
        NhWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), first_keys),
        NhWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + size - 32)), last_keys));
    if (size > 64) {
      products = _mm256_add_epi64(
          products, NhWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), middle_keys));
    }
  } else {
    __m256i halves = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size - 16)), 1);
    products = NhWords(halves, first_keys);
  }
  __m128i sum2 = _mm_add_epi64(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1));
  std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum2)) +
                      static_cast<std::uint64_t>(_mm_extract_epi64(sum2, 1));
  return Fold(Fold(sum, kSecond ^ size), kMultiplier);
}
#endif

}  // namespace

std::uint64_t WindowIndex::Hash(std::string_view text) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (text.size() <= kWideHashBytes) {
    if (HasWideHash()) return WideHash(text.data(), text.size());
    if (text.size() >= 16 && kHasAvx2Hash) return Avx2Hash(text.data(), text.size());
  }
#endif
  return PlainHash(text);
}

std::uint64_t WindowIndex::PlainHash(std::string_view text) {
  const char* p = text.data();
  std::size_t size = text.size();
  // The size in the top byte, clear of the bytes of a text under 8 bytes,
  // whose first bytes it would otherwise cancel ("yd" and "xd\0").
  std::uint64_t h = kMultiplier ^ (std::uint64_t{size} << 56);
  auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  // Sixteen bytes a step; the last step takes the last sixteen bytes, which
  // may overlap the ones before, and a text of 8 to 15 bytes its first and
  // last eight: the size, hashed first, tells the overlaps apart.
  std::size_t done = 0;
  for (; size - done > 16; done += 16) h = Fold(h ^ word(p + done), kSecond ^ word(p + done + 8));
  if (size >= 16) {
    h = Fold(h ^ word(p + size - 16), kSecond ^ word(p + size - 8));
  } else if (size >= 8) {
    h = Fold(h ^ word(p), kSecond ^ word(p + size - 8));
  } else {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < size; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    h = Fold(h ^ w, kSecond);
  }
  return Fold(h, kMultiplier);
}

namespace {

// The table a fresh index starts with: 8 KiB.
constexpr std::size_t kFirstBucketCount = 1024;

}  // namespace

void WindowIndex::Reset(std::int32_t positions) {
  // Ring positions fit a bucket's sixteen bits.
  static_assert(kMaxWindowCapacity + 2 < 0xFFFF);
  std::size_t largest = 16;
  while (largest < 4 * static_cast<std::size_t>(positions)) largest *= 2;
  if (largest != largest_count_ || !buckets_) {
    largest_count_ = largest;
    bucket_count_ = std::min(largest, kFirstBucketCount);
    buckets_ = AllocateZeroed<Bucket>(bucket_count_);
  } else if (groups_ != 0) {
    std::fill_n(buckets_.get(), bucket_count_, Bucket{});
  }
  if (link_count_ != static_cast<std::size_t>(positions)) {
    link_count_ = static_cast<std::size_t>(positions);
    links_ = AllocateSparse<Link>(link_count_);
  }
  mask_ = bucket_count_ - 1;
  groups_ = 0;
}

void WindowIndex::Grow() {
  std::size_t size = 2 * bucket_count_;
  ZeroedArray<Bucket> grown = AllocateZeroed<Bucket>(size);
  std::uint64_t mask = size - 1;
  for (std::size_t b = 0; b < bucket_count_; ++b) {
    if (Empty(b)) continue;
    std::uint64_t to = buckets_[b].tag & mask;
    while (grown[to].tag != 0) to = (to + 1) & mask;
    grown[to] = buckets_[b];
    links_[grown[to].oldest_pos].bucket = static_cast<std::uint32_t>(to);
  }
  buckets_ = std::move(grown);
  bucket_count_ = size;
  mask_ = mask;
}

std::int64_t WindowIndex::FindGroup(const WindowLine* ring, std::string_view text,
                                    std::uint32_t tag, std::uint64_t* free_bucket) const {
  for (std::uint64_t b = HomeOf(tag);; b = (b + 1) & mask_) {
    const Bucket& bucket = buckets_[b];
    if (bucket.tag == tag) {
      const WindowLine& line = ring[bucket.newest_pos];
      if (std::string_view(line.text, line.length) == text) return static_cast<std::int64_t>(b);
    } else if (bucket.tag == 0) {
      if (free_bucket != nullptr) *free_bucket = b;
      return -1;
    }
  }
}

void WindowIndex::Add(const WindowLine* ring, std::int32_t pos, std::int64_t line,
                      std::uint64_t hash) {
  const WindowLine& added = ring[pos];
  std::uint32_t tag = TagOf(hash);
  std::uint64_t free_bucket = 0;
  std::int64_t found = FindGroup(ring, std::string_view(added.text, added.length), tag, &free_bucket);
  Link& link = links_[static_cast<std::size_t>(pos)];
  link.line = line;
  link.next_pos = -1;
  auto at = static_cast<std::uint16_t>(pos);
  if (found < 0) {
    buckets_[free_bucket] = Bucket{tag, at, at};
    link.bucket = static_cast<std::uint32_t>(free_bucket);
    // At most a quarter of the buckets in use keeps the searches short.
    if (++groups_ * 4 > bucket_count_ && bucket_count_ < largest_count_) Grow();
    return;
  }
  Bucket& bucket = buckets_[static_cast<std::size_t>(found)];
  links_[bucket.newest_pos].next_pos = pos;
  bucket.newest_pos = at;
}

void WindowIndex::Erase(std::uint64_t b) {
  // The groups after b up to the next empty bucket stay findable only if
  // none of them starts its search after the hole: one that does moves
  // back into it, leaving a hole of its own.
  std::uint64_t hole = b;
  for (std::uint64_t next = (hole + 1) & mask_; !Empty(next); next = (next + 1) & mask_) {
    std::uint64_t home = HomeOf(buckets_[next].tag);
    // Whether home lies cyclically in (hole, next]: the group is then
    // still reached from it with the hole before it.
    bool stays = ((next - home) & mask_) < ((next - hole) & mask_);
    if (stays) continue;
    buckets_[hole] = buckets_[next];
    links_[buckets_[hole].oldest_pos].bucket = static_cast<std::uint32_t>(hole);
    hole = next;
  }
  buckets_[hole].tag = 0;
  --groups_;
}

void WindowIndex::Drop(std::int32_t pos, std::int64_t line, std::uint64_t hash) {
  // The line leads to its group's bucket while it is the group's oldest.
  // It is not when a question has moved the group past this line, which it
  // has let go already: no group then has it as its oldest.
  const Link& link = links_[static_cast<std::size_t>(pos)];
  if (link.line != line || link.bucket >= bucket_count_) return;
  Bucket& bucket = buckets_[link.bucket];
  if (bucket.tag != TagOf(hash) || bucket.oldest_pos != pos) return;
  if (bucket.newest_pos == pos) {
    Erase(link.bucket);
  } else {
    bucket.oldest_pos = static_cast<std::uint16_t>(link.next_pos);
    links_[bucket.oldest_pos].bucket = link.bucket;
  }
}

std::int64_t WindowIndex::FirstFrom(const WindowLine* ring, std::string_view text,
                                    std::uint64_t hash, std::int64_t first, std::int64_t floor) {
  std::int64_t found = FindGroup(ring, text, TagOf(hash), nullptr);
  if (found < 0) return 0;
  Bucket& bucket = buckets_[static_cast<std::size_t>(found)];
  // Lines before the floor are never asked for again: the group forgets them.
  if (bucket.oldest_pos != bucket.newest_pos && links_[bucket.oldest_pos].line < floor) {
    do {
      bucket.oldest_pos = static_cast<std::uint16_t>(links_[bucket.oldest_pos].next_pos);
    } while (bucket.oldest_pos != bucket.newest_pos && links_[bucket.oldest_pos].line < floor);
    links_[bucket.oldest_pos].bucket = static_cast<std::uint32_t>(found);
  }
  for (std::int32_t pos = bucket.oldest_pos;; pos = links_[static_cast<std::size_t>(pos)].next_pos) {
    const Link& link = links_[static_cast<std::size_t>(pos)];
    if (link.line >= first) return link.line;
    if (pos == bucket.newest_pos) return 0;
  }
}
