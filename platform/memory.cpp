/*
 * Keeps a byte budget and hands out two kinds of storage. StartMemoryBudget has to run first:
 * until then the budget is zero and AllocateCounted refuses any request of a byte or more.
 * AllocateCounted moves a chunk index and an offset upwards, and a mark saves both with the bytes
 * in use so that ReleaseStorageTo can restore them. AllocateZeroedBytes leaves the budget alone
 * and puts a header before each table, from which ZeroedDeleter learns how to free it.
 */
#include "platform/memory.hpp"

#include <errno.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace {

constexpr std::int64_t kHugeBudget = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::size_t kChunkSize = 1 << 20;

std::int64_t g_budget = 0;
bool g_budget_is_set = false;
std::int64_t g_in_use = 0;

// The region: chunks that are kept once obtained, so that emptying it and
// filling it again reuses the same memory.
std::vector<std::unique_ptr<char[]>> g_chunks;
std::size_t g_chunk = 0;
std::size_t g_offset = 0;

std::int64_t AvailableMachineMemory() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
  if (meminfo == nullptr) return kHugeBudget;
  char line[256];
  long long kilobytes = -1;
  while (std::fgets(line, sizeof line, meminfo)) {
    if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) break;
  }
  std::fclose(meminfo);
  return kilobytes < 0 ? kHugeBudget : static_cast<std::int64_t>(kilobytes) * 1024;
}

}  // namespace

void StartMemoryBudget() {
  std::string_view value = SettingValue("KOLVANTI_MEMORY");
  if (value.empty()) {
    g_budget = AvailableMachineMemory();
    g_budget_is_set = false;
    return;
  }
  std::int64_t budget = 0;
  for (char c : value) {
    if (c < '0' || c > '9') {
      FailRunWithMessage("setting KOLVANTI_MEMORY=\"" + std::string(value) +
                             "\" is not a whole number of bytes",
                         EINVAL);
    }
    // Stops at kHugeBudget instead of overflowing: a value up to a tenth of it still fits after
    // another digit, and a larger one is held at the limit however many digits follow.
    budget = budget > kHugeBudget / 10 ? kHugeBudget : budget * 10 + (c - '0');
  }
  g_budget = budget;
  g_budget_is_set = true;
}

std::int64_t FreeMemory() {
  return g_budget - g_in_use;
}

bool MemoryBudgetIsSet() {
  return g_budget_is_set;
}

void* AllocateCounted(std::size_t size, std::size_t alignment) {
  // A size too large for the signed type could turn negative and pass the first test; the second
  // still refuses it, as no request may span chunks.
  if (static_cast<std::int64_t>(size) > g_budget - g_in_use || size > kChunkSize) return nullptr;
  // Rounds up to the alignment, so 13 becomes 16 for 8; the skipped bytes are not charged to the
  // budget.
  std::size_t offset = (g_offset + alignment - 1) & ~(alignment - 1);
  if (offset + size > kChunkSize || g_chunk >= g_chunks.size()) {
    // With no chunk yet the index stays 0; otherwise the next chunk may be one kept from before a
    // release.
    if (g_chunk < g_chunks.size()) ++g_chunk;
    offset = 0;
    if (g_chunk == g_chunks.size()) {
      char* chunk = new (std::nothrow) char[kChunkSize];
      if (chunk == nullptr) return nullptr;
      g_chunks.emplace_back(chunk);
    }
  }
  char* storage = g_chunks[g_chunk].get() + offset;
  g_offset = offset + size;
  g_in_use += static_cast<std::int64_t>(size);
  return storage;
}

StorageMark MarkStorage() {
  return StorageMark{g_in_use, g_chunk, g_offset};
}

// Later allocations overwrite whatever was handed out after the mark, and marks taken after it no
// longer hold.
void ReleaseStorageTo(const StorageMark& mark) {
  g_in_use = mark.in_use;
  g_chunk = mark.chunk;
  g_offset = mark.offset;
}

namespace {

// Each zeroed table starts with a header that says how it was obtained;
// its size keeps the alignment calloc gives, which any table may need.
struct alignas(std::max_align_t) ZeroedHeader {
  std::size_t mapped_bytes;  // the whole mapping, or 0 from calloc
};
static_assert(sizeof(ZeroedHeader) % alignof(std::max_align_t) == 0);

[[noreturn]] void FailZeroedAllocation() {
  std::new_handler handler = std::get_new_handler();
  if (handler != nullptr) handler();
  throw std::bad_alloc();
}

}  // namespace

void* AllocateZeroedBytes(std::size_t count, std::size_t size, bool sparse) {
  // Dividing keeps the test itself from overflowing; a zero size must skip it.
  if (size != 0 && count > (std::numeric_limits<std::size_t>::max() - sizeof(ZeroedHeader)) / size) {
    FailZeroedAllocation();
  }
  std::size_t bytes = sizeof(ZeroedHeader) + count * size;
  void* storage = nullptr;
  std::size_t mapped = 0;
  if (sparse) {
    // The system's fresh pages are zero and given only as they are first
    // touched; calloc clears memory the heap has used before, all of it.
    storage = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (storage == MAP_FAILED) storage = nullptr;
    mapped = bytes;
  } else {
    storage = std::calloc(1, bytes);
  }
  if (storage == nullptr) FailZeroedAllocation();
  auto* header = static_cast<ZeroedHeader*>(storage);
  header->mapped_bytes = mapped;
  return header + 1;
}

void ZeroedDeleter::operator()(void* storage) const {
  if (storage == nullptr) return;
  // One header back lies the address that mmap or calloc returned, which munmap and free need.
  ZeroedHeader* header = static_cast<ZeroedHeader*>(storage) - 1;
  if (header->mapped_bytes != 0) {
    ::munmap(header, header->mapped_bytes);
  } else {
    std::free(header);
  }
}
