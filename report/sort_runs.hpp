// Sorted runs of the sorted report's entries in a temporary file: writing a
// run, and merging runs back into one ordered stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temporary_file.hpp"

// One entry: the line `text`, in the group of field position `field`;
// `sequence` numbers the report's body lines. The order of the sorted
// report is by field, then by sequence.
struct SortEntry {
  std::uint32_t field;
  std::uint64_t sequence;
  std::string_view text;
};

inline bool Before(const SortEntry& a, const SortEntry& b) {
  return a.field != b.field ? a.field < b.field : a.sequence < b.sequence;
}

// A run: a stretch of a temporary file holding entries in order.
struct SortRun {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Writes entries, given in order, to the end of a temporary file as one run.
class RunWriter {
 public:
  explicit RunWriter(TemporaryFile& file) : file_(file), start_(file.Size()) {}

  void Add(const SortEntry& entry);
  // The run written; false when a write failed, with its error number in
  // ErrorNumber().
  bool Finish(SortRun& run);
  int ErrorNumber() const { return error_number_; }

 private:
  void Flush();

  TemporaryFile& file_;
  std::uint64_t start_;
  std::string block_;
  int error_number_ = 0;
};

// Passes the entries of `runs` (all in `file`) to `emit`, in order. A read
// that fails ends the run.
void MergeRuns(TemporaryFile& file, const SortRun* runs, std::size_t count,
               const std::function<void(const SortEntry&)>& emit);
