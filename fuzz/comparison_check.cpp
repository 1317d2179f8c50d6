// A whole comparison of two small files: the windows, the matcher and the
// listing on a screen channel, checked against line counts taken
// independently and against the matcher's plain steps.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/line_matcher.hpp"
#include "engine/line_windows.hpp"
#include "fuzz/fuzz_checks.hpp"
#include "fuzz/memory_file.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "report/report_file.hpp"

namespace {

constexpr std::size_t kFileLimit = 4096;
constexpr std::size_t kScreenColumns = 80;

struct Settings {
  std::int32_t capacity;
  std::uint8_t search_factor;
};

struct Outcome {
  std::string listing;
  std::int64_t mismatches = 0;
  std::int64_t line_no1 = 0;
  std::int64_t line_no2 = 0;
  bool operator==(const Outcome&) const = default;
};

// Puts a variable back as it was when the run is over.
template <typename T>
class Restored {
 public:
  explicit Restored(T& variable) : variable_(variable), saved_(variable) {}
  ~Restored() { variable_ = saved_; }
  Restored(const Restored&) = delete;
  Restored& operator=(const Restored&) = delete;

 private:
  T& variable_;
  T saved_;
};

// Bits 0-1: capacity 2, 3, a small one or 5000; bits 2-3: search factor 5,
// 15 or 25; bits 4-7: the small capacity, 4 to 19.
Settings SettingsFrom(unsigned char byte) {
  const std::int32_t capacities[] = {2, 3, 4 + (byte >> 4), 5000};
  const std::uint8_t factors[] = {5, 15, 25, 5};
  return {capacities[byte & 3], factors[(byte >> 2) & 3]};
}

std::pair<std::string_view, std::string_view> SplitFiles(std::string_view rest) {
  std::size_t split = rest.find('\0');
  std::string_view one = rest.substr(0, split == std::string_view::npos ? rest.size() / 2 : split);
  std::string_view two = rest.substr(split == std::string_view::npos ? one.size() : split + 1);
  return {one.substr(0, kFileLimit), two.substr(0, kFileLimit)};
}

// The lines of a file as the matcher holds them (first 255 characters).
std::vector<std::string> ReadLines(const MemoryFile& file) {
  TextReader reader;
  std::vector<std::string> lines;
  if (!reader.Open(file.Name())) return lines;
  Text255 line;
  do {
    reader.ReadLine(line);
    lines.push_back(line.Str());
  } while (!reader.AtEnd());
  return lines;
}

// Runs the windows and the matcher as a run does, the listing on a screen
// channel that writes to a memory file.
Outcome RunComparison(const MemoryFile& one, const MemoryFile& two, Settings settings,
                      bool indexed_search, bool stretch_skip) {
  Restored saved_options(OptionLetters);
  Restored saved_name1(FileName1);
  Restored saved_name2(FileName2);
  Restored saved_to_file(ToFile);
  Restored saved_to_printer(ToPrinter);
  Restored saved_paging(PagingOn);
  Restored saved_report(ReportOn);
  Restored saved_highlight(NoHighlight);
  Restored saved_factor(SearchFactor);
  Restored saved_indexed(UseIndexedSearch);
  Restored saved_skip(UseEqualStretchSkip);
  Restored saved_capacity(WindowCapacity);
  MemoryFile listing;
  Screen().Attach(listing.Duplicate(), OutputChannel::Kind::kScreen, "listing");
  OptionLetters.Clear();
  ToFile = ToPrinter = false;
  PagingOn = ReportOn = NoHighlight = false;
  SearchFactor = settings.search_factor;
  UseIndexedSearch = indexed_search;
  UseEqualStretchSkip = stretch_skip;
  FileName1 = one.Name();
  FileName2 = two.Name();
  CompareAsARunDoes(settings.capacity);
  return Outcome{listing.Contents(), MismatchCount, LineNo1, LineNo2};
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

std::string Differences(const Outcome& a, const Outcome& b) {
  std::size_t at = 0;
  while (at < a.listing.size() && at < b.listing.size() && a.listing[at] == b.listing[at]) ++at;
  return "mismatches " + std::to_string(a.mismatches) + "/" + std::to_string(b.mismatches) +
         ", line numbers " + std::to_string(a.line_no1) + "," + std::to_string(a.line_no2) + "/" +
         std::to_string(b.line_no1) + "," + std::to_string(b.line_no2) +
         ", listings differ from byte " + std::to_string(at);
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

void CompareAsARunDoes(std::int32_t capacity) {
  StorageMark mark = MarkStorage();
  WindowCapacity = capacity;
  LineNo1 = LineNo2 = 1;
  LineStart1 = LineStart2 = 0;
  HeapMark = mark;
  ScreenLineCount = 0;
  if (!OpenSources()) return;
  ReloadWindows(true);
  RewindInputs();
  MatchLines();
  Screen().Close();
  CloseInputs();
  GiveBackWindowStorage();
  ReleaseStorageTo(mark);
}

std::string CheckComparison(std::string_view data) {
  if (data.empty()) return "";
  static const bool budget_started = (StartMemoryBudget(), true);
  (void)budget_started;
  Settings settings = SettingsFrom(static_cast<unsigned char>(data[0]));
  auto [bytes1, bytes2] = SplitFiles(data.substr(1));
  MemoryFile one(bytes1);
  MemoryFile two(bytes2);
  std::string context = "capacity " + std::to_string(settings.capacity) + ", search factor " +
                        std::to_string(settings.search_factor) + ": ";

  Outcome plain = RunComparison(one, two, settings, false, false);
  std::string broken = CheckOutcome(plain, ReadLines(one), ReadLines(two));
  if (!broken.empty()) return context + broken;
  for (int shortcuts = 1; shortcuts <= 3; ++shortcuts) {
    bool indexed = (shortcuts & 1) != 0;
    bool skip = (shortcuts & 2) != 0;
    Outcome fast = RunComparison(one, two, settings, indexed, skip);
    if (!(fast == plain)) {
      return context + "indexed search " + (indexed ? "on" : "off") + ", stretch skip " +
             (skip ? "on" : "off") + " against the plain steps: " + Differences(fast, plain);
    }
  }
  return "";
}
