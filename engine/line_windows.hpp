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
#include <string_view>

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

// Slots 1 to 5002; a filled slot k holds line base + k - 1. The filled slots
// form one run from slot 1.
struct LineWindow {
  WindowLine* slots[kWindowSlots + 1];
  std::int32_t filled = 0;  // slots 1 to filled hold lines
  // WindowIndex::Hash of each filled slot's text, taken as the line comes in.
  std::uint64_t hashes[kWindowSlots + 1];
  // The byte offset just after the line in the last filled slot.
  std::uint64_t end_offset = 0;
  WindowIndex index;  // by text; rebuilt when first asked after a load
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
// "... one moment, please ..." (plain rules on the first load).
void ReloadWindows(bool first_load);

// Frees every window line at once; the windows are not used afterwards.
void GiveBackWindowStorage();

// Window access for the matcher: whether slot k (1 to 5002) is empty, and
// the text of a filled slot.
inline bool SlotEmpty(const LineWindow& window, std::int64_t k) {
  return window.slots[k] == nullptr;
}
inline std::string_view SlotText(const LineWindow& window, std::int64_t k) {
  const WindowLine* line = window.slots[k];
  return std::string_view(line->text, line->length);
}

// The first slot from `first` to `last` (both within the filled slots) whose
// text equals `text`, or 0 when there is none: the indexed search's lookup.
std::int32_t FirstMatchingSlot(LineWindow& window, std::string_view text, std::int32_t first,
                               std::int32_t last);

// The capacity the formula gives for `free_memory` bytes; exposed for tests.
std::int32_t CapacityForFreeMemory(std::int64_t free_memory);

// Steps of a load, used only inside this module and by its tests.
// Fills `window` from slot 1 with the lines `reader` reads from where it
// stands, line `base` first: until the reader is at its end or the capacity
// is reached, always at least one slot. Sets `at_end` and `last_line_no`
// when the end of the file was reached.
void FillWindow(LineWindow& window, TextReader& reader, std::int64_t base, bool& at_end,
                std::int64_t& last_line_no);
// Fills slots from `window.filled` + 1 on, as FillWindow would go on after
// them: while the reader is not at its end and the capacity is not reached.
void ContinueWindow(LineWindow& window, TextReader& reader, std::int64_t base, bool& at_end,
                    std::int64_t& last_line_no);
