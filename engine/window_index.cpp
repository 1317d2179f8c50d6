#include "engine/window_index.hpp"

#include <algorithm>
#include <cstring>

#include "engine/line_windows.hpp"

namespace {

// Multiplies as 128 bits and folds the halves: a fast, well-mixing step.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSecond = 0xE7037ED1A0B428DBULL;

}  // namespace

std::uint64_t WindowIndex::Hash(std::string_view text) {
  const char* p = text.data();
  std::size_t size = text.size();
  std::uint64_t h = kMultiplier ^ size;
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

void WindowIndex::Reset(std::int32_t positions) {
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(positions)) size *= 2;
  if (size != bucket_count_) {
    buckets_ = AllocateZeroed<Bucket>(size);
    bucket_count_ = size;
    generation_ = 0;
  }
  links_.resize(static_cast<std::size_t>(positions));
  mask_ = size - 1;
  // Empties every bucket at once; an erased bucket has generation 0.
  ++generation_;
  if (generation_ == 0) {
    std::fill_n(buckets_.get(), size, Bucket{});
    generation_ = 1;
  }
}

std::int64_t WindowIndex::FindGroup(const WindowLine* ring, std::string_view text,
                                    std::uint64_t hash, std::uint64_t* free_bucket) const {
  auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::uint64_t b = HomeOf(tag);; b = (b + 1) & mask_) {
    if (Empty(b)) {
      if (free_bucket != nullptr) *free_bucket = b;
      return -1;
    }
    const Bucket& bucket = buckets_[b];
    if (bucket.tag != tag) continue;
    const WindowLine& line = ring[bucket.newest_pos];
    if (std::string_view(line.text, line.length) == text) return static_cast<std::int64_t>(b);
  }
}

void WindowIndex::Add(const WindowLine* ring, std::int32_t pos, std::int64_t line,
                      std::uint64_t hash) {
  const WindowLine& added = ring[pos];
  std::uint64_t free_bucket = 0;
  std::int64_t found = FindGroup(ring, std::string_view(added.text, added.length), hash, &free_bucket);
  Link& link = links_[static_cast<std::size_t>(pos)];
  link.line = line;
  link.next_pos = -1;
  if (found < 0) {
    buckets_[free_bucket] = Bucket{static_cast<std::uint32_t>(hash >> 32), generation_, pos, pos};
    return;
  }
  Bucket& bucket = buckets_[static_cast<std::size_t>(found)];
  links_[static_cast<std::size_t>(bucket.newest_pos)].next_pos = pos;
  bucket.newest_pos = pos;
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
    hole = next;
  }
  buckets_[hole].generation = 0;
}

void WindowIndex::Drop(std::int32_t pos, std::int64_t line, std::uint64_t hash) {
  // The group whose oldest line is at `pos`, found without its text: no
  // other group holds that position. None has it when a question has moved
  // the group past this line, which it has let go already.
  auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::uint64_t b = HomeOf(tag); !Empty(b); b = (b + 1) & mask_) {
    Bucket& bucket = buckets_[b];
    if (bucket.tag != tag || bucket.oldest_pos != pos) continue;
    if (links_[static_cast<std::size_t>(pos)].line != line) return;
    if (bucket.newest_pos == pos) {
      Erase(b);
    } else {
      bucket.oldest_pos = links_[static_cast<std::size_t>(pos)].next_pos;
    }
    return;
  }
}

std::int64_t WindowIndex::FirstFrom(const WindowLine* ring, std::string_view text,
                                    std::uint64_t hash, std::int64_t first, std::int64_t floor) {
  std::int64_t found = FindGroup(ring, text, hash, nullptr);
  if (found < 0) return 0;
  Bucket& bucket = buckets_[static_cast<std::size_t>(found)];
  // Lines before the floor are never asked for again: the group forgets them.
  while (bucket.oldest_pos != bucket.newest_pos &&
         links_[static_cast<std::size_t>(bucket.oldest_pos)].line < floor) {
    bucket.oldest_pos = links_[static_cast<std::size_t>(bucket.oldest_pos)].next_pos;
  }
  for (std::int32_t pos = bucket.oldest_pos;; pos = links_[static_cast<std::size_t>(pos)].next_pos) {
    const Link& link = links_[static_cast<std::size_t>(pos)];
    if (link.line >= first) return link.line;
    if (pos == bucket.newest_pos) return 0;
  }
}
