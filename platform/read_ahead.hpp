// ReadAhead: one read of a file in flight on the process's reading thread,
// so that a reader's next block comes from the page cache while the run
// works on the block before it. The kernel's copy of the bytes, and what
// the reader asks to be done with them, are then off the comparison's path.
//
// A reader starts the read of the block it expects next and, when it needs
// that block, takes the result; a block it no longer needs (after a seek)
// is waited for and dropped. Two threads (one on fewer than four
// processors) serve every reader, in turn; they
// start with the first read, block every signal, so that signals reach the
// run's own thread, and live as long as the process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Waits until `value` is no longer `from`, looking for a while before it
// sleeps: a thread handing work to another asks again within tens of
// microseconds, and waking a sleeping thread costs more than that.
void AwaitChange(const std::atomic<std::uint32_t>& value, std::uint32_t from);

class ReadAhead {
 public:
  ReadAhead() = default;
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Whether reading ahead pays on this machine: the process may run on more
  // than one processor, as the thread needs one of its own.
  static bool Pays();

  // What the thread does with the bytes it has read before the read is
  // taken: `size` bytes at `bytes`, read for `context`.
  using FollowUp = void (*)(void* context, const char* bytes, std::size_t size);

  // Starts reading `size` bytes of `fd` from `offset` into `buffer`, which
  // nothing else touches until the read is taken or dropped, and then, when
  // it reads any, `follow_up` (when given). A read still in flight is
  // dropped first.
  void Start(int fd, char* buffer, std::size_t size, std::uint64_t offset, FollowUp follow_up = nullptr,
             void* context = nullptr);
  // Whether the read in flight (or done and not yet taken) is this one.
  bool Holds(int fd, const char* buffer, std::size_t size, std::uint64_t offset) const;
  // Waits for the read and takes its result: the bytes read, or -1 with
  // the error in `error`. A read interrupted by a signal is resumed.
  ssize_t Take(int& error);
  // Waits for a read in flight, if any, and forgets it.
  void Drop();

  // For a reading thread: takes on the read when one is asked for, and
  // not yet taken on (whether it did), and does it.
  bool Claim();
  void Serve();

 private:
  enum State : std::uint32_t { kIdle, kAsked, kReading, kDone };

  std::atomic<std::uint32_t> state_{kIdle};
  bool registered_ = false;  // known to the reading thread
  bool pending_ = false;     // a read was started and not yet taken or dropped
  // The read asked for, written before state_ becomes kAsked.
  int fd_ = -1;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t offset_ = 0;
  FollowUp follow_up_ = nullptr;
  void* context_ = nullptr;
  // Its result, written before state_ becomes kDone.
  ssize_t result_ = 0;
  int error_ = 0;
};
