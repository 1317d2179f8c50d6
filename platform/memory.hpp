// The memory budget and the counted storage region.
//
// The free memory at the start of the run is the setting KOLVANTI_MEMORY, in
// bytes, or, when it is unset, the memory the machine has available. Counted
// storage (field records, window lines, report lines held for sorting) comes
// from one region that grows upwards and is taken from the budget; free
// memory is the budget minus what is in use. The region can be marked and
// emptied back to the mark in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// Reads the budget; a setting that is not a whole number ends the run.
void StartMemoryBudget();

std::int64_t FreeMemory();
// True when the budget came from KOLVANTI_MEMORY rather than the machine.
bool MemoryBudgetIsSet();

// `size` bytes of counted storage, or nullptr when the free memory is less.
// `alignment` is a power of two.
void* AllocateCounted(std::size_t size, std::size_t alignment = 1);

struct StorageMark {
  std::int64_t in_use = 0;
  std::size_t chunk = 0;
  std::size_t offset = 0;
};

// The current top of the region.
StorageMark MarkStorage();
// Gives back everything allocated since `mark`.
void ReleaseStorageTo(const StorageMark& mark);

// Zeroed storage outside the budget, for tables that a short run mostly
// leaves alone: the system gives their pages only as they are first used.
// A failed allocation ends the run as any other does.
// `sparse` asks for a table of its own pages, for one that a run may
// leave mostly untouched (a table by window position, say, when the file is
// short): the heap would clear the whole of memory it had used before.
void* AllocateZeroedBytes(std::size_t count, std::size_t size, bool sparse);
struct ZeroedDeleter {
  void operator()(void* storage) const;
};
template <typename T>
using ZeroedArray = std::unique_ptr<T[], ZeroedDeleter>;
template <typename T>
ZeroedArray<T> AllocateZeroed(std::size_t count) {
  static_assert(std::is_trivial_v<T>, "zeroed storage holds plain data only");
  static_assert(alignof(T) <= alignof(std::max_align_t), "zeroed storage keeps calloc's alignment");
  return ZeroedArray<T>(static_cast<T*>(AllocateZeroedBytes(count, sizeof(T), false)));
}
template <typename T>
ZeroedArray<T> AllocateSparse(std::size_t count) {
  static_assert(std::is_trivial_v<T>, "zeroed storage holds plain data only");
  static_assert(alignof(T) <= alignof(std::max_align_t), "zeroed storage keeps calloc's alignment");
  return ZeroedArray<T>(static_cast<T*>(AllocateZeroedBytes(count, sizeof(T), true)));
}
