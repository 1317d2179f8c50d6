// WindowIndex: finds the first line of a window, within a range of slots,
// whose text equals a given text, without comparing the texts slot by slot.
// Lines with the same text form a group; each group lists its slots in
// ascending order, and a hash table leads from a text to its group.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct WindowLine;

class WindowIndex {
 public:
  // Forgets the lines: the index is built again when it is next asked.
  void Clear() { built_ = false; }

  // The first slot from `first` to `last` whose text equals `text`, or 0.
  // `slots[1..filled]` are the window's lines and `hashes[1..filled]` the
  // Hash of each.
  std::int32_t FirstMatch(WindowLine* const* slots, const std::uint64_t* hashes,
                          std::int32_t filled, std::string_view text, std::int32_t first,
                          std::int32_t last);

  static std::uint64_t Hash(std::string_view text);

 private:
  struct Group {
    std::int32_t representative;  // a slot holding the group's text
    std::int32_t start;           // where its slots begin in slots_by_group_
    std::int32_t count;
  };

  void Build(WindowLine* const* slots, const std::uint64_t* hashes, std::int32_t filled);
  // The group holding `text`, or -1.
  std::int32_t FindGroup(WindowLine* const* slots, std::string_view text, std::uint64_t hash) const;

  // A bucket is in use when it carries the current build's generation.
  // It holds its group's hash too, so that a lookup that meets another
  // group's bucket need not look at the group.
  struct Bucket {
    std::uint32_t generation;
    std::int32_t group;
    std::uint64_t hash;
  };

  bool built_ = false;
  std::uint64_t mask_ = 0;
  std::uint32_t generation_ = 0;
  std::vector<Bucket> buckets_;
  std::vector<Group> groups_;
  std::vector<std::int32_t> group_of_slot_;
  std::vector<std::int32_t> slots_by_group_;
};
