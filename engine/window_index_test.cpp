#include "engine/window_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/line_windows.hpp"
#include "platform/text_reader.hpp"

namespace {

// The index against a plain list of the lines it holds, through what a
// window does to it: lines added at the far end in ring order, dropped at
// the near end, whole resets, and questions whose floors only rise, at
// times past lines not dropped yet. Few distinct texts make large groups;
// many make the table grow past its first size while it holds lines.
TEST(WindowIndex, AnswersWhatAListOfItsLinesAnswers) {
  struct Held {
    std::int64_t line;
    std::int32_t pos;
  };
  std::mt19937 random(7);
  for (int distinct : {3, 40, 4000}) {
    SCOPED_TRACE("distinct texts " + std::to_string(distinct));
    const std::int32_t positions = 4999;
    std::vector<WindowLine> ring(positions);
    std::vector<std::uint64_t> hashes(positions);
    WindowIndex index;
    index.Reset(positions);
    std::deque<Held> held;
    // The held lines of each text: a group lives as long as one is held.
    std::unordered_map<std::string, int> texts;
    auto text_at = [&](std::int32_t pos) { return std::string_view(ring[pos].text, ring[pos].length); };
    auto forget = [&](const Held& h) {
      auto found = texts.find(std::string(text_at(h.pos)));
      if (--found->second == 0) texts.erase(found);
    };
    std::int64_t next_line = 1;
    std::int32_t next_pos = 0;
    std::int64_t floor = 1;
    for (int step = 0; step < 20000; ++step) {
      int action = static_cast<int>(random() % 100);
      // Runs of lines coming in, as a window that reads on.
      for (int n = action < 45 ? static_cast<int>(random() % 200) : -1;
           n >= 0 && held.size() < static_cast<std::size_t>(positions); --n) {
        std::string text = "t" + std::to_string(random() % distinct);
        WindowLine& slot = ring[next_pos];
        std::memset(slot.text, 0, sizeof slot.text);
        std::memcpy(slot.text, text.data(), std::min(text.size(), sizeof slot.text));
        slot.length = static_cast<std::uint8_t>(text.size());
        hashes[next_pos] = WindowIndex::Hash(text);
        index.Add(ring.data(), next_pos, next_line, hashes[next_pos]);
        ++texts[text];
        held.push_back({next_line++, next_pos});
        next_pos = (next_pos + 1) % positions;
      }
      if (action < 45) {
        continue;
      } else if (action < 80 && !held.empty()) {
        // Runs of drops, as a window that moves on or passes its lines.
        for (int n = static_cast<int>(random() % 300); n >= 0 && !held.empty(); --n) {
          index.Drop(held.front().pos, held.front().line, hashes[held.front().pos]);
          forget(held.front());
          held.pop_front();
        }
        if (!held.empty()) floor = std::max(floor, held.front().line);
      } else if (action < 81) {
        // A reset forgets every line, dropped first or not.
        if (random() % 2 == 0) {
          for (const Held& h : held) index.Drop(h.pos, h.line, hashes[h.pos]);
        }
        held.clear();
        texts.clear();
        // A new index starts small again and grows as lines come.
        if (random() % 2 == 0) index = WindowIndex();
        index.Reset(positions);
        floor = next_line;
      } else if (!held.empty()) {
        // Searches pass lines before the window drops them.
        if (random() % 4 == 0) floor = std::max(floor, held[random() % std::min<std::size_t>(held.size(), 300)].line);
        const Held& asked = held[random() % held.size()];
        std::string text = random() % 4 == 0 ? std::string("absent") : std::string(text_at(asked.pos));
        std::int64_t first = std::max(floor, held.front().line + static_cast<std::int64_t>(random() % 50));
        std::int64_t expected = 0;
        for (const Held& h : held) {
          if (h.line >= first && text_at(h.pos) == text) {
            expected = h.line;
            break;
          }
        }
        ASSERT_EQ(index.FirstFrom(ring.data(), text, WindowIndex::Hash(text), first, floor), expected)
            << "step " << step << ", text " << text << ", first " << first << ", floor " << floor;
      }
      ASSERT_EQ(index.GroupCount(), texts.size()) << "step " << step;
    }
  }
}

// Both hashes, the one in fixed steps (with AVX-512, or with AVX2 from 16
// bytes on, whichever the processor has) and the plain one, tell apart texts that differ in one byte anywhere in
// their 80, texts that differ only by zero bytes at their end, and lines
// that share long beginnings, and spread them over the buckets.
TEST(WindowIndexHash, TellsCloseTextsApartAndSpreadsThem) {
  std::vector<std::string> texts;
  std::mt19937 random(99);
  for (std::size_t length = 0; length <= 80; ++length) {
    std::string base;
    for (std::size_t i = 0; i < length; ++i) base += static_cast<char>('a' + random() % 26);
    texts.push_back(base);
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      texts.push_back(changed);
    }
    texts.push_back(base + '\0');
    texts.push_back(std::string(length, '\0'));
  }
  for (int i = 0; i < 20000; ++i) texts.push_back("00" + std::to_string(1000000 + i) + "a common tail of a line");
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  for (bool wide : {true, false}) {
    UseWideMasks = wide;
    SCOPED_TRACE(wide ? "Hash" : "PlainHash");
    std::unordered_set<std::uint64_t> seen;
    std::vector<int> homes(4096);
    for (const std::string& text : texts) {
      std::uint64_t hash = wide ? WindowIndex::Hash(text) : WindowIndex::PlainHash(text);
      EXPECT_TRUE(seen.insert(hash).second) << "text of " << text.size() << " bytes";
      ++homes[(hash >> 32) & 4095];
    }
    // About 6 texts a bucket: a hash that ignored some bytes would pile
    // the numbered lines up in a few.
    EXPECT_LT(*std::max_element(homes.begin(), homes.end()), 30);
  }
  UseWideMasks = true;
}

}  // namespace
