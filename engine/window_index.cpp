#include "engine/window_index.hpp"

#include <algorithm>
#include <cstring>

#include "engine/line_windows.hpp"

namespace {

std::string_view TextOf(WindowLine* const* slots, std::int32_t k) {
  return std::string_view(slots[k]->text, slots[k]->length);
}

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
  std::size_t left = text.size();
  std::uint64_t h = kMultiplier ^ left;
  // Sixteen bytes a step, in two independent folds.
  for (; left >= 16; p += 16, left -= 16) {
    std::uint64_t first, second;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + 8, 8);
    h = Fold(h ^ first, kSecond ^ second);
  }
  if (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = Fold(h ^ word, kSecond);
    p += 8;
    left -= 8;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    if (text.size() >= 8) {
      // The last eight bytes, shifted so that only the unhashed ones count.
      std::memcpy(&word, p + left - 8, 8);
      word >>= (8 - left) * 8;
    } else {
      for (std::size_t i = 0; i < left; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    h = Fold(h ^ word, kSecond);
  }
  return Fold(h, kMultiplier);
}

std::int32_t WindowIndex::FindGroup(WindowLine* const* slots, std::string_view text,
                                    std::uint64_t hash) const {
  for (std::uint64_t b = hash & mask_;; b = (b + 1) & mask_) {
    const Bucket& bucket = buckets_[b];
    if (bucket.generation != generation_) return -1;
    if (bucket.hash != hash) continue;
    const Group& group = groups_[static_cast<std::size_t>(bucket.group)];
    if (TextOf(slots, group.representative) == text) return bucket.group;
  }
}

void WindowIndex::Build(WindowLine* const* slots, const std::uint64_t* hashes,
                        std::int32_t filled) {
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(filled)) size *= 2;
  if (size != buckets_.size()) {
    buckets_.assign(size, Bucket{0, 0, 0});
    generation_ = 0;
  }
  mask_ = size - 1;
  ++generation_;  // empties every bucket at once
  groups_.clear();
  group_of_slot_.resize(static_cast<std::size_t>(filled) + 1);
  for (std::int32_t k = 1; k <= filled; ++k) {
    std::string_view text = TextOf(slots, k);
    std::uint64_t hash = hashes[k];
    std::int32_t g = FindGroup(slots, text, hash);
    if (g < 0) {
      g = static_cast<std::int32_t>(groups_.size());
      groups_.push_back(Group{k, 0, 0});
      std::uint64_t b = hash & mask_;
      while (buckets_[b].generation == generation_) b = (b + 1) & mask_;
      buckets_[b] = Bucket{generation_, g, hash};
    }
    ++groups_[static_cast<std::size_t>(g)].count;
    group_of_slot_[static_cast<std::size_t>(k)] = g;
  }
  std::int32_t start = 0;
  for (Group& group : groups_) {
    group.start = start;
    start += group.count;
    group.count = 0;
  }
  slots_by_group_.resize(static_cast<std::size_t>(filled));
  for (std::int32_t k = 1; k <= filled; ++k) {
    Group& group = groups_[static_cast<std::size_t>(group_of_slot_[static_cast<std::size_t>(k)])];
    slots_by_group_[static_cast<std::size_t>(group.start + group.count++)] = k;
  }
  built_ = true;
}

std::int32_t WindowIndex::FirstMatch(WindowLine* const* slots, const std::uint64_t* hashes,
                                     std::int32_t filled, std::string_view text,
                                     std::int32_t first, std::int32_t last) {
  if (first > last) return 0;
  if (!built_) Build(slots, hashes, filled);
  std::int32_t g = FindGroup(slots, text, Hash(text));
  if (g < 0) return 0;
  const Group& group = groups_[static_cast<std::size_t>(g)];
  auto begin = slots_by_group_.begin() + group.start;
  auto end = begin + group.count;
  auto slot = std::lower_bound(begin, end, first);
  return slot != end && *slot <= last ? *slot : 0;
}
