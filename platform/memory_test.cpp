#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

// The pages the process holds, from /proc/self/statm.
long ResidentPages() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long size = 0;
  long resident = -1;
  if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident;
}

}  // namespace

// Both kinds of zeroed table, small and past a page, come zeroed, aligned as
// calloc aligns, writable from the first element to the last, and go back
// when dropped, again and again.
TEST(ZeroedTables, ComeZeroedAlignedAndWholeEitherWay) {
  for (bool sparse : {false, true}) {
    for (std::size_t count : {std::size_t{1}, std::size_t{511}, std::size_t{513}, std::size_t{40000}}) {
      SCOPED_TRACE(testing::Message() << (sparse ? "sparse" : "heap") << ", " << count << " words");
      for (int round = 0; round < 3; ++round) {
        ZeroedArray<std::uint64_t> table =
            sparse ? AllocateSparse<std::uint64_t>(count) : AllocateZeroed<std::uint64_t>(count);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.get()) % alignof(std::max_align_t), 0u);
        EXPECT_EQ(table[0], 0u);
        EXPECT_EQ(table[count / 2], 0u);
        EXPECT_EQ(table[count - 1], 0u);
        // Dirty both ends, so that a table reusing this memory must be
        // cleared again.
        table[0] = ~std::uint64_t{0};
        table[count - 1] = ~std::uint64_t{0};
      }
    }
  }
}

// A sparse table takes from the system only the pages that are used: 64 MiB
// of it cost nothing until touched, and then only the pages touched.
TEST(ZeroedTables, ASparseTableTakesOnlyThePagesItUses) {
  const long page = ::sysconf(_SC_PAGESIZE);
  ASSERT_GT(page, 0);
  constexpr std::size_t kWords = (std::size_t{64} << 20) / sizeof(std::uint64_t);
  long before = ResidentPages();
  ASSERT_GE(before, 0);
  ZeroedArray<std::uint64_t> table = AllocateSparse<std::uint64_t>(kWords);
  long taken = ResidentPages() - before;
  // Far below the 16384 pages of the whole table: its header's page, and
  // whatever else the test's own steps touched meanwhile.
  EXPECT_LT(taken, 64);
  const std::size_t words_a_page = static_cast<std::size_t>(page) / sizeof(std::uint64_t);
  for (std::size_t i = 0; i < 100; ++i) table[i * words_a_page * 10] = i;
  long used = ResidentPages() - before;
  EXPECT_GE(used, 100);
  EXPECT_LT(used, 200);
}
