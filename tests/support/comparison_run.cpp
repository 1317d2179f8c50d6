/*
 * Runs a comparison inside the test process and returns what it produced. RunComparison copies the
 * settings into the program's global variables, points the listing at a memory file and hands over
 * to CompareAsARunDoes, which relies on those globals. Differences turns two results into one line
 * of text.
 */
#include "tests/support/comparison_run.hpp"

#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "tests/support/memory_file.hpp"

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

Outcome RunComparison(const std::string& name1, const std::string& name2,
                      const ComparisonSettings& settings) {
  // The static makes the budget start once per process, however many comparisons follow.
  static const bool budget_started = (StartMemoryBudget(), true);
  (void)budget_started;
  // Must come before the assignments below, since it saves the values they overwrite.
  RunStateGuard guard;
  MemoryFile listing;
  Screen().Attach(listing.Duplicate(), OutputChannel::Kind::kScreen, "listing");
  OptionLetters = settings.options;
  PlainFrames = HasOption('a');
  SetComparisonOptions();
  ToFile = ToPrinter = false;
  PagingOn = ReportOn = NoHighlight = false;
  SearchFactor = settings.search_factor;
  UseIndexedSearch = settings.indexed_search;
  UseEqualStretchSkip = settings.stretch_skip;
  UseKeptWindowLines = settings.kept_windows;
  UseKnownLongLines = settings.known_long_lines;
  UseLinesReadTogether = settings.lines_read_together;
  UseLineDigests = settings.line_digests;
  UseWideMasks = settings.wide_masks;
  FileName1 = name1;
  FileName2 = name2;
  CompareAsARunDoes(settings.capacity);
  return Outcome{listing.Contents(), MismatchCount, LineNo1, LineNo2};
}

std::string Differences(const Outcome& a, const Outcome& b) {
  // Ends at the first unequal byte or at the shorter length: "abc" and "abd" give 2.
  std::size_t at = 0;
  while (at < a.listing.size() && at < b.listing.size() && a.listing[at] == b.listing[at]) ++at;
  return "mismatches " + std::to_string(a.mismatches) + "/" + std::to_string(b.mismatches) +
         ", line numbers " + std::to_string(a.line_no1) + "," + std::to_string(a.line_no2) + "/" +
         std::to_string(b.line_no1) + "," + std::to_string(b.line_no2) +
         ", listings differ from byte " + std::to_string(at);
}
