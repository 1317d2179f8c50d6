#include "engine/line_matcher.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/comparison_run.hpp"
#include "tests/support/memory_file.hpp"

namespace {

// A file pair of related lines: a shared base with insertions, deletions and
// changes, few distinct texts (so that searches find lines, often several
// times), mixed line ends, long lines and now and then a Ctrl-Z.
std::pair<std::string, std::string> RandomPair(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Lines equal in their first 80 or 255 characters only, some longer than
  // a reader's buffer, lines that differ only in blanks, tabs or case, and
  // text with a Ctrl-Z inside.
  const std::string texts[] = {"", "a", "b", "cc", "dd", "same", std::string(85, 'w') + "1",
                               std::string(85, 'w') + "2", std::string(260, 'v') + "x",
                               std::string(260, 'v') + "y", "tab\there", "tail", "Tab here",
                               " tab  here ", std::string(300, ' ') + "x", "a\x1A" "b",
                               std::string(270000, 'q') + "1", std::string(270000, 'q') + "2"};
  std::vector<std::string> base;
  int lines = pick(4) == 0 ? pick(8) : pick(300);
  for (int i = 0; i < lines; ++i) base.push_back(pick(3) == 0 ? texts[pick(18)] : "line " + std::to_string(i));
  std::vector<std::string> other;
  for (const std::string& line : base) {
    int edit = pick(20);
    if (edit == 0) continue;
    if (edit == 1) other.push_back(texts[pick(18)]);
    other.push_back(edit == 2 ? line + "!" : line);
  }
  bool shared_end = pick(4) == 0;  // both texts end at a Ctrl-Z
  auto join = [&](const std::vector<std::string>& text_lines) {
    static const char* const kEnds[] = {"\n", "\r\n", "\r"};
    std::string bytes;
    for (const std::string& line : text_lines) bytes += line + kEnds[pick(7) == 0 ? pick(3) : 0];
    if (pick(6) == 0 && !bytes.empty()) bytes.pop_back();
    // A Ctrl-Z end mark now and then.
    if (shared_end || pick(10) == 0) bytes += "\x1A\x1A";
    return bytes;
  };
  return {join(base), join(other)};
}

TEST(MatchLines, TheShortcutsGiveExactlyThePlainResults) {
  std::mt19937 random(20261222);
  const std::int32_t capacities[] = {2, 3, 9, 40, 5000};
  const std::uint8_t factors[] = {5, 15, 25};
  const char* const options[] = {"", "", "/w", "/i", "/wi"};
  for (int round = 0; round < 200; ++round) {
    auto [bytes1, bytes2] = RandomPair(random);
    MemoryFile one(bytes1);
    MemoryFile two(bytes2);
    ComparisonSettings settings;
    settings.capacity = capacities[round % 5];
    settings.search_factor = factors[round % 3];
    settings.options = options[(round / 5) % 5];
    settings.indexed_search = settings.stretch_skip = settings.kept_windows = false;
    settings.known_long_lines = settings.wide_masks = settings.lines_read_together = false;
    settings.line_digests = false;
    Outcome plain = RunComparison(one.Name(), two.Name(), settings);
    for (int shortcuts = 1; shortcuts <= 15; ++shortcuts) {
      settings.indexed_search = (shortcuts & 1) != 0;
      settings.stretch_skip = (shortcuts & 2) != 0;
      settings.kept_windows = (shortcuts & 4) != 0;
      settings.known_long_lines = (shortcuts & 8) != 0;
      settings.wide_masks = (shortcuts + round) % 2 == 0;
      settings.lines_read_together = (shortcuts + round / 2) % 2 == 0;
      settings.line_digests = (shortcuts + round / 3) % 2 == 0;
      Outcome fast = RunComparison(one.Name(), two.Name(), settings);
      ASSERT_EQ(fast, plain) << "round " << round << " capacity " << settings.capacity << " options "
                             << settings.options << " shortcuts " << shortcuts << ": "
                             << Differences(fast, plain);
    }
  }
}

}  // namespace
