// WriteBehind: one write of a regular file in flight on the process's
// writing thread, so that the run renders the next part of a listing while
// the system stores the part before it. On a long listing of changed pairs
// the copy into the page cache, with the allocation of its pages, takes
// about a fifth of the run.
//
// A channel starts the write of a full buffer and goes on filling another;
// it waits for the write before it starts the next one, before it writes
// anything itself and before it lets the descriptor or the buffer go, so
// that the file receives its bytes in their order and a failed write is
// still the run's failure. The thread starts with the first write, blocks
// every signal, so that signals reach the run's own thread, and lives as
// long as the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class WriteBehind {
 public:
  WriteBehind() = default;
  ~WriteBehind() { Wait(); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Whether writing behind pays on this machine: the process may run on
  // more than one processor, as the thread needs one of its own.
  static bool Pays();

  // Starts writing the `size` bytes at `bytes` to `fd`, at its file
  // offset; nothing may change the bytes until Wait. A write still in
  // flight is waited for first (and its result lost: call Wait before).
  void Start(int fd, const char* bytes, std::size_t size);
  // Waits for the write in flight, if any, and forgets it: 0 when it wrote
  // every byte (or none was in flight), else its error number.
  int Wait();

  // For the writing thread: does the write asked for.
  void Serve();

 private:
  enum State : std::uint32_t { kIdle, kAsked, kDone };

  std::atomic<std::uint32_t> state_{kIdle};
  // The write asked for, set before state_ becomes kAsked.
  int fd_ = -1;
  const char* bytes_ = nullptr;
  std::size_t size_ = 0;
  // Its result, set before state_ becomes kDone.
  int error_ = 0;
};
