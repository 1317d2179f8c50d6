#include "engine/line_windows.hpp"

#include <errno.h>

#include <cmath>

#include "engine/line_matcher.hpp"
#include "listing/paging.hpp"
#include "options/input_selection.hpp"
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

namespace {

WindowLine* AllocateWindowLine() {
  void* storage = AllocateCounted(sizeof(WindowLine));
  if (storage == nullptr) FailRunWithMessage("not enough memory for a window line", ENOMEM);
  return static_cast<WindowLine*>(storage);
}

void EmptySlots(LineWindow& window) {
  for (WindowLine*& slot : window.slots) slot = nullptr;
  window.filled = 0;
  window.index.Clear();
}

// Loads a window from its file, starting at the line that begins at byte
// `offset`: the matcher remembers where its current line starts, so the
// lines before the base need not be read again.
void LoadWindow(LineWindow& window, TextReader& reader, std::string_view name,
                std::uint64_t offset, std::int64_t base, bool& at_end,
                std::int64_t& last_line_no) {
  if (!reader.Open(name)) FailRun("cannot open", name, errno);
  reader.SeekTo(offset);
  FillWindow(window, reader, base, at_end, last_line_no);
  reader.Close();
}

// The readers of the window loads; kept, with their buffers, from one load
// to the next.
TextReader g_window_reader1;
TextReader g_window_reader2;

}  // namespace

std::int32_t CapacityForFreeMemory(std::int64_t free_memory) {
  double capacity = std::round((static_cast<double>(free_memory) - 3200.0) / 2.0 / 88.0);
  if (capacity > 5000.0) return 5000;
  if (capacity < -1e9) return -1000000000;
  return static_cast<std::int32_t>(capacity);
}

std::int32_t FirstMatchingSlot(LineWindow& window, std::string_view text, std::int32_t first,
                               std::int32_t last) {
  return window.index.FirstMatch(window.slots, window.filled, text, first, last);
}

void FillWindow(LineWindow& window, TextReader& reader, std::int64_t base, bool& at_end,
                std::int64_t& last_line_no) {
  std::int64_t k = 1;
  do {
    WindowLine* line = AllocateWindowLine();
    line->length = static_cast<std::uint8_t>(reader.ReadLine(line->text, kWindowLineLength));
    window.slots[k] = line;
    ++k;
  } while (!reader.AtEnd() && k < WindowCapacity);
  window.filled = static_cast<std::int32_t>(k - 1);
  window.index.Clear();
  if (reader.AtEnd()) {
    at_end = true;
    last_line_no = k + base - 2;
  }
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
  ScreenLineCount = static_cast<std::uint8_t>(ScreenLineCount + 3);
  EmptySlots(Window1);
  EmptySlots(Window2);
  WindowBase1 = LineNo1;
  WindowBase2 = LineNo2;
  WindowAtEnd1 = false;
  WindowAtEnd2 = false;
  LastLineNo1 = 0;
  LastLineNo2 = 0;
  ReleaseStorageTo(HeapMark);
  HeapMark = MarkStorage();
  LoadWindow(Window1, g_window_reader1, FileName1.View(), LineStart1, WindowBase1, WindowAtEnd1,
             LastLineNo1);
  LoadWindow(Window2, g_window_reader2, FileName2.View(), LineStart2, WindowBase2, WindowAtEnd2,
             LastLineNo2);
  PauseIfFull();
}

void GiveBackWindowStorage() {
  EmptySlots(Window1);
  EmptySlots(Window2);
  ReleaseStorageTo(HeapMark);
}
