// Test support: a comparison run as a whole, from the first window load to
// giving the storage back, on files the test names, with the listing
// captured; and the guard that puts the run's process-wide state back.
// The matcher's unit tests and the comparison fuzz check share them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/line_matcher.hpp"
#include "engine/line_windows.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "report/report_file.hpp"

// Puts a variable back as it was when the guard goes.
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

// The settings and choices a comparison test changes, put back when the
// guard goes, also when the test fails half-way.
class RunStateGuard {
 private:
  Restored<Text80> options_{OptionLetters};
  Restored<NameText> name1_{FileName1};
  Restored<NameText> name2_{FileName2};
  Restored<bool> to_file_{ToFile};
  Restored<bool> to_printer_{ToPrinter};
  Restored<bool> paging_{PagingOn};
  Restored<bool> report_{ReportOn};
  Restored<bool> highlight_{NoHighlight};
  Restored<bool> plain_frames_{PlainFrames};
  Restored<bool> ignore_blanks_{IgnoreBlanks};
  Restored<bool> ignore_case_{IgnoreCase};
  Restored<std::uint8_t> factor_{SearchFactor};
  Restored<bool> indexed_{UseIndexedSearch};
  Restored<bool> skip_{UseEqualStretchSkip};
  Restored<bool> kept_{UseKeptWindowLines};
  Restored<bool> known_long_{UseKnownLongLines};
  Restored<bool> together_{UseLinesReadTogether};
  Restored<bool> digests_{UseLineDigests};
  Restored<bool> wide_masks_{UseWideMasks};
  Restored<std::int32_t> capacity_{WindowCapacity};
};

struct ComparisonSettings {
  std::int32_t capacity = kMaxWindowCapacity;
  std::uint8_t search_factor = 5;
  std::string options;  // the option letters, W and I for instance
  bool indexed_search = true;
  bool stretch_skip = true;
  bool kept_windows = true;
  bool known_long_lines = true;
  bool lines_read_together = true;
  bool line_digests = true;
  bool wide_masks = true;  // UseWideMasks
};

// What a run gives: the listing on a screen channel, the mismatch count and
// where the line numbers ended.
struct Outcome {
  std::string listing;
  std::int64_t mismatches = 0;
  std::int64_t line_no1 = 0;
  std::int64_t line_no2 = 0;
  bool operator==(const Outcome&) const = default;
};

// With the file names, the options and the listing channel already set:
// loads both windows of `capacity` slots from the first lines, runs the
// matcher, closes the listing and both inputs and gives all window storage
// back, as the steps of a run do.
void CompareAsARunDoes(std::int32_t capacity);

// Compares the files named `name1` and `name2` (the listing on a screen
// channel without colours) and puts the run state back.
Outcome RunComparison(const std::string& name1, const std::string& name2,
                      const ComparisonSettings& settings);

// Where two outcomes part, for a failure message.
std::string Differences(const Outcome& a, const Outcome& b);
