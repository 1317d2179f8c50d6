// A whole comparison of two small files: the windows, the matcher and the
// listing on a screen channel, checked against line counts taken
// independently and against the matcher's plain steps.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "platform/text_reader.hpp"
#include "tests/support/comparison_run.hpp"
#include "tests/support/memory_file.hpp"

namespace {

constexpr std::size_t kFileLimit = 4096;
constexpr std::size_t kScreenColumns = 80;

// Bits 0-1: capacity 2, 3, a small one or 5000; bits 2-3: search factor 5,
// 15 or 25, or 5 with options W and I; bits 4-7: the small capacity, 4 to
// 19, whose low bits also choose W (bit 4) or I (bit 5) with search factor 5.
ComparisonSettings SettingsFrom(unsigned char byte) {
  const std::int32_t capacities[] = {2, 3, 4 + (byte >> 4), 5000};
  const std::uint8_t factors[] = {5, 15, 25, 5};
  ComparisonSettings settings;
  settings.capacity = capacities[byte & 3];
  settings.search_factor = factors[(byte >> 2) & 3];
  if (((byte >> 2) & 3) == 3) {
    const char* const options[] = {"/wi", "/w", "/i", "/wi"};
    settings.options = options[(byte >> 4) & 3];
  }
  return settings;
}

std::pair<std::string_view, std::string_view> SplitFiles(std::string_view rest) {
  std::size_t split = rest.find('\0');
  std::string_view one = rest.substr(0, split == std::string_view::npos ? rest.size() / 2 : split);
  std::string_view two = rest.substr(split == std::string_view::npos ? one.size() : split + 1);
  return {one.substr(0, kFileLimit), two.substr(0, kFileLimit)};
}

// The lines of a file, whole: two files are equal when all of them are.
std::vector<std::string> ReadLines(const MemoryFile& file) {
  TextReader reader;
  std::vector<std::string> lines;
  if (!reader.Open(file.Name())) return lines;
  std::string line;
  do {
    reader.ReadWholeLine(line);
    lines.push_back(line);
  } while (!reader.AtEnd());
  return lines;
}

// Screen lines end with LF, every shown text is masked, and no row is wider
// than the screen (code page 437 glyphs are one UTF-8 character each).
std::string CheckListing(const std::string& listing) {
  if (listing.empty() || listing.back() != '\n') return "the listing ends inside a line";
  std::size_t line = 1;
  std::size_t columns = 0;
  for (unsigned char c : listing) {
    if (c == '\n') {
      ++line;
      columns = 0;
    } else if (c < 32) {
      return "control byte " + std::to_string(c) + " in listing line " + std::to_string(line);
    } else if ((c & 0xC0) != 0x80 && ++columns > kScreenColumns) {
      return "listing line " + std::to_string(line) + " is wider than the screen";
    }
  }
  return "";
}

std::string CheckOutcome(const Outcome& run, const std::vector<std::string>& lines1,
                         const std::vector<std::string>& lines2) {
  std::int64_t count1 = static_cast<std::int64_t>(lines1.size());
  std::int64_t count2 = static_cast<std::int64_t>(lines2.size());
  if (run.line_no1 != count1 + 1 || run.line_no2 != count2 + 1) {
    return "line numbers " + std::to_string(run.line_no1) + " and " + std::to_string(run.line_no2) +
           " after files of " + std::to_string(count1) + " and " + std::to_string(count2) + " lines";
  }
  // Every mismatch moves at least one file on by a line.
  if (run.mismatches < 0 || run.mismatches > count1 + count2) {
    return "mismatch count " + std::to_string(run.mismatches);
  }
  if ((run.mismatches == 0) != (lines1 == lines2)) {
    return "mismatch count " + std::to_string(run.mismatches) + " for files whose lines are " +
           (lines1 == lines2 ? "equal" : "not equal");
  }
  return CheckListing(run.listing);
}

}  // namespace

std::string CheckComparison(std::string_view data) {
  if (data.empty()) return "";
  ComparisonSettings settings = SettingsFrom(static_cast<unsigned char>(data[0]));
  auto [bytes1, bytes2] = SplitFiles(data.substr(1));
  MemoryFile one(bytes1);
  MemoryFile two(bytes2);
  std::string context = "capacity " + std::to_string(settings.capacity) + ", search factor " +
                        std::to_string(settings.search_factor) + ", options \"" + settings.options +
                        "\": ";

  settings.indexed_search = settings.stretch_skip = settings.kept_windows = false;
  Outcome plain = RunComparison(one.Name(), two.Name(), settings);
  // Whole-line equality with W or I set aside is not what the line counts
  // below check: those runs are checked against the plain steps only.
  if (settings.options.empty()) {
    std::string broken = CheckOutcome(plain, ReadLines(one), ReadLines(two));
    if (!broken.empty()) return context + broken;
  }
  for (int shortcuts = 1; shortcuts <= 7; ++shortcuts) {
    settings.indexed_search = (shortcuts & 1) != 0;
    settings.stretch_skip = (shortcuts & 2) != 0;
    settings.kept_windows = (shortcuts & 4) != 0;
    Outcome fast = RunComparison(one.Name(), two.Name(), settings);
    if (!(fast == plain)) {
      return context + "indexed search " + (settings.indexed_search ? "on" : "off") +
             ", stretch skip " + (settings.stretch_skip ? "on" : "off") + ", kept windows " +
             (settings.kept_windows ? "on" : "off") + " against the plain steps: " +
             Differences(fast, plain);
    }
  }
  return "";
}
