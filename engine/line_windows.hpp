// Line windows: the look-ahead buffers of the matcher. Each window holds the
// first 80 characters of a run of consecutive lines of its file, starting
// at the line that was current when it was loaded. Both windows are loaded
// once before the comparison and reloaded together, from the current lines,
// whenever a look-ahead probe runs past what they hold.
//
// Run control calls SizeWindows once; the matcher calls ReloadWindows and
// reads the slots; the sorted report gives the storage back at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/line_comparison.hpp"
#include "engine/window_index.hpp"
#include "platform/memory.hpp"
#include "platform/text_reader.hpp"

// The capacity never exceeds 5000, and a load fills at most capacity - 1
// slots; the slots beyond stay empty, so that a probe past the last line a
// window can hold always meets an empty slot.
constexpr int kMaxWindowCapacity = 5000;
constexpr int kWindowSlots = kMaxWindowCapacity + 2;
constexpr int kWindowLineLength = 80;

// One window line: a length byte and 80 character bytes, 81 counted bytes
// of the storage region.
struct WindowLine {
  std::uint8_t length;
  char text[kWindowLineLength];
};
static_assert(sizeof(WindowLine) == 81);

// Slots 1 to 5002; a filled slot k holds line base + k - 1. A load holds the
// lines from its base on, capacity - 1 of them or up to the end of the file,
// but reads each one only when a probe first reaches it: a load costs only
// the lines that are looked at. The lines live in a ring, so that a reload,
// whose base is never before the old one, keeps the lines both loads hold
// where they are, with their index, and reads on after them.
struct LineWindow {
  WindowLine* ring = nullptr;  // ring_size lines of counted storage
  std::int32_t ring_size = 0;  // the most slots a load holds
  std::int32_t head = 0;       // the ring position of slot 1
  std::int32_t filled = 0;     // slots 1 to filled have been read
  // Slots index_first to indexed are in the index: the index starts where
  // a long search first needed it, not at slot 1.
  std::int32_t index_first = 1;
  std::int32_t indexed = 0;
  // The line before which the last search's floor stood: how far searches
  // move on between them decides between a scan and the index.
  std::int64_t last_floor = 0;
  std::int32_t close_searches = 0;  // searches in a row close to the one before
  bool complete = false;       // every slot this load holds has been read
  // The tables by ring position take their pages from the system only as
  // the positions are first used (AllocateSparse): a short file touches few
  // of them.
  ZeroedArray<std::uint64_t> hashes;  // WindowIndex::Hash, by ring position
  // The signature of each read slot's key, by ring position (SlotSignature,
  // KeptSignature under W): what a short search compares before the texts.
  ZeroedArray<std::uint64_t> signatures;
  // Where the lines longer than a reader's buffer lie, by ring position, as
  // the window read them: the sequential reader then passes such a line
  // without reading it through (KnownLongLine). A position keeps its entry
  // until another long line takes it; the start tells whose it is.
  struct LongLine {
    std::uint64_t start;
    std::uint64_t next;  // where the line after it starts
    std::uint64_t length;
  };
  ZeroedArray<LongLine> long_lines;
  bool any_long_line = false;  // whether long_lines has ever been written
  // Under W, the bytes past the slot's 80 of a line kept as its first
  // kLongKeySpan bytes, its key waiting (kLongDeferredKey), by ring
  // position: `length` of them.
  struct KeyTail {
    std::uint8_t length;
    char bytes[kLongKeySpan - kWindowLineLength];
  };
  ZeroedArray<KeyTail> key_tails;
  WindowIndex index;
  // What the window reads from, where it left off, and the run's state of
  // this window that reading keeps up to date.
  TextReader* reader = nullptr;
  std::int64_t* base = nullptr;
  bool* at_end = nullptr;
  std::int64_t* last_line_no = nullptr;
};

extern LineWindow Window1;
extern LineWindow Window2;
extern std::int64_t WindowBase1;
extern std::int64_t WindowBase2;
extern bool WindowAtEnd1;
extern bool WindowAtEnd2;
// The number of the last line of the file once known, else 0.
extern std::int64_t LastLineNo1;
extern std::int64_t LastLineNo2;
// Computed once from the free memory; at most 5000, and below 2 (even
// negative) when memory is short.
extern std::int32_t WindowCapacity;
// The start of the window line storage.
extern StorageMark HeapMark;

// Computes WindowCapacity, starts both files at line 1 and makes the first
// load.
void SizeWindows();

// Reloads both windows from the current lines, with the banner
// "... one moment, please ..." (plain rules on the first load). A known
// last line number stays known: it is the file's, whatever the load.
void ReloadWindows(bool first_load);

// Frees every window line at once; the windows are not used afterwards.
void GiveBackWindowStorage();

// The window's shortcut: off, every load is a fresh one from its base,
// read whole at once, the plain step that a kept and partly read window
// must equal. On by default; only tests switch it off.
extern bool UseKeptWindowLines;
// Under W alone, whether the signatures of the window lines are worked out
// on the reading thread as it reads their blocks (TextReader's digests),
// instead of by the run as it takes the lines. On by default; only tests
// switch it off.
extern bool UseLineDigests;

// Reads the slots of the load up to slot k, as far as the load holds.
void ReadSlotsTo(LineWindow& window, std::int64_t k);

// Window access for the matcher: whether slot k (1 to 5002) is empty, and
// the text of a filled slot. A slot is read when it is first asked for.
inline bool SlotEmpty(LineWindow& window, std::int64_t k) {
  if (k > window.filled && !window.complete) ReadSlotsTo(window, k);
  return k > window.filled;
}
// The length byte of a slot whose line, longer than the slot, is kept as
// its first bytes and the tail at its ring position, its key waiting; a
// line kept whole has kDeferredKey plus at most kWindowLineLength.
constexpr std::uint8_t kLongDeferredKey = 0xFF;
static_assert((kDeferredKey | kWindowLineLength) < kLongDeferredKey);
// Makes the key of such a slot in place; returns its length.
std::size_t PackKeptLongLine(WindowLine& line, const LineWindow::KeyTail& tail);

// A line whose key waits (under W) gets it here.
inline std::string_view SlotText(const LineWindow& window, std::int64_t k) {
  std::int64_t pos = window.head + k - 1;
  if (pos >= window.ring_size) pos -= window.ring_size;
  WindowLine& line = window.ring[pos];
  if ((line.length & kDeferredKey) != 0) {
    line.length = static_cast<std::uint8_t>(
        line.length == kLongDeferredKey ? PackKeptLongLine(line, window.key_tails[static_cast<std::size_t>(pos)])
                                        : MakeDeferredKey(line.text, line.length & ~kDeferredKey));
  }
  return std::string_view(line.text, line.length);
}

// The length of a text and its first seven bytes in one word: texts that
// differ there differ. Eight bytes from `text` must be readable.
inline std::uint64_t SignatureOfWord(std::uint64_t first_bytes, std::size_t length) {
  // The lengths of text lines vary too much to be foreseen: the hint keeps
  // the choice a conditional move rather than a branch.
  std::size_t bytes = __builtin_expect_with_probability(length < 7, 1, 0.5) ? length : 7;
  std::uint64_t kept = ~(~std::uint64_t{0} << (8 * bytes));
  return ((first_bytes & kept) << 8) | length;
}
inline std::uint64_t SlotSignature(const char* text, std::size_t length) {
  std::uint64_t word;
  std::memcpy(&word, text, 8);
  return SignatureOfWord(word, length);
}

// Under W a signature is the key's first eight bytes (as many as it has)
// and its last byte instead: a window line whose first eight bytes and
// last byte are not blanks then has its signature without a count of the
// bytes W keeps. `length` is the key's length, or any length from 8 on
// when the eight bytes are known to be the key's.
inline std::uint64_t KeptSignature(std::uint64_t first_bytes, std::size_t length, char last) {
  std::size_t bytes = __builtin_expect_with_probability(length < 8, 1, 0.5) ? length : 8;
  std::uint64_t kept = ~(~std::uint64_t{0} << (8 * bytes & 63)) | (std::uint64_t{0} - (bytes >> 3));
  return (first_bytes & kept) ^ (std::uint64_t{static_cast<unsigned char>(last)} * 0x9E3779B97F4A7C15);
}
// The signature of a key in the run's mode: what a slot holding a line of
// that key has.
std::uint64_t KeySignature(std::string_view key);

// The first slot from `first` to `last` whose text equals `text`, or 0 when
// there is none, reading slots as far as `last` when the load holds them:
// the indexed search's lookup. A range is scanned by signature or looked
// up in the index, whichever costs less at the pace the searches move on. The lines before the one in slot `floor`
// (at most `first`) are never asked for again, by this load or a later one.
// `hash`, when given, is the text's WindowIndex::Hash.
std::int32_t FirstMatchingSlot(LineWindow& window, std::string_view text, std::int32_t first,
                               std::int32_t last, std::int32_t floor,
                               const std::uint64_t* hash = nullptr);

// Into `hash`, the WindowIndex::Hash of the text of line `line_no` of
// `window`'s file, where the window has it from indexing the line (the
// current line of a file was often passed by its window's searches, and is
// then sought in the other window); false otherwise.
bool IndexedHash(const LineWindow& window, std::int64_t line_no, std::uint64_t& hash);
// Starts fetching what a lookup of a text of `hash` in `window`'s index
// reads first.
inline void ExpectLookup(const LineWindow& window, std::uint64_t hash) {
  window.index.Prefetch(hash);
}

// The lines longer than this are the ones KnownLongLine knows: longer than
// a reader holds, so that they are always read piece by piece, which
// leaves their whole length with the reader.
inline std::uint64_t LongLineBytes() {
  return TextReader::FillSize();
}

// Whether `window` has read line `line_no`, starting at `start`, and found
// it longer than LongLineBytes(): `next` is then where the line after it
// starts and `length` its whole length.
bool FindKnownLongLine(const LineWindow& window, std::int64_t line_no, std::uint64_t start,
                       std::uint64_t& next, std::uint64_t& length);
inline bool KnownLongLine(const LineWindow& window, std::int64_t line_no, std::uint64_t start,
                          std::uint64_t& next, std::uint64_t& length) {
  return window.any_long_line && FindKnownLongLine(window, line_no, start, next, length);
}

// The earliest byte of its file that `window` may read again, while line
// `line_no`, starting at `line_start`, is current: where it reads on, or,
// once every probe must reload it first and the reload cannot keep a line
// it holds, the current line, where that reload will start.
std::uint64_t WindowReadsFrom(const LineWindow& window, std::int64_t line_no,
                              std::uint64_t line_start);

// The capacity the formula gives for `free_memory` bytes; exposed for tests.
std::int32_t CapacityForFreeMemory(std::int64_t free_memory);
