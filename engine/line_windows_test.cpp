#include "engine/line_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "tests/support/comparison_run.hpp"
#include "tests/support/memory_file.hpp"

namespace {

TEST(CapacityForFreeMemory, TheFormulaAndItsBounds) {
  EXPECT_EQ(CapacityForFreeMemory(883112), 5000);
  EXPECT_EQ(CapacityForFreeMemory(883111), 4999);
  EXPECT_EQ(CapacityForFreeMemory(179288), 1001);
  EXPECT_EQ(CapacityForFreeMemory(3640), 3);
  EXPECT_EQ(CapacityForFreeMemory(3639), 2);
  EXPECT_EQ(CapacityForFreeMemory(0), -18);
  EXPECT_EQ(CapacityForFreeMemory(std::int64_t{1} << 60), 5000);
}

struct Loaded {
  std::vector<std::string> slots;
  bool at_end = false;
  std::int64_t last_line_no = 0;
  bool operator==(const Loaded&) const = default;
};

Loaded Snapshot(const LineWindow& window, bool at_end, std::int64_t last_line_no) {
  Loaded loaded{{}, at_end, last_line_no};
  for (int k = 1; k <= kWindowSlots && !SlotEmpty(window, k); ++k) {
    loaded.slots.emplace_back(SlotText(window, k));
  }
  return loaded;
}

// A window load the plain way: from the first line, skipping base - 1 lines.
Loaded LoadByRereading(const std::string& path, std::int64_t base) {
  static LineWindow window;
  for (auto& slot : window.slots) slot = nullptr;
  TextReader reader;
  EXPECT_TRUE(reader.Open(path));
  Text255 skipped;
  for (std::int64_t i = 1; i < base; ++i) reader.ReadLine(skipped);
  bool at_end = false;
  std::int64_t last = 0;
  FillWindow(window, reader, base, at_end, last);
  return Snapshot(window, at_end, last);
}

Loaded LoadFromOffset(const std::string& path, std::uint64_t offset, std::int64_t base) {
  static LineWindow window;
  for (auto& slot : window.slots) slot = nullptr;
  TextReader reader;
  EXPECT_TRUE(reader.Open(path));
  reader.SeekTo(offset);
  bool at_end = false;
  std::int64_t last = 0;
  FillWindow(window, reader, base, at_end, last);
  return Snapshot(window, at_end, last);
}

// The starts of lines 1, 2, ... as the matcher's sequential reader records
// them; past the end every further line starts at the end of the text.
std::vector<std::uint64_t> LineStarts(const std::string& path, std::int64_t lines) {
  std::vector<std::uint64_t> starts(1, 0);
  TextReader reader;
  EXPECT_TRUE(reader.Open(path));
  Text255 line;
  for (std::int64_t n = 1; n <= lines; ++n) {
    starts.push_back(reader.Offset());
    if (!reader.AtEnd()) reader.ReadLine(line);
  }
  return starts;
}

std::string RandomText(std::mt19937& random) {
  static const std::string pieces[] = {"\r\n", "\r", "\n", "a", "bc", "defgh", std::string(90, 'L'),
                                       std::string(300, 'M'), " ", "\t", std::string("\0", 1)};
  std::string text;
  int count = std::uniform_int_distribution<int>(0, 120)(random);
  for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
  if (random() % 4 == 0) text += std::string("\x1A") + "after the end\n";
  return text;
}

TEST(ReloadWindows, LoadingFromTheRememberedOffsetEqualsARereadFromTheFirstLine) {
  StartMemoryBudget();
  RunStateGuard guard;
  StorageMark mark = MarkStorage();
  std::mt19937 random(1234);
  for (int file = 0; file < 60; ++file) {
    MemoryFile text(RandomText(random));
    const std::string& path = text.Name();
    for (std::int32_t capacity : {2, 3, 7, 5000}) {
      WindowCapacity = capacity;
      std::vector<std::uint64_t> starts = LineStarts(path, 140);
      for (std::int64_t base = 1; base <= 140; ++base) {
        ReleaseStorageTo(mark);
        Loaded expected = LoadByRereading(path, base);
        ReleaseStorageTo(mark);
        Loaded actual = LoadFromOffset(path, starts[base], base);
        ASSERT_EQ(actual, expected) << "file " << file << " capacity " << capacity << " base " << base;
      }
    }
  }
  ReleaseStorageTo(mark);
}

}  // namespace

namespace {

TEST(FirstMatchingSlot, FindsWhatAPlainScanOfTheSlotsFinds) {
  std::mt19937 random(99);
  static WindowLine lines[kWindowSlots + 1];
  static LineWindow window;
  const std::string texts[] = {"", "a", "b", "ab", std::string(80, 'x'), std::string(79, 'x') + "y",
                               "12345678", "123456789", "1234567"};
  for (int round = 0; round < 200; ++round) {
    std::int32_t filled = 1 + static_cast<std::int32_t>(random() % (round % 10 == 0 ? 4999 : 60));
    for (auto& slot : window.slots) slot = nullptr;
    for (std::int32_t k = 1; k <= filled; ++k) {
      const std::string& text = texts[random() % std::size(texts)];
      lines[k].length = static_cast<std::uint8_t>(text.size());
      std::memcpy(lines[k].text, text.data(), text.size());
      window.slots[k] = &lines[k];
      window.hashes[k] = WindowIndex::Hash(text);
    }
    window.filled = filled;
    window.index.Clear();
    for (int query = 0; query < 50; ++query) {
      const std::string& text = texts[random() % std::size(texts)];
      std::int32_t first = 1 + static_cast<std::int32_t>(random() % filled);
      std::int32_t last = first + static_cast<std::int32_t>(random() % 200) - 20;
      last = std::min(last, filled);
      std::int32_t expected = 0;
      for (std::int32_t k = first; k <= last && expected == 0; ++k) {
        if (SlotText(window, k) == text) expected = k;
      }
      ASSERT_EQ(FirstMatchingSlot(window, text, first, last), expected) << "round " << round;
    }
  }
}

}  // namespace

namespace {

// Reloads with bases moving forward as the matcher moves them: each window
// must hold exactly what a fresh load from its base holds, whether its
// lines were kept from the old window or read again.
TEST(ReloadWindows, KeptLinesGiveWhatAFreshLoadGives) {
  StartMemoryBudget();
  RunStateGuard guard;
  MemoryFile banners;
  Screen().Attach(banners.Duplicate(), OutputChannel::Kind::kScreen, "banners");
  OptionLetters.Clear();
  ToFile = ToPrinter = PagingOn = false;
  std::mt19937 random(4242);
  for (int round = 0; round < 80; ++round) {
    MemoryFile one(RandomText(random));
    MemoryFile two(RandomText(random));
    const std::string& pattern1 = one.Name();
    const std::string& pattern2 = two.Name();
    FileName1 = pattern1;
    FileName2 = pattern2;
    ASSERT_TRUE(OpenSources());
    const std::int32_t capacities[] = {2, 3, 7, 40};
    WindowCapacity = capacities[round % 4];
    std::vector<std::uint64_t> starts1 = LineStarts(pattern1, 500);
    std::vector<std::uint64_t> starts2 = LineStarts(pattern2, 500);
    StorageMark mark = MarkStorage();
    HeapMark = mark;
    LineNo1 = LineNo2 = 1;
    LineStart1 = LineStart2 = 0;
    ReloadWindows(true);
    for (int step = 0; step < 30 && LineNo1 < 390 && LineNo2 < 390; ++step) {
      LineNo1 += static_cast<std::int64_t>(random() % static_cast<unsigned>(WindowCapacity + 3));
      LineNo2 += static_cast<std::int64_t>(random() % 3);
      LineStart1 = starts1[LineNo1];
      LineStart2 = starts2[LineNo2];
      ReloadWindows(false);
      Loaded actual1 = Snapshot(Window1, WindowAtEnd1, LastLineNo1);
      Loaded actual2 = Snapshot(Window2, WindowAtEnd2, LastLineNo2);
      for (std::int32_t k = 1; k <= Window1.filled; ++k) {
        ASSERT_EQ(Window1.hashes[k], WindowIndex::Hash(SlotText(Window1, k)));
      }
      ASSERT_EQ(actual1, LoadFromOffset(pattern1, starts1[LineNo1], LineNo1))
          << "round " << round << " step " << step << " line " << LineNo1;
      ASSERT_EQ(actual2, LoadFromOffset(pattern2, starts2[LineNo2], LineNo2))
          << "round " << round << " step " << step << " line " << LineNo2;
    }
    GiveBackWindowStorage();
    ReleaseStorageTo(mark);
  }
  Screen().Close();
}

}  // namespace
