#include "engine/line_windows.hpp"

#include <errno.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/line_comparison.hpp"
#include "engine/line_matcher.hpp"
#include "listing/paging.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "platform/process.hpp"

LineWindow Window1;
LineWindow Window2;
std::int64_t WindowBase1 = 0;
std::int64_t WindowBase2 = 0;
bool WindowAtEnd1 = false;
bool WindowAtEnd2 = false;
std::int64_t LastLineNo1 = 0;
std::int64_t LastLineNo2 = 0;
std::int32_t WindowCapacity = 0;
StorageMark HeapMark;
bool UseKeptWindowLines = true;
bool UseLineDigests = true;

namespace {

// The readers of the window loads, kept with their buffers from one load
// to the next.
TextReader g_window_reader1;
TextReader g_window_reader2;

// The ring position of slot k.
std::int32_t PositionOf(const LineWindow& window, std::int64_t k) {
  std::int64_t pos = window.head + k - 1;
  if (pos >= window.ring_size) pos -= window.ring_size;
  return static_cast<std::int32_t>(pos);
}

// Every window line a load can hold, taken at the first load: a load fills
// at most capacity - 1 slots, and always slot 1.
WindowLine* AllocateRing(std::int32_t size) {
  void* storage = AllocateCounted(sizeof(WindowLine) * static_cast<std::size_t>(size));
  if (storage == nullptr) FailRunWithMessage("not enough memory for a window line", ENOMEM);
  return static_cast<WindowLine*>(storage);
}

// Makes `window` an empty load of the file read by `reader`, reading from
// `offset`, the start of its base line.
void StartLoad(LineWindow& window, std::uint64_t offset) {
  window.head = 0;
  window.filled = 0;
  window.index_first = 1;
  window.indexed = 0;
  window.complete = false;
  window.last_floor = 0;
  window.close_searches = 0;
  window.index.Reset(window.ring_size);
  window.reader->SeekTo(offset);
  *window.at_end = false;
}

bool KeepsLinesByDigest();
std::uint64_t WindowLineDigest(std::string_view line);

void StartWindow(LineWindow& window, TextReader& reader, TextReader& sequential,
                 const InputFile& source, std::string_view name, std::int64_t& base, bool& at_end,
                 std::int64_t& last_line_no) {
  window.ring_size = std::max(1, WindowCapacity - 1);
  window.ring = AllocateRing(window.ring_size);
  auto positions = static_cast<std::size_t>(window.ring_size);
  window.hashes = AllocateSparse<std::uint64_t>(positions);
  window.signatures = AllocateSparse<std::uint64_t>(positions);
  window.long_lines = AllocateSparse<LineWindow::LongLine>(positions);
  window.key_tails = AllocateSparse<LineWindow::KeyTail>(positions);
  window.any_long_line = false;
  // Nothing of an earlier run's files: its index named lines by number.
  window.index = WindowIndex();
  window.reader = &reader;
  window.base = &base;
  window.at_end = &at_end;
  window.last_line_no = &last_line_no;
  // Through the descriptor the run opened the input by: never by its name,
  // which may reach another file by now.
  reader.Open(SharedInputFile(source), name);
  // The window reads a little ahead of the sequential reader, and after a
  // fresh load from the current line a little behind it.
  ShareBuffers(reader, sequential);
  reader.IndexLineEnds();
  reader.ReadAheadOfNeed();
  reader.DigestLinesAhead(KeepsLinesByDigest() ? &WindowLineDigest : nullptr);
  last_line_no = 0;
}

// Takes the indexed slots before slot k out of the index, oldest first.
void DropIndexedBefore(LineWindow& window, std::int32_t k) {
  std::int32_t last = std::min(k - 1, window.indexed);
  for (std::int32_t j = window.index_first; j <= last; ++j) {
    std::int32_t pos = PositionOf(window, j);
    window.index.Drop(pos, *window.base + j - 1, window.hashes[static_cast<std::size_t>(pos)]);
  }
  window.index_first = std::max(window.index_first, last + 1);
}

// Moves the window's base on to `base`, whose line starts at `offset`: the
// lines it held from there on stay, and reading goes on after them, as a
// fresh load would read them again; a window that held none of them starts
// a fresh load there.
void Rebase(LineWindow& window, std::int64_t base, std::uint64_t offset) {
  std::int64_t shift = base - *window.base;
  if (shift >= window.filled) {
    DropIndexedBefore(window, window.indexed + 1);
    *window.base = base;
    StartLoad(window, offset);
    return;
  }
  // Under E every search that passes the window reloads it, mostly with
  // the current lines where the last reload left them: nothing moves.
  if (shift == 0) return;
  auto dropped = static_cast<std::int32_t>(shift);
  DropIndexedBefore(window, dropped + 1);
  *window.base = base;
  window.head = PositionOf(window, dropped + 1);
  window.filled -= dropped;
  window.index_first = std::max(1, window.index_first - dropped);
  window.indexed = std::max(window.index_first - 1, window.indexed - dropped);
  // A load that reached the end of the file still does; one that stopped at
  // the capacity has room again.
  window.complete = *window.at_end;
}

// The signature of a window line: from `head` and `key_length`, the key's
// first bytes and length, and under W the key's last byte, from the line
// kept as it is when its key waits (`stored` as ReadWindowLine gives it).
std::uint64_t WindowLineSignature(const char* text, std::size_t stored, const char* head,
                                  std::size_t key_length) {
  if (!IgnoreBlanks) return SlotSignature(head, key_length);
  std::uint64_t first;
  std::memcpy(&first, head, 8);
  char last = (stored & kDeferredKey) != 0 ? LastKeptByte(text, stored & ~kDeferredKey)
              : key_length > 0               ? text[key_length - 1]
                                             : 0;
  return KeptSignature(first, key_length, last);
}

// Under W alone, a line whose first eight bytes and last are not blanks is
// kept as it is, its key waiting, and its signature taken from those bytes.
bool BlankFreeEndsSignature(std::string_view line, std::uint64_t& signature) {
  std::uint64_t first;
  if (IgnoreCase || !HasBlankFreeEnds(line, first)) return false;
  signature = KeptSignature(first, 8, line[line.size() - 1]);
  return true;
}
void KeepAsBlankFreeEnds(std::string_view line, WindowLine& slot) {
  CopyWindowLine(line, slot.text);
  slot.length = static_cast<std::uint8_t>(line.size() | kDeferredKey);
}
bool KeepBlankFreeEnds(std::string_view line, WindowLine& slot, std::uint64_t& signature) {
  if (!BlankFreeEndsSignature(line, signature)) return false;
  KeepAsBlankFreeEnds(line, slot);
  return true;
}

// Under W alone, a line longer than the slot whose key ends within its
// first kLongKeySpan bytes and starts with its first eight is kept as those
// bytes, its key waiting, and its signature taken from the bits of its
// kept bytes: most lines of a long line's file are then never packed.
bool LongLineSignature(std::string_view line, std::uint64_t& signature) {
  std::size_t key_length = 0;
  char last = 0;
  if (IgnoreCase || !LongKeyEnds(line, key_length, last)) return false;
  std::uint64_t first;
  std::memcpy(&first, line.data(), 8);
  signature = KeptSignature(first, key_length, last);
  return true;
}
void KeepAsLongLine(std::string_view line, WindowLine& slot, LineWindow::KeyTail& tail) {
  std::memcpy(slot.text, line.data(), kWindowLineLength);
  std::memcpy(tail.bytes, line.data() + kWindowLineLength, sizeof tail.bytes);
  tail.length = static_cast<std::uint8_t>(std::min(line.size(), kLongKeySpan) - kWindowLineLength);
  slot.length = kLongDeferredKey;
}
bool KeepLongLine(std::string_view line, WindowLine& slot, LineWindow::KeyTail& tail, std::uint64_t& signature) {
  if (!LongLineSignature(line, signature)) return false;
  KeepAsLongLine(line, slot, tail);
  return true;
}

// Whether the window lines are kept by the two rules above, where the
// signature is all that takes work: the reading thread then works it out
// (WindowLineDigest) as it reads the lines' block.
bool KeepsLinesByDigest() {
  return UseLineDigests && IgnoreBlanks && !IgnoreCase && !PacksKeysAtOnce();
}

// The signature of a line that one of the two rules keeps, or 0 (also for
// the rare line of such a signature, which is then kept as without it).
std::uint64_t WindowLineDigest(std::string_view line) {
  std::uint64_t signature = 0;
  bool kept = line.size() <= kWindowLineLength ? BlankFreeEndsSignature(line, signature)
                                               : LongLineSignature(line, signature);
  return kept ? signature : 0;
}

}  // namespace

std::size_t PackKeptLongLine(WindowLine& line, const LineWindow::KeyTail& tail) {
  // The line's kept bytes with room for the packing's reads past them.
  char kept[kLongKeySpan + 32] = {};
  std::memcpy(kept, line.text, kWindowLineLength);
  std::memcpy(kept + kWindowLineLength, tail.bytes, tail.length);
  std::size_t key_length = 0;
  PackedKey(std::string_view(kept, kWindowLineLength + tail.length), line.text, key_length);
  return key_length;
}

std::uint64_t KeySignature(std::string_view key) {
  char start[8] = {};
  std::memcpy(start, key.data(), std::min<std::size_t>(key.size(), sizeof start));
  if (!IgnoreBlanks) return SlotSignature(start, key.size());
  std::uint64_t first;
  std::memcpy(&first, start, 8);
  return KeptSignature(first, key.size(), key.empty() ? 0 : key.back());
}

namespace {

void ReadSlot(LineWindow& window) {
  std::int32_t pos = PositionOf(window, window.filled + 1);
  WindowLine& line = window.ring[pos];
  char head[8];
  std::size_t key_length = 0;
  std::uint64_t start = window.reader->Offset();
  std::size_t stored = ReadWindowLine(*window.reader, line.text, head, key_length);
  line.length = static_cast<std::uint8_t>(stored);
  window.signatures[static_cast<std::size_t>(pos)] = WindowLineSignature(line.text, stored, head, key_length);
  // A line longer than the buffer is read piece by piece, which leaves its
  // whole length with the reader.
  std::uint64_t next = window.reader->Offset();
  if (next - start > LongLineBytes()) {
    window.long_lines[static_cast<std::size_t>(pos)] =
        LineWindow::LongLine{start, next, window.reader->LastLineLength()};
    window.any_long_line = true;
  }
  ++window.filled;
}

// Reads up to `most` buffered lines into the slots after the filled ones,
// each set by `fill(line, slot, signature)`, which may refuse a line (that
// one is then read on its own); what the loop needs is in locals, held by
// value, so that the loop keeps it in registers.
template <typename Fill>
bool ReadBufferedSlotsWith(LineWindow& window, std::size_t most, Fill fill) {
  WindowLine* ring = window.ring;
  std::uint64_t* signatures = window.signatures.get();
  std::int32_t ring_size = window.ring_size;
  std::int32_t pos = PositionOf(window, window.filled + 1);
  std::size_t read = window.reader->ReadBufferedLines(
      most, [ring, signatures, ring_size, &pos, fill](std::string_view line, std::uint64_t digest) {
        if (!fill(line, ring[pos], signatures[pos], pos, digest)) return false;
        if (++pos == ring_size) pos = 0;
        return true;
      });
  window.filled += static_cast<std::int32_t>(read);
  return read > 0;
}

// Reads the slots after the filled ones, up to slot k and as far as the
// load holds, while their lines lie whole in the reader's buffer, without
// coming to the end of the file; false when it reads none.
bool ReadBufferedSlots(LineWindow& window, std::int64_t k) {
  auto most = static_cast<std::size_t>(std::min<std::int64_t>(k, window.ring_size) - window.filled);
  if (KeysAreFirstBytes()) {
    // The usual case: the key is the line's first bytes.
    return ReadBufferedSlotsWith(window, most,
                                 [](std::string_view line, WindowLine& slot, std::uint64_t& signature, std::int32_t, std::uint64_t) {
      std::size_t length = CopyWindowLine(line, slot.text);
      slot.length = static_cast<std::uint8_t>(length);
      signature = SlotSignature(line.data(), length);
      return true;
    });
  }
  if (KeysAreFoldedFirstBytes()) {
    // Under I alone the lines are kept as they are, their keys folded when
    // they are first compared.
    const bool ascii_only = TextIsUtf8();
    return ReadBufferedSlotsWith(window, most,
                                 [ascii_only](std::string_view line, WindowLine& slot, std::uint64_t& signature,
                                               std::int32_t, std::uint64_t) {
                                   std::uint64_t head = 0;
                                   if (!FoldedWindowLine(line, slot.text, ascii_only, head)) return false;
                                   std::size_t length = LengthAtMost(line.size(), kProbeKeyLength);
                                   slot.length = static_cast<std::uint8_t>(length | kDeferredKey);
                                   signature = SignatureOfWord(head, length);
                                   return true;
                                 });
  }
  // Under W: the key (or the line, its key deferred) and its signature; in
  // one call a line where the processor packs 64 bytes a step.
  if (IgnoreBlanks && PacksKeysAtOnce()) {
    return ReadBufferedSlotsWith(window, most,
                                 [](std::string_view line, WindowLine& slot, std::uint64_t& signature, std::int32_t, std::uint64_t) {
      if (KeepBlankFreeEnds(line, slot, signature)) return true;
      char head[8];
      char last = 0;
      std::size_t key_length = 0;
      bool deferred = false;
      if (!CompressedWindowKey(line, slot.text, head, last, key_length, deferred)) return false;
      slot.length = static_cast<std::uint8_t>(deferred ? line.size() | kDeferredKey : key_length);
      std::uint64_t first;
      std::memcpy(&first, head, 8);
      signature = KeptSignature(first, key_length, last);
      return true;
    });
  }
  LineWindow::KeyTail* tails = window.key_tails.get();
  return ReadBufferedSlotsWith(window, most, [tails](std::string_view line, WindowLine& slot, std::uint64_t& signature,
                                                     std::int32_t pos, std::uint64_t digest) {
    // A line the reading thread found one of the two rules to keep.
    if (digest != 0) {
      if (line.size() <= kWindowLineLength) {
        KeepAsBlankFreeEnds(line, slot);
      } else {
        KeepAsLongLine(line, slot, tails[static_cast<std::size_t>(pos)]);
      }
      signature = digest;
      return true;
    }
    if (IgnoreBlanks && KeepBlankFreeEnds(line, slot, signature)) return true;
    if (IgnoreBlanks && line.size() > kWindowLineLength &&
        KeepLongLine(line, slot, tails[static_cast<std::size_t>(pos)], signature)) {
      return true;
    }
    char head[8];
    std::size_t key_length = 0;
    std::size_t stored = 0;
    if (!WindowLineOf(line, slot.text, head, key_length, stored)) return false;
    slot.length = static_cast<std::uint8_t>(stored);
    signature = WindowLineSignature(slot.text, stored, head, key_length);
    return true;
  });
}

// What indexing a line costs, in slots a scan compares. A search is close
// to the one before it when the lines passed between them, this many times
// over, are fewer than its range: once searches keep close (files without
// common lines), the index takes in only a few lines a search and a lookup
// costs less than a scan; where equal lines lie between them, a scan costs
// less than indexing every line passed.
constexpr std::int64_t kIndexCostInSlots = 16;
// The same where the scan compares four signatures a step, and eight.
constexpr std::int64_t kIndexCostInAvx2Slots = 32;
constexpr std::int64_t kIndexCostInWideSlots = 64;
// Close searches in a row before the index is used.
constexpr std::int32_t kCloseSearchesForIndex = 4;

// Reads on from slot `from` towards `last` in growing steps, so that a line
// found near the start of a range costs no reading of the rest; `look`
// searches the slots read, (from, upto), and gives the slot found or 0.
template <typename Look>
std::int32_t SearchReading(LineWindow& window, std::int32_t from, std::int32_t last, Look look) {
  std::int32_t step = 64;
  // A range that ends a little after the slots read (each search of a run
  // of changed lines reaches a line further) is read first, a step ahead:
  // one look then covers it, and the reading is done a step at a time.
  if (last > window.filled && last - window.filled <= step && !window.complete) {
    ReadSlotsTo(window, std::int64_t{window.filled} + step);
  }
  for (;;) {
    std::int32_t upto = std::min(last, window.filled);
    if (upto >= from) {
      std::int32_t slot = look(from, upto);
      if (slot != 0) return slot <= last ? slot : 0;
      from = upto + 1;
    }
    if (upto >= last || window.complete) return 0;
    ReadSlotsTo(window, std::min<std::int64_t>(last, std::int64_t{window.filled} + step));
    step *= 2;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// FirstEqualWord eight words a step, on processors that have AVX-512.
__attribute__((target("avx512f,bmi"))) std::int32_t FirstEqualWordAvx512(const std::uint64_t* words,
                                                                         std::int32_t count, std::uint64_t value) {
  const __m512i wanted = _mm512_set1_epi64(static_cast<long long>(value));
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    unsigned equal = _mm512_cmpeq_epi64_mask(_mm512_loadu_si512(words + i), wanted);
    if (equal != 0) return i + std::countr_zero(equal);
  }
  if (i == count) return count;
  auto rest = static_cast<__mmask8>((1u << (count - i)) - 1);
  unsigned equal = _mm512_mask_cmpeq_epi64_mask(rest, _mm512_maskz_loadu_epi64(rest, words + i), wanted);
  return equal != 0 ? i + std::countr_zero(equal) : count;
}

bool HasWordMasks() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("bmi");
  return has && UseWideMasks;
}

// FirstEqualWord four words a step, on processors that have AVX2; the last
// words one at a time.
__attribute__((target("avx2,bmi"))) std::int32_t FirstEqualWordAvx2(const std::uint64_t* words,
                                                                    std::int32_t count, std::uint64_t value) {
  const __m256i wanted = _mm256_set1_epi64x(static_cast<long long>(value));
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256i equal = _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)), wanted);
    auto lanes = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(equal)));
    if (lanes != 0) return i + std::countr_zero(lanes);
  }
  while (i < count && words[i] != value) ++i;
  return i;
}

bool HasWordVectors() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return has && UseWideKeys;
}
#endif

// How many words FirstEqualWord compares a step.
int WordsAScanStep() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWordMasks()) return 8;
  if (HasWordVectors()) return 4;
#endif
  return 1;
}

// The first of the `count` words from `words` that equals `value`, or count.
std::int32_t FirstEqualWord(const std::uint64_t* words, std::int32_t count, std::uint64_t value) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWordMasks()) return FirstEqualWordAvx512(words, count, value);
  if (HasWordVectors()) return FirstEqualWordAvx2(words, count, value);
#endif
  std::int32_t i = 0;
  while (i < count && words[i] != value) ++i;
  return i;
}

std::int32_t ScanForSlot(LineWindow& window, std::string_view text, std::int32_t first,
                         std::int32_t last) {
  std::uint64_t signature = KeySignature(text);
  const std::uint64_t* signatures = window.signatures.get();
  return SearchReading(window, first, last, [&](std::int32_t from, std::int32_t upto) {
    // The slots lie in at most two runs of the ring.
    while (from <= upto) {
      std::int32_t pos = PositionOf(window, from);
      std::int32_t run = std::min(upto - from + 1, window.ring_size - pos);
      for (std::int32_t i = 0; i < run; ++i) {
        i += FirstEqualWord(signatures + pos + i, run - i, signature);
        if (i < run && SlotText(window, from + i) == text) return from + i;
      }
      from += run;
    }
    return 0;
  });
}

// Passed lines taken out of the index at a time.
constexpr std::int32_t kDropBatch = 256;
// Lines read past the ones a search needs that the index takes in with them.
constexpr std::int32_t kIndexAhead = 15;

// Puts the slots up to k into the index. Slots before `floor` are never
// asked for again: they leave it, and an index that ends before them starts
// again at `floor`.
void IndexTo(LineWindow& window, std::int32_t k, std::int32_t floor) {
  if (window.indexed < floor - 1) {
    DropIndexedBefore(window, window.indexed + 1);
    window.index.Reset(window.ring_size);
    window.index_first = floor;
    window.indexed = floor - 1;
  } else if (floor - window.index_first >= kDropBatch) {
    // Lines the searches have passed leave the index, which keeps it as
    // small as the ranges searched; many at a time, so that their buckets
    // are fetched together.
    DropIndexedBefore(window, floor);
  }
  if (window.indexed >= k) return;
  // The lines read past k are taken in with it: where each search reaches
  // a line further (files without common lines), the index then takes in
  // a run of lines at a time, whose buckets are fetched together while the
  // run is hashed, instead of one line a search that waits for its bucket.
  // A lookup never gives a line past the range it asked for.
  std::int32_t last = std::max(k, std::min(window.filled, k + kIndexAhead));
  std::int32_t first = window.indexed + 1;
  for (std::int32_t j = first; j <= last; ++j) {
    std::int32_t pos = PositionOf(window, j);
    std::uint64_t hash = WindowIndex::Hash(SlotText(window, j));
    window.hashes[static_cast<std::size_t>(pos)] = hash;
    window.index.Prefetch(hash);
  }
  for (std::int32_t j = first; j <= last; ++j) {
    std::int32_t pos = PositionOf(window, j);
    window.index.Add(window.ring, pos, *window.base + j - 1, window.hashes[static_cast<std::size_t>(pos)]);
  }
  window.indexed = last;
}

}  // namespace

void ReadSlotsTo(LineWindow& window, std::int64_t k) {
  while (window.filled < k && !window.complete) {
    // Slot 1 is always read, with an empty text at the end of the file.
    if (window.filled >= window.ring_size) {
      window.complete = true;
      return;
    }
    if (ReadBufferedSlots(window, k)) {
      if (window.filled >= window.ring_size) window.complete = true;
      continue;
    }
    ReadSlot(window);
    if (window.reader->AtEnd()) {
      window.complete = true;
      *window.at_end = true;
      *window.last_line_no = *window.base + window.filled - 1;
    } else if (window.filled >= window.ring_size) {
      window.complete = true;
    }
  }
}

std::int32_t CapacityForFreeMemory(std::int64_t free_memory) {
  // (free memory - 3200) / 2 / 88, rounded to the nearest whole number,
  // halves away from zero; in whole numbers, so that the program needs no
  // mathematics library.
  constexpr std::int64_t kPerLine = 2 * 88;
  constexpr std::int32_t kLeast = -1000000000;
  // Far below the least capacity the answer is that least, and the
  // subtraction below cannot overflow.
  if (free_memory < 2 * kPerLine * kLeast) return kLeast;
  std::int64_t excess = free_memory - 3200;
  std::int64_t capacity = excess >= 0 ? (excess + kPerLine / 2) / kPerLine
                                      : -((kPerLine / 2 - excess) / kPerLine);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(capacity, kLeast, kMaxWindowCapacity));
}

bool IndexedHash(const LineWindow& window, std::int64_t line_no, std::uint64_t& hash) {
  if (window.ring == nullptr) return false;
  std::int64_t k = line_no - *window.base + 1;
  if (k < 1 || k > window.filled) return false;
  // A position's hash is written with the line the index takes there.
  std::int32_t pos = PositionOf(window, k);
  if (window.index.LineAddedAt(pos) != line_no) return false;
  hash = window.hashes[static_cast<std::size_t>(pos)];
  return true;
}

std::int32_t FirstMatchingSlot(LineWindow& window, std::string_view text, std::int32_t first,
                               std::int32_t last, std::int32_t floor, const std::uint64_t* known_hash) {
  if (first > last) return 0;
  std::int64_t floor_line = *window.base + floor - 1;
  std::int64_t passed = floor_line - window.last_floor;
  window.last_floor = floor_line;
  const int words = WordsAScanStep();
  std::int64_t index_cost = words == 8 ? kIndexCostInWideSlots : words == 4 ? kIndexCostInAvx2Slots : kIndexCostInSlots;
  window.close_searches = index_cost * passed < last - first + 1 ? window.close_searches + 1 : 0;
  bool indexed_already = window.index_first <= first && window.indexed >= last;
  if (!indexed_already && window.close_searches < kCloseSearchesForIndex) {
    return ScanForSlot(window, text, first, last);
  }
  std::uint64_t hash = known_hash != nullptr ? *known_hash : WindowIndex::Hash(text);
  return SearchReading(window, first, last, [&](std::int32_t, std::int32_t upto) {
    IndexTo(window, upto, floor);
    std::int64_t line = window.index.FirstFrom(window.ring, text, hash, *window.base + first - 1,
                                               *window.base + floor - 1);
    return line == 0 ? 0 : static_cast<std::int32_t>(line - *window.base + 1);
  });
}

bool FindKnownLongLine(const LineWindow& window, std::int64_t line_no, std::uint64_t start,
                       std::uint64_t& next, std::uint64_t& length) {
  if (window.reader == nullptr) return false;
  std::int64_t k = line_no - *window.base + 1;
  if (k < 1 || k > window.filled) return false;
  const LineWindow::LongLine& line = window.long_lines[static_cast<std::size_t>(PositionOf(window, k))];
  if (line.start != start || line.next <= start) return false;
  next = line.next;
  length = line.length;
  return true;
}

std::uint64_t WindowReadsFrom(const LineWindow& window, std::int64_t line_no,
                              std::uint64_t line_start) {
  if (window.reader == nullptr) return 0;
  std::int64_t ahead = line_no - *window.base;
  if (ahead > kMaxWindowCapacity && ahead >= window.filled) return line_start;
  return window.reader->Offset();
}

void SizeWindows() {
  WindowCapacity = CapacityForFreeMemory(FreeMemory());
  LineNo1 = 1;
  LineNo2 = 1;
  LineStart1 = 0;
  LineStart2 = 0;
  HeapMark = MarkStorage();
  ScreenLineCount = 0;
  ReloadWindows(true);
}

void ReloadWindows(bool first_load) {
  ShowBanner(kReloadBannerText, first_load);
  if (first_load) {
    ReleaseStorageTo(HeapMark);
    HeapMark = MarkStorage();
    StartWindow(Window1, g_window_reader1, Input1, Source1, FileName1.View(), WindowBase1, WindowAtEnd1,
                LastLineNo1);
    StartWindow(Window2, g_window_reader2, Input2, Source2, FileName2.View(), WindowBase2, WindowAtEnd2,
                LastLineNo2);
    WindowBase1 = LineNo1;
    WindowBase2 = LineNo2;
    StartLoad(Window1, LineStart1);
    StartLoad(Window2, LineStart2);
  } else if (UseKeptWindowLines) {
    // The new windows start at the current lines, never before the old bases.
    Rebase(Window1, LineNo1, LineStart1);
    Rebase(Window2, LineNo2, LineStart2);
  } else {
    WindowBase1 = LineNo1;
    WindowBase2 = LineNo2;
    StartLoad(Window1, LineStart1);
    StartLoad(Window2, LineStart2);
  }
  if (!UseKeptWindowLines) {
    ReadSlotsTo(Window1, kWindowSlots);
    ReadSlotsTo(Window2, kWindowSlots);
  }
  // The banner's three lines count, and the screen may pause under it.
  CountScreenLines(3);
}

void GiveBackWindowStorage() {
  for (LineWindow* window : {&Window1, &Window2}) {
    if (window->reader != nullptr) window->reader->Close();
    window->ring = nullptr;
    window->ring_size = 0;
    window->filled = window->indexed = 0;
    window->complete = false;
  }
  ReleaseStorageTo(HeapMark);
}
