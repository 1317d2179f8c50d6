#include "engine/line_matcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/line_windows.hpp"
#include "fuzz/fuzz_checks.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "report/report_file.hpp"

namespace {

std::string ScratchPath(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
  int fd = mkstemp(pattern.data());
  close(fd);
  return pattern;
}

struct Outcome {
  std::string listing;
  std::int64_t mismatches = 0;
  std::int64_t line_no1 = 0;
  std::int64_t line_no2 = 0;
  bool operator==(const Outcome&) const = default;
};

// Runs the windows and the matcher on two files as a run does, with the
// listing on a screen channel written to a scratch file.
Outcome RunMatcher(const std::string& one, const std::string& two, std::int32_t capacity,
                   std::uint8_t search_factor) {
  std::string out_path = ScratchPath("kolvanti-match-out-");
  int fd = open(out_path.c_str(), O_WRONLY | O_TRUNC);
  Screen().Attach(fd, OutputChannel::Kind::kScreen, "listing");
  OptionLetters.Clear();
  ToFile = ToPrinter = false;
  PagingOn = false;
  ReportOn = false;
  SearchFactor = search_factor;
  FileName1 = one;
  FileName2 = two;
  CompareAsARunDoes(capacity);
  std::ifstream in(out_path, std::ios::binary);
  std::stringstream listing;
  listing << in.rdbuf();
  unlink(out_path.c_str());
  return Outcome{listing.str(), MismatchCount, LineNo1, LineNo2};
}

// A file pair of related lines: a shared base with insertions, deletions and
// changes, few distinct texts (so that searches find lines, often several
// times), mixed line ends, long lines and now and then a Ctrl-Z.
std::pair<std::string, std::string> RandomPair(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string texts[] = {"", "a", "b", "cc", "dd", "same", std::string(85, 'w') + "1",
                               std::string(85, 'w') + "2", std::string(260, 'v') + "x",
                               std::string(260, 'v') + "y", "tab\there", "tail"};
  std::vector<std::string> base;
  int lines = pick(4) == 0 ? pick(8) : pick(300);
  for (int i = 0; i < lines; ++i) base.push_back(pick(3) == 0 ? texts[pick(12)] : "line " + std::to_string(i));
  std::vector<std::string> other;
  for (const std::string& line : base) {
    int edit = pick(20);
    if (edit == 0) continue;
    if (edit == 1) other.push_back(texts[pick(12)]);
    other.push_back(edit == 2 ? line + "!" : line);
  }
  bool shared_end = pick(4) == 0;  // both texts end at a Ctrl-Z
  auto join = [&](const std::vector<std::string>& text_lines) {
    static const char* const kEnds[] = {"\n", "\r\n", "\r"};
    std::string bytes;
    for (const std::string& line : text_lines) bytes += line + kEnds[pick(7) == 0 ? pick(3) : 0];
    if (pick(6) == 0 && !bytes.empty()) bytes.pop_back();
    if (shared_end || pick(10) == 0) bytes += std::string("\x1A") + "ignored\n";
    return bytes;
  };
  return {join(base), join(other)};
}

TEST(MatchLines, TheShortcutsGiveExactlyThePlainResults) {
  StartMemoryBudget();
  std::string one = ScratchPath("kolvanti-m1-");
  std::string two = ScratchPath("kolvanti-m2-");
  std::mt19937 random(20261222);
  const std::int32_t capacities[] = {2, 3, 9, 40, 5000};
  const std::uint8_t factors[] = {5, 15, 25};
  for (int round = 0; round < 150; ++round) {
    auto [bytes1, bytes2] = RandomPair(random);
    std::ofstream(one, std::ios::binary) << bytes1;
    std::ofstream(two, std::ios::binary) << bytes2;
    std::int32_t capacity = capacities[round % 5];
    std::uint8_t factor = factors[round % 3];
    UseIndexedSearch = UseEqualStretchSkip = false;
    Outcome plain = RunMatcher(one, two, capacity, factor);
    for (int shortcuts = 1; shortcuts <= 3; ++shortcuts) {
      UseIndexedSearch = (shortcuts & 1) != 0;
      UseEqualStretchSkip = (shortcuts & 2) != 0;
      Outcome fast = RunMatcher(one, two, capacity, factor);
      ASSERT_EQ(fast, plain) << "round " << round << " capacity " << capacity << " shortcuts "
                             << shortcuts;
    }
  }
  UseIndexedSearch = UseEqualStretchSkip = true;
  unlink(one.c_str());
  unlink(two.c_str());
}

}  // namespace
