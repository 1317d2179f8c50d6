// The entries of the sorted report, (field position, line sequence number,
// line text), put into the sorted report's order: by field position, then
// by line. Entries are held in counted storage up to a share of the memory
// budget; beyond it, what is held is written as one sorted run to a
// temporary file and its storage given back, and at the end the runs are
// merged. So the memory held stays bounded however long the report is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/memory.hpp"
#include "platform/output_channel.hpp"
#include "platform/temporary_file.hpp"
#include "report/sort_runs.hpp"

struct HeldEntry;

// The held entries of one field, in line order.
struct FieldQueue {
  HeldEntry* first = nullptr;
  HeldEntry* last = nullptr;
};

struct SortStore {
  std::int64_t share = 0;       // counted bytes the held entries may take
  std::int64_t held_bytes = 0;  // counted bytes they take now
  StorageMark mark;             // where their storage begins
  std::vector<FieldQueue> queues;     // one per field position
  std::vector<std::int32_t> touched;  // the positions with held entries
  TemporaryFile files[2];  // the runs, and the runs of a merge pass
  int current = 0;         // the file that holds `runs`
  std::vector<SortRun> runs;
  // Why the temporary storage failed: the operation and the error number.
  const char* failure = "";
  int error_number = 0;
};
extern SortStore SortEntries;

// Starts an empty store for `field_count` field positions whose held
// entries may take `share` bytes of counted storage from the current top.
void StartSortEntries(std::int64_t share, std::int32_t field_count);

// Adds the entries of one body line: (field, `sequence`, `text`) for each
// position in `fields`, which are ascending. Sequence numbers ascend from
// line to line. False when the temporary storage failed.
bool AddLineEntries(std::uint64_t sequence, std::string_view text,
                    const std::vector<std::int32_t>& fields);

// Writes the text of every entry to `out` in order, each with a line end.
// False when the temporary storage failed; `out` then has none of them.
bool WriteSortedEntries(OutputChannel& out);
