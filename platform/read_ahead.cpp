#include "platform/read_ahead.hpp"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Turns of a wait spent looking before sleeping, a turn being some tens of
// nanoseconds: a reader asks for its next block every few tens of
// microseconds, and here waking a sleeping thread costs more than that.
constexpr int kSpins = 1 << 14;
// The looks of a wait where the threads share processors, each after
// giving the processor up.
constexpr int kYields = 256;

// The processors the process may run on, counted once.
int UsableProcessors() {
  static const int count = [] {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return CPU_COUNT(&cpus);
  }();
  return count;
}

// The reading threads: two, as a block takes a thread about as long to
// read and index as the run takes to compare it, and the run reads each
// file with two readers; one where that leaves no processor for the
// writing thread besides the run's own.
int ReadingThreads() {
  return UsableProcessors() >= 4 ? 2 : 1;
}

// Whether a waiting thread may look before it sleeps: only where every
// thread of the process (the run's, the reading threads, the writing
// thread) has a processor of its own. Where they share, a thread that
// looks keeps another from running, the run's own among them: on two
// processors, looking made files without a common line twice as slow.
bool LooksBeforeSleeping() {
  static const bool looks = UsableProcessors() >= ReadingThreads() + 2;
  return looks;
}

}  // namespace

void AwaitChange(const std::atomic<std::uint32_t>& value, std::uint32_t from) {
  if (LooksBeforeSleeping()) {
    for (int i = 0; i < kSpins; ++i) {
      if (value.load(std::memory_order_acquire) != from) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  } else {
    // Processors shared: between its looks the thread lets any other that
    // is ready run, the run's own above all.
    for (int i = 0; i < kYields; ++i) {
      if (value.load(std::memory_order_acquire) != from) return;
      sched_yield();
    }
  }
  while (value.load(std::memory_order_acquire) == from) value.wait(from, std::memory_order_acquire);
}

namespace {

// The readers the threads serve: the windows' and the sequential readers of
// both files, and a few to spare. A reader leaves under the lock, which a
// thread holds while it looks at them, so that it never looks at one gone.
// A thread that finds nothing to do lets the lock go at once.
constexpr std::size_t kMostReaders = 16;
std::mutex g_readers_lock;
std::array<ReadAhead*, kMostReaders> g_readers{};
// Counts the reads asked for: the thread sleeps on it when none is waiting.
std::atomic<std::uint32_t> g_asked{0};

// Serves one asked read at a time; the lock is held only to claim it, and
// a reader with a read claimed or in flight does not leave (its Drop waits).
void ServeReaders() {
  for (;;) {
    std::uint32_t asked = g_asked.load(std::memory_order_acquire);
    ReadAhead* claimed = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_readers_lock);
      for (ReadAhead* reader : g_readers) {
        if (reader != nullptr && reader->Claim()) {
          claimed = reader;
          break;
        }
      }
    }
    if (claimed != nullptr) {
      claimed->Serve();
    } else {
      AwaitChange(g_asked, asked);
    }
  }
}

// Starts the threads once, with every signal blocked; false when none
// starts.
bool StartThreads() {
  static const bool started = [] {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int count = 0;
    for (int i = 0; i < ReadingThreads(); ++i) {
      try {
        std::thread(ServeReaders).detach();
        ++count;
      } catch (const std::system_error&) {
        break;
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return count > 0;
  }();
  return started;
}

bool Register(ReadAhead* reader) {
  if (!StartThreads()) return false;
  std::lock_guard<std::mutex> lock(g_readers_lock);
  for (ReadAhead*& slot : g_readers) {
    if (slot == nullptr) {
      slot = reader;
      return true;
    }
  }
  return false;
}

void Unregister(ReadAhead* reader) {
  std::lock_guard<std::mutex> lock(g_readers_lock);
  for (ReadAhead*& slot : g_readers) {
    if (slot == reader) slot = nullptr;
  }
}

ssize_t ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, int& error) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  return n;
}

}  // namespace

bool ReadAhead::Pays() {
  return UsableProcessors() > 1;
}

ReadAhead::~ReadAhead() {
  Drop();
  if (registered_) Unregister(this);
}

void ReadAhead::Start(int fd, char* buffer, std::size_t size, std::uint64_t offset, FollowUp follow_up,
                      void* context) {
  Drop();
  fd_ = fd;
  buffer_ = buffer;
  size_ = size;
  offset_ = offset;
  follow_up_ = follow_up;
  context_ = context;
  pending_ = true;
  if (!registered_ && !(registered_ = Register(this))) {
    // No thread to read for it: the read is done here and now.
    result_ = ReadAt(fd_, buffer_, size_, offset_, error_);
    if (result_ > 0 && follow_up_ != nullptr) follow_up_(context_, buffer_, static_cast<std::size_t>(result_));
    state_.store(kDone, std::memory_order_relaxed);
    return;
  }
  state_.store(kAsked, std::memory_order_release);
  g_asked.fetch_add(1, std::memory_order_release);
  g_asked.notify_one();
}

bool ReadAhead::Holds(int fd, const char* buffer, std::size_t size, std::uint64_t offset) const {
  return pending_ && fd_ == fd && buffer_ == buffer && size_ == size && offset_ == offset;
}

ssize_t ReadAhead::Take(int& error) {
  AwaitChange(state_, kAsked);
  AwaitChange(state_, kReading);
  pending_ = false;
  state_.store(kIdle, std::memory_order_relaxed);
  error = error_;
  return result_;
}

void ReadAhead::Drop() {
  if (!pending_) return;
  int error = 0;
  Take(error);
}

bool ReadAhead::Claim() {
  std::uint32_t asked = kAsked;
  return state_.load(std::memory_order_relaxed) == kAsked &&
         state_.compare_exchange_strong(asked, kReading, std::memory_order_acquire);
}

void ReadAhead::Serve() {
  ssize_t n = ReadAt(fd_, buffer_, size_, offset_, error_);
  if (n > 0 && follow_up_ != nullptr) follow_up_(context_, buffer_, static_cast<std::size_t>(n));
  result_ = n;
  state_.store(kDone, std::memory_order_release);
  state_.notify_one();
}
