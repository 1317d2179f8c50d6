// WindowIndex: finds the first line of a window, from a given line on, whose
// text equals a given text, without comparing the texts line by line.
//
// Lines with the same text form a group: a hash table leads from a text to
// its group, which knows its oldest and newest line, and each line leads to
// the next line of its group. A group whose lines have all left is taken
// out of the table at once, so that the table holds only the groups of the
// window and a search for a text the window lacks ends after a bucket or
// two. Lines come in at the window's far end and
// leave at its near end, in the order of their numbers, so a reload that
// keeps lines keeps their index and a load indexes only the lines it reads.
// Lines are named by their number and found in the window's ring of lines
// by their position in it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/memory.hpp"

struct WindowLine;

class WindowIndex {
 public:
  // Forgets every line; the ring has `positions` positions. The table
  // starts small and grows with the groups it holds, so that a window
  // whose searches reach only part of it keeps its table in the cache.
  // Quickest when every line has been dropped.
  void Reset(std::int32_t positions);

  // Adds `line`, held at ring position `pos` with `hash` (Hash of its
  // text), after every line added before it.
  void Add(const WindowLine* ring, std::int32_t pos, std::int64_t line, std::uint64_t hash);
  // Takes out `line`, at `pos` with `hash`: the oldest line the index
  // still holds.
  void Drop(std::int32_t pos, std::int64_t line, std::uint64_t hash);

  // The first line from `first` on whose text is `text`, or 0. No later
  // question asks for lines before `floor` (at most `first`), which the
  // group of the text may forget.
  std::int64_t FirstFrom(const WindowLine* ring, std::string_view text, std::uint64_t hash,
                         std::int64_t first, std::int64_t floor);

  // A hash of `text`: of a text of at most 80 bytes taken in a fixed number
  // of steps where the processor has AVX-512 (and UseWideMasks is on), of
  // one of 16 to 80 bytes in two or three steps with AVX2, else PlainHash.
  // Both windows of a run hash alike.
  static std::uint64_t Hash(std::string_view text);
  // Sixteen bytes a step, a step fewer for a shorter text.
  static std::uint64_t PlainHash(std::string_view text);

  // Starts fetching the bucket where a search for a text of `hash` begins.
  void Prefetch(std::uint64_t hash) const {
    if (bucket_count_ != 0) __builtin_prefetch(&buckets_[HomeOf(TagOf(hash))]);
  }

  // For tests: how many groups (distinct texts) the index holds.
  std::size_t GroupCount() const { return groups_; }

  // The line last added at ring position `pos` (0 before any).
  std::int64_t LineAddedAt(std::int32_t pos) const {
    return static_cast<std::size_t>(pos) < link_count_ ? links_[static_cast<std::size_t>(pos)].line : 0;
  }

 private:
  // A bucket is empty when its tag is 0. A group's tag is the high half of
  // its text's Hash (0 made 1); its search starts at the bucket the tag's
  // low bits name, and it lies at the first empty bucket from there on.
  // Eight bytes, and the table kept at most a quarter full, so that the
  // tables of both windows stay within a core's cache and a search for a
  // text the window lacks mostly ends at its first bucket; a group's lines
  // are named by their ring positions, whose links give their numbers.
  struct Bucket {
    std::uint32_t tag;
    std::uint16_t oldest_pos;
    std::uint16_t newest_pos;
  };
  // For each ring position: the line held there and the position of the
  // next line of its group (-1 while none has come). The oldest line of a
  // group knows its group's bucket, so that dropping it needs no search.
  struct Link {
    std::int64_t line;
    std::int32_t next_pos;
    std::uint32_t bucket;
  };

  static std::uint32_t TagOf(std::uint64_t hash) {
    auto tag = static_cast<std::uint32_t>(hash >> 32);
    return tag == 0 ? 1 : tag;
  }
  // The bucket of the group of `text`, or -1; `free_bucket` is set to the
  // bucket where the group would be put.
  std::int64_t FindGroup(const WindowLine* ring, std::string_view text, std::uint32_t tag,
                         std::uint64_t* free_bucket) const;
  // Empties bucket b, moving back the groups after it that would otherwise
  // be cut off from where their search starts.
  void Erase(std::uint64_t b);
  // Doubles the table, moving every group to its place in the larger one.
  void Grow();
  bool Empty(std::uint64_t b) const { return buckets_[b].tag == 0; }
  std::uint64_t HomeOf(std::uint32_t tag) const { return tag & mask_; }

  ZeroedArray<Bucket> buckets_;
  std::size_t bucket_count_ = 0;
  std::size_t largest_count_ = 0;  // four times the positions: never full
  std::size_t groups_ = 0;
  ZeroedArray<Link> links_;
  std::size_t link_count_ = 0;
  std::uint64_t mask_ = 0;
};
