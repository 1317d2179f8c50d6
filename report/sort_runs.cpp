#include "report/sort_runs.hpp"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/process.hpp"

namespace {

// The read buffer of each run in a merge; a run being written grows by
// blocks of the same size.
constexpr std::size_t kBlockSize = 1 << 16;

// How a run holds an entry: this head, then the text.
struct EntryHead {
  std::uint32_t field;
  std::uint32_t length;
  std::uint64_t sequence;
};

// Reads the entries of one run in order.
class RunReader {
 public:
  RunReader(TemporaryFile& file, const SortRun& run)
      : file_(file), next_(run.offset), end_(run.offset + run.size), block_(kBlockSize) {}

  // Reads the next entry into `entry`; false at the end of the run.
  bool Next() {
    if (next_ == end_ && used_ == filled_) return false;
    EntryHead head;
    Take(reinterpret_cast<char*>(&head), sizeof head);
    text_.resize(head.length);
    Take(text_.data(), head.length);
    entry = SortEntry{head.field, head.sequence, text_};
    return true;
  }

  SortEntry entry{};

 private:
  void Take(char* data, std::size_t size) {
    while (size > 0) {
      if (used_ == filled_) Refill();
      std::size_t n = std::min(size, filled_ - used_);
      std::memcpy(data, block_.data() + used_, n);
      used_ += n;
      data += n;
      size -= n;
    }
  }

  void Refill() {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), end_ - next_));
    filled_ = want == 0 ? 0 : file_.ReadAt(next_, block_.data(), want);
    // Runs are read back as they were written: a short file is a fault of
    // the storage.
    if (filled_ == 0) FailRun("cannot read a temporary file in", TemporaryDirectory(), EIO);
    next_ += filled_;
    used_ = 0;
  }

  TemporaryFile& file_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<char> block_;
  std::size_t used_ = 0;
  std::size_t filled_ = 0;
  std::string text_;
};

}  // namespace

void RunWriter::Add(const SortEntry& entry) {
  EntryHead head{entry.field, static_cast<std::uint32_t>(entry.text.size()), entry.sequence};
  block_.append(reinterpret_cast<const char*>(&head), sizeof head);
  block_.append(entry.text);
  if (block_.size() >= kBlockSize) Flush();
}

bool RunWriter::Finish(SortRun& run) {
  Flush();
  run = SortRun{start_, file_.Size() - start_};
  return error_number_ == 0;
}

void RunWriter::Flush() {
  if (error_number_ == 0 && !file_.Append(block_.data(), block_.size())) error_number_ = errno;
  block_.clear();
}

void MergeRuns(TemporaryFile& file, const SortRun* runs, std::size_t count,
               const std::function<void(const SortEntry&)>& emit) {
  std::vector<std::unique_ptr<RunReader>> readers;
  for (std::size_t i = 0; i < count; ++i) readers.push_back(std::make_unique<RunReader>(file, runs[i]));
  // A heap whose top is the reader with the first entry.
  auto later = [](const RunReader* a, const RunReader* b) { return Before(b->entry, a->entry); };
  std::vector<RunReader*> heap;
  for (auto& reader : readers) {
    if (reader->Next()) heap.push_back(reader.get());
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    RunReader* reader = heap.back();
    emit(reader->entry);
    if (reader->Next()) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
}
