#include "engine/line_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/compared_form.hpp"
#include "engine/line_comparison.hpp"
#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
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
  // Halves round away from zero.
  EXPECT_EQ(CapacityForFreeMemory(3200 + 88), 1);
  EXPECT_EQ(CapacityForFreeMemory(3200 + 87), 0);
  EXPECT_EQ(CapacityForFreeMemory(3200 - 87), 0);
  EXPECT_EQ(CapacityForFreeMemory(3200 - 88), -1);
  EXPECT_EQ(CapacityForFreeMemory(std::numeric_limits<std::int64_t>::min()), -1000000000);
  EXPECT_EQ(CapacityForFreeMemory(3200 - 176 * std::int64_t{1000000001}), -1000000000);
}

// The lines a load based at `base` holds, read the plain way: from the
// first line of the file, skipping base - 1 lines, then up to capacity - 1
// lines (always one), each cut to its probe key.
struct Loaded {
  std::vector<std::string> slots;
  bool at_end = false;
  std::int64_t last_line_no = 0;
  bool operator==(const Loaded&) const = default;
};

Loaded LoadByRereading(const std::string& path, std::int64_t base) {
  TextReader reader;
  EXPECT_TRUE(reader.Open(path));
  Text255 skipped;
  for (std::int64_t i = 1; i < base; ++i) reader.ReadLine(skipped);
  Loaded loaded;
  char key[kProbeKeyLength];
  do {
    loaded.slots.emplace_back(key, ReadProbeKey(reader, key));
  } while (!reader.AtEnd() && static_cast<std::int64_t>(loaded.slots.size()) + 1 < WindowCapacity);
  if (reader.AtEnd()) {
    loaded.at_end = true;
    loaded.last_line_no = base + static_cast<std::int64_t>(loaded.slots.size()) - 1;
  }
  return loaded;
}

// Everything a window holds, every slot read; each slot's signature must
// be the one a search computes from the key it seeks.
Loaded ReadWhole(LineWindow& window) {
  SlotEmpty(window, kWindowSlots);
  Loaded loaded{{}, *window.at_end, *window.at_end ? *window.last_line_no : 0};
  for (int k = 1; k <= window.filled; ++k) {
    std::string_view text = SlotText(window, k);
    std::int64_t pos = (window.head + k - 1) % window.ring_size;
    EXPECT_EQ(window.signatures[static_cast<std::size_t>(pos)], KeySignature(text)) << "slot " << k;
    loaded.slots.emplace_back(text);
  }
  return loaded;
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
                                       std::string(300, 'M'), " ", "\t", std::string("\0", 1),
                                       "Ab Cd", "\xC3\x89", "12345678", std::string(70, ' '), "kept words ",
                                       "ABCDEFGH" + std::string(20, ' ') + std::string(60, 'w') + " \tyz",
                                       "ABCDEFGH" + std::string(10, '\t') + std::string(80, 'w')};
  std::string text;
  int count = std::uniform_int_distribution<int>(0, 120)(random);
  for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
  if (random() % 4 == 0) text += std::string("\x1A") + "after the end\n";
  return text;
}

// Lines of a few distinct texts, so that searches find them, often several
// times in one window, and groups come and go as the windows move.
std::string RepetitiveText(std::mt19937& random, int lines, int distinct) {
  const std::string texts[] = {"", "a", "b", "ab", std::string(80, 'x'), std::string(79, 'x') + "y",
                               std::string(80, 'x') + "z", "12345678", "123456789", "A b", "LINE 7"};
  std::string text;
  for (int i = 0; i < lines; ++i) {
    unsigned pick = random() % (std::size(texts) + static_cast<unsigned>(distinct));
    text += pick < std::size(texts) ? texts[pick] : "line " + std::to_string(pick);
    text += '\n';
  }
  return text;
}

// Both inputs open, the banners on a screen channel of their own, and the
// window storage given back at the end.
class WindowRun {
 public:
  WindowRun(const std::string& name1, const std::string& name2, std::int32_t capacity) {
    StartMemoryBudget();
    Screen().Attach(banners_.Duplicate(), OutputChannel::Kind::kScreen, "banners");
    OptionLetters.Clear();
    ToFile = ToPrinter = PagingOn = false;
    FileName1 = name1;
    FileName2 = name2;
    EXPECT_TRUE(OpenSources());
    WindowCapacity = capacity;
    HeapMark = mark_;
    LineNo1 = LineNo2 = 1;
    LineStart1 = LineStart2 = 0;
    ReloadWindows(true);
  }
  ~WindowRun() {
    GiveBackWindowStorage();
    ReleaseStorageTo(mark_);
    Screen().Close();
  }
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

 private:
  RunStateGuard guard_;
  MemoryFile banners_;
  StorageMark mark_ = MarkStorage();
};

// W and I, each with the keys of the 16-byte and the 32-byte steps, and
// the character set, by round; every other ten rounds without the 64-byte
// scans.
void SetKeyMode(int round) {
  UseWideMasks = round / 10 % 2 == 0;
  int mode = round % 10;
  IgnoreBlanks = mode == 1 || mode == 3 || mode == 5 || mode == 6;
  IgnoreCase = mode == 2 || mode == 3 || mode == 4 || mode == 6;
  UseWideKeys = mode < 5;
  SetTextIsUtf8(mode % 2 == 0);
}

// Reloads with bases moving forward as the matcher moves them, each window
// read only in part before the next reload, as probes read it: each must
// hold exactly what a fresh load from its base holds, whether its lines
// were kept from the old window or read after them, their keys made at
// once or when first compared.
TEST(ReloadWindows, KeptLinesGiveWhatAFreshLoadGives) {
  RunStateGuard guard;
  const bool utf8 = TextIsUtf8();
  std::mt19937 random(4242);
  for (int round = 0; round < 120; ++round) {
    SetKeyMode(round);
    MemoryFile one(RandomText(random));
    MemoryFile two(round % 2 == 0 ? RandomText(random) : RepetitiveText(random, 300, 5));
    const std::int32_t capacities[] = {2, 3, 7, 40};
    WindowRun run(one.Name(), two.Name(), capacities[round % 4]);
    std::vector<std::uint64_t> starts1 = LineStarts(one.Name(), 500);
    std::vector<std::uint64_t> starts2 = LineStarts(two.Name(), 500);
    for (int step = 0; step < 30 && LineNo1 < 390 && LineNo2 < 390; ++step) {
      LineNo1 += static_cast<std::int64_t>(random() % static_cast<unsigned>(WindowCapacity + 3));
      LineNo2 += static_cast<std::int64_t>(random() % 3);
      LineStart1 = starts1[static_cast<std::size_t>(LineNo1)];
      LineStart2 = starts2[static_cast<std::size_t>(LineNo2)];
      ReloadWindows(false);
      // Read a part of each, and index some of what was read.
      SlotEmpty(Window1, 1 + static_cast<std::int64_t>(random() % 45));
      std::int32_t reach = 1 + static_cast<std::int32_t>(random() % 45);
      FirstMatchingSlot(Window2, "a", std::min(2, reach), reach + 600, std::min(2, reach));
      if (step % 5 != 4) continue;
      Loaded expected1 = LoadByRereading(one.Name(), LineNo1);
      Loaded expected2 = LoadByRereading(two.Name(), LineNo2);
      ASSERT_EQ(ReadWhole(Window1), expected1)
          << "round " << round << " step " << step << " line " << LineNo1;
      ASSERT_EQ(ReadWhole(Window2), expected2)
          << "round " << round << " step " << step << " line " << LineNo2;
    }
  }
  SetTextIsUtf8(utf8);
  UseWideKeys = true;
}

// Under W alone, windows over files of many blocks, whose lines the reading
// thread digests as it reads them ahead: lines kept with their ends free of
// blanks, long lines kept as their first bytes, and the lines neither rule
// keeps, with every kind of line end, at every place in the blocks. Each
// window must hold what a fresh load holds, with the signatures a search
// computes, with the digests and without them.
TEST(ReloadWindows, LinesDigestedAheadGiveWhatAFreshLoadGives) {
  RunStateGuard guard;
  std::mt19937 random(20261225);
  const std::string pieces[] = {"abcdefgh", "ijkl", " ", "\t", "mn op", std::string(70, 'r'), std::string(40, ' '),
                                "ABCDEFGH" + std::string(30, ' ') + std::string(90, 'w')};
  const char* const ends[] = {"\n", "\r\n", "\r"};
  auto text = [&] {
    std::string bytes;
    while (bytes.size() < 700000) {
      int count = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < count; ++i) bytes += pieces[random() % std::size(pieces)];
      bytes += ends[random() % 8 == 0 ? random() % 3 : 0];
    }
    return bytes;
  };
  MemoryFile one(text());
  MemoryFile two(text());
  std::vector<std::uint64_t> starts1 = LineStarts(one.Name(), 40000);
  std::vector<std::uint64_t> starts2 = LineStarts(two.Name(), 40000);
  for (bool digests : {true, false}) {
    UseLineDigests = digests;
    IgnoreBlanks = true;
    IgnoreCase = false;
    WindowRun run(one.Name(), two.Name(), kMaxWindowCapacity);
    for (int step = 0; step < 5; ++step) {
      if (step > 0) {
        LineNo1 += 300 + static_cast<std::int64_t>(random() % 1200);
        LineNo2 += 800 + static_cast<std::int64_t>(random() % 1000);
        LineStart1 = starts1[static_cast<std::size_t>(LineNo1)];
        LineStart2 = starts2[static_cast<std::size_t>(LineNo2)];
        ReloadWindows(false);
      }
      ASSERT_EQ(ReadWhole(Window1), LoadByRereading(one.Name(), LineNo1))
          << "digests " << digests << " step " << step << " line " << LineNo1;
      ASSERT_EQ(ReadWhole(Window2), LoadByRereading(two.Name(), LineNo2))
          << "digests " << digests << " step " << step << " line " << LineNo2;
    }
  }
}

// FirstMatchingSlot through the index, with slots read on demand, against a
// plain loop over the slots, while the windows move on: groups of lines
// leave and come back, and the table moves groups back over the ones that left.
TEST(FirstMatchingSlot, FindsWhatAPlainScanOfTheSlotsFinds) {
  RunStateGuard guard;
  const bool utf8 = TextIsUtf8();
  std::mt19937 random(99);
  const std::string texts[] = {"", "a", "b", "ab", "Ab", "a b", std::string(80, 'x'), std::string(79, 'x') + "y",
                               "12345678", "123456789", "line 7", "LINE 7", "line7", "no such line"};
  for (int round = 0; round < 40; ++round) {
    SetKeyMode(round);
    MemoryFile one(RepetitiveText(random, 3000, round % 3 == 0 ? 2 : 400));
    MemoryFile two(RepetitiveText(random, 3000, 40));
    const std::int32_t capacities[] = {2, 3, 9, 40, 300, 5000};
    WindowRun run(one.Name(), two.Name(), capacities[round % 6]);
    std::vector<std::uint64_t> starts = LineStarts(one.Name(), 3000);
    for (int query = 0; query < 600 && LineNo1 < 2900; ++query) {
      if (random() % 4 == 0) {
        LineNo1 += static_cast<std::int64_t>(random() % 60);
        LineStart1 = starts[static_cast<std::size_t>(LineNo1)];
        if (LineNo1 - WindowBase1 > kMaxWindowCapacity - 300 || random() % 3 == 0) ReloadWindows(false);
      }
      const std::string& text = texts[random() % std::size(texts)];
      std::int32_t floor = static_cast<std::int32_t>(LineNo1 - WindowBase1 + 2);
      std::int32_t first = floor + static_cast<std::int32_t>(random() % 20);
      // Short ranges are scanned, long ones looked up in the index.
      std::int32_t reach = static_cast<std::int32_t>(random() % (random() % 2 == 0 ? 300 : 1500));
      std::int32_t last = std::min<std::int32_t>(first + reach - 20, kWindowSlots);
      std::int32_t found = FirstMatchingSlot(Window1, text, first, last, floor);
      std::int32_t expected = 0;
      for (std::int32_t k = first; k <= last && expected == 0 && !SlotEmpty(Window1, k); ++k) {
        if (SlotText(Window1, k) == text) expected = k;
      }
      ASSERT_EQ(found, expected)
          << "round " << round << " query " << query << " first " << first << " last " << last;
    }
  }
  SetTextIsUtf8(utf8);
  UseWideKeys = true;
}

}  // namespace
