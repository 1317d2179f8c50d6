#include "report/sort_entries.hpp"

#include <errno.h>

#include <algorithm>
#include <cstring>

SortStore SortEntries;

// One held entry; the line's text follows the entries of its line in the
// same piece of counted storage.
struct HeldEntry {
  HeldEntry* next;  // the field's next entry, in line order
  std::uint64_t sequence;
  std::string_view text;
};

namespace {

// Runs merged in one pass: their read buffers are what a merge holds.
constexpr std::size_t kMergeWidth = 32;

bool StorageFailed(const char* operation, int error_number) {
  SortEntries.failure = operation;
  SortEntries.error_number = error_number;
  return false;
}

TemporaryFile& RunsFile() {
  return SortEntries.files[SortEntries.current];
}

bool OpenRunsFile(TemporaryFile& file) {
  return file.IsOpen() || file.Create() || StorageFailed("cannot create a temporary file in", errno);
}

bool FinishRun(RunWriter& writer, std::vector<SortRun>& runs) {
  runs.emplace_back();
  return writer.Finish(runs.back()) ||
         StorageFailed("cannot write a temporary file in", writer.ErrorNumber());
}

// Passes the held entries to `emit`, in order.
template <typename Emit>
void EmitHeld(Emit emit) {
  std::sort(SortEntries.touched.begin(), SortEntries.touched.end());
  for (std::int32_t field : SortEntries.touched) {
    for (const HeldEntry* held = SortEntries.queues[field].first; held; held = held->next) {
      emit(SortEntry{static_cast<std::uint32_t>(field), held->sequence, held->text});
    }
  }
}

// Writes what is held as one run and gives its storage back.
bool SpillHeld() {
  if (SortEntries.touched.empty()) return true;
  if (!OpenRunsFile(RunsFile())) return false;
  RunWriter writer(RunsFile());
  EmitHeld([&](const SortEntry& entry) { writer.Add(entry); });
  for (std::int32_t field : SortEntries.touched) SortEntries.queues[field] = FieldQueue{};
  SortEntries.touched.clear();
  ReleaseStorageTo(SortEntries.mark);
  SortEntries.held_bytes = 0;
  return FinishRun(writer, SortEntries.runs);
}

// A line whose entries take more than the whole share: a run of its own.
bool WriteLineRun(std::uint64_t sequence, std::string_view text,
                  const std::vector<std::int32_t>& fields) {
  if (!OpenRunsFile(RunsFile())) return false;
  RunWriter writer(RunsFile());
  for (std::int32_t field : fields) writer.Add(SortEntry{static_cast<std::uint32_t>(field), sequence, text});
  return FinishRun(writer, SortEntries.runs);
}

// Storage for the entries of one line and its text, within the share;
// nullptr when it does not fit.
HeldEntry* AllocateHeld(std::size_t size) {
  if (SortEntries.held_bytes + static_cast<std::int64_t>(size) > SortEntries.share) return nullptr;
  void* storage = AllocateCounted(size, alignof(HeldEntry));
  if (storage == nullptr) return nullptr;
  SortEntries.held_bytes += static_cast<std::int64_t>(size);
  return static_cast<HeldEntry*>(storage);
}

void HoldLine(HeldEntry* entries, std::uint64_t sequence, std::string_view text,
              const std::vector<std::int32_t>& fields) {
  char* copy = reinterpret_cast<char*>(entries + fields.size());
  std::memcpy(copy, text.data(), text.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    HeldEntry* held = &entries[i];
    *held = HeldEntry{nullptr, sequence, std::string_view(copy, text.size())};
    FieldQueue& queue = SortEntries.queues[fields[i]];
    if (queue.first == nullptr) {
      SortEntries.touched.push_back(fields[i]);
      queue.first = held;
    } else {
      queue.last->next = held;
    }
    queue.last = held;
  }
}

// Merges the runs kMergeWidth at a time into the other file until one
// pass can merge them all.
bool NarrowRuns() {
  while (SortEntries.runs.size() > kMergeWidth) {
    TemporaryFile& target = SortEntries.files[1 - SortEntries.current];
    if (!OpenRunsFile(target)) return false;
    std::vector<SortRun> merged;
    for (std::size_t first = 0; first < SortEntries.runs.size(); first += kMergeWidth) {
      std::size_t count = std::min(kMergeWidth, SortEntries.runs.size() - first);
      RunWriter writer(target);
      MergeRuns(RunsFile(), &SortEntries.runs[first], count,
                [&](const SortEntry& entry) { writer.Add(entry); });
      if (!FinishRun(writer, merged)) return false;
    }
    RunsFile().Close();
    SortEntries.current = 1 - SortEntries.current;
    SortEntries.runs = std::move(merged);
  }
  return true;
}

// The report's lines are already in the form the sorted report takes.
void WriteText(OutputChannel& out, const SortEntry& entry) {
  out.WriteRendered(entry.text);
  out.WriteLineEnd();
}

}  // namespace

void StartSortEntries(std::int64_t share, std::int32_t field_count) {
  for (TemporaryFile& file : SortEntries.files) file.Close();
  SortEntries.share = share;
  SortEntries.held_bytes = 0;
  SortEntries.mark = MarkStorage();
  SortEntries.queues.assign(static_cast<std::size_t>(field_count), FieldQueue{});
  SortEntries.touched.clear();
  SortEntries.current = 0;
  SortEntries.runs.clear();
}

bool AddLineEntries(std::uint64_t sequence, std::string_view text,
                    const std::vector<std::int32_t>& fields) {
  std::size_t size = fields.size() * sizeof(HeldEntry) + text.size();
  HeldEntry* entries = AllocateHeld(size);
  if (entries == nullptr) {
    if (!SpillHeld()) return false;
    entries = AllocateHeld(size);
    if (entries == nullptr) return WriteLineRun(sequence, text, fields);
  }
  HoldLine(entries, sequence, text, fields);
  return true;
}

bool WriteSortedEntries(OutputChannel& out) {
  auto write = [&](const SortEntry& entry) { WriteText(out, entry); };
  if (SortEntries.runs.empty()) {
    EmitHeld(write);
    return true;
  }
  if (!SpillHeld() || !NarrowRuns()) return false;
  MergeRuns(RunsFile(), SortEntries.runs.data(), SortEntries.runs.size(), write);
  RunsFile().Close();
  SortEntries.runs.clear();
  return true;
}
