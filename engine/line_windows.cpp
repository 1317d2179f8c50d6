#include "engine/line_windows.hpp"

#include <errno.h>

#include <cmath>
#include <vector>

#include "engine/line_comparison.hpp"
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

WindowLine* NewSlot(LineWindow& window, std::int64_t k) {
  WindowLine* line = AllocateWindowLine();
  window.slots[k] = line;
  return line;
}

void ReadSlot(LineWindow& window, TextReader& reader, std::int64_t k) {
  WindowLine* line = NewSlot(window, k);
  line->length = static_cast<std::uint8_t>(ReadProbeKey(reader, line->text));
  window.hashes[k] = WindowIndex::Hash(std::string_view(line->text, line->length));
}

void FinishFill(LineWindow& window, TextReader& reader, std::int64_t k, std::int64_t base,
                bool& at_end, std::int64_t& last_line_no) {
  window.filled = static_cast<std::int32_t>(k - 1);
  window.end_offset = reader.Offset();
  window.index.Clear();
  if (reader.AtEnd()) {
    at_end = true;
    last_line_no = k + base - 2;
  }
}

// The lines an old window holds from line `base` on, kept while the storage
// is emptied: a new window based there starts with them, as a load would
// read them again.
struct KeptLines {
  std::vector<WindowLine> lines;
  std::vector<std::uint64_t> hashes;
  bool at_end = false;           // the old window reached the end of its file
  std::uint64_t end_offset = 0;  // where reading goes on after them
};

void KeepLines(const LineWindow& window, std::int64_t old_base, bool old_at_end,
               std::int64_t base, KeptLines& kept) {
  kept.lines.clear();
  kept.hashes.clear();
  for (std::int64_t k = base - old_base + 1; k >= 1 && k <= window.filled; ++k) {
    kept.lines.push_back(*window.slots[k]);
    kept.hashes.push_back(window.hashes[k]);
  }
  kept.at_end = old_at_end;
  kept.end_offset = window.end_offset;
}

// Loads a window based at line `base`, which starts at byte `offset`. The
// lines kept from the old window are taken first; the rest come from the
// file, read from where they start: the matcher remembers where its current
// line starts, so the lines before the base are never read again.
void LoadWindow(LineWindow& window, const KeptLines& kept, TextReader& reader,
                const InputFile& source, std::string_view name, std::uint64_t offset,
                std::int64_t base, bool& at_end, std::int64_t& last_line_no) {
  if (!kept.lines.empty() && kept.at_end) {
    std::int64_t k = 1;
    for (std::size_t i = 0; i < kept.lines.size(); ++i, ++k) {
      *NewSlot(window, k) = kept.lines[i];
      window.hashes[k] = kept.hashes[i];
    }
    window.filled = static_cast<std::int32_t>(k - 1);
    window.end_offset = kept.end_offset;
    window.index.Clear();
    at_end = true;
    last_line_no = k + base - 2;
    return;
  }
  // Through the descriptor the run opened the input by: never by its name,
  // which may reach another file by now.
  reader.Open(SharedInputFile(source), name);
  if (kept.lines.empty()) {
    reader.SeekTo(offset);
    FillWindow(window, reader, base, at_end, last_line_no);
  } else {
    for (std::size_t i = 0; i < kept.lines.size(); ++i) {
      auto k = static_cast<std::int64_t>(i) + 1;
      *NewSlot(window, k) = kept.lines[i];
      window.hashes[k] = kept.hashes[i];
    }
    window.filled = static_cast<std::int32_t>(kept.lines.size());
    reader.SeekTo(kept.end_offset);
    ContinueWindow(window, reader, base, at_end, last_line_no);
  }
  reader.Close();
}

// The readers of the window loads and the lines kept over a reload; kept,
// with their buffers, from one load to the next.
TextReader g_window_reader1;
TextReader g_window_reader2;
KeptLines g_kept1;
KeptLines g_kept2;

}  // namespace

std::int32_t CapacityForFreeMemory(std::int64_t free_memory) {
  double capacity = std::round((static_cast<double>(free_memory) - 3200.0) / 2.0 / 88.0);
  if (capacity > kMaxWindowCapacity) return kMaxWindowCapacity;
  if (capacity < -1e9) return -1000000000;
  return static_cast<std::int32_t>(capacity);
}

std::int32_t FirstMatchingSlot(LineWindow& window, std::string_view text, std::int32_t first,
                               std::int32_t last) {
  return window.index.FirstMatch(window.slots, window.hashes, window.filled, text, first, last);
}

void FillWindow(LineWindow& window, TextReader& reader, std::int64_t base, bool& at_end,
                std::int64_t& last_line_no) {
  std::int64_t k = 1;
  do {
    ReadSlot(window, reader, k);
    ++k;
  } while (!reader.AtEnd() && k < WindowCapacity);
  FinishFill(window, reader, k, base, at_end, last_line_no);
}

void ContinueWindow(LineWindow& window, TextReader& reader, std::int64_t base, bool& at_end,
                    std::int64_t& last_line_no) {
  std::int64_t k = window.filled + 1;
  while (!reader.AtEnd() && k < WindowCapacity) {
    ReadSlot(window, reader, k);
    ++k;
  }
  FinishFill(window, reader, k, base, at_end, last_line_no);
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
  // The new windows start at the current lines, never before the old bases;
  // on the first load there are no old windows.
  if (first_load) {
    g_kept1 = KeptLines{};
    g_kept2 = KeptLines{};
  } else {
    KeepLines(Window1, WindowBase1, WindowAtEnd1, LineNo1, g_kept1);
    KeepLines(Window2, WindowBase2, WindowAtEnd2, LineNo2, g_kept2);
  }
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
  LoadWindow(Window1, g_kept1, g_window_reader1, Source1, FileName1.View(), LineStart1,
             WindowBase1, WindowAtEnd1, LastLineNo1);
  LoadWindow(Window2, g_kept2, g_window_reader2, Source2, FileName2.View(), LineStart2,
             WindowBase2, WindowAtEnd2, LastLineNo2);
  // The banner's three lines count, and the screen may pause under it.
  CountScreenLines(3);
}

void GiveBackWindowStorage() {
  EmptySlots(Window1);
  EmptySlots(Window2);
  ReleaseStorageTo(HeapMark);
}
