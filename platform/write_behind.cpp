#include "platform/write_behind.hpp"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/read_ahead.hpp"

namespace {

// The writes asked for and not yet taken on, oldest first: at most one for
// each channel, and a channel table holds 32. Nothing here has a
// destructor that could wait for the thread at the process's end.
constexpr std::size_t kMostWrites = 32;
std::mutex g_queue_lock;
std::array<WriteBehind*, kMostWrites> g_queue{};
std::size_t g_first = 0;
std::size_t g_count = 0;
// Counts the writes asked for: the thread sleeps on it when none is waiting.
std::atomic<std::uint32_t> g_asked{0};

// Writes every byte, resuming after a signal and after a short write; 0 or
// the error number.
int WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The oldest write asked for, taken out of the queue; null when none is.
WriteBehind* Dequeue() {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  if (g_count == 0) return nullptr;
  WriteBehind* write = g_queue[g_first];
  g_first = (g_first + 1) % kMostWrites;
  --g_count;
  return write;
}

void ServeWrites() {
  for (;;) {
    std::uint32_t asked = g_asked.load(std::memory_order_acquire);
    if (WriteBehind* write = Dequeue()) {
      write->Serve();
    } else {
      AwaitChange(g_asked, asked);
    }
  }
}

// Starts the thread once, with every signal blocked; false when it cannot.
bool StartThread() {
  static const bool started = [] {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool ok = true;
    try {
      std::thread(ServeWrites).detach();
    } catch (const std::system_error&) {
      ok = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
  }();
  return started;
}

// Puts `write` in the queue; false when the queue is full.
bool Enqueue(WriteBehind* write) {
  {
    std::lock_guard<std::mutex> lock(g_queue_lock);
    if (g_count == kMostWrites) return false;
    g_queue[(g_first + g_count) % kMostWrites] = write;
    ++g_count;
  }
  g_asked.fetch_add(1, std::memory_order_release);
  g_asked.notify_one();
  return true;
}

}  // namespace

// The thread needs a processor of its own, as the reading threads do.
bool WriteBehind::Pays() {
  return ReadAhead::Pays();
}

void WriteBehind::Start(int fd, const char* bytes, std::size_t size) {
  Wait();
  fd_ = fd;
  bytes_ = bytes;
  size_ = size;
  state_.store(kAsked, std::memory_order_release);
  if (!StartThread() || !Enqueue(this)) Serve();  // no thread to write for it: written here and now
}

int WriteBehind::Wait() {
  AwaitChange(state_, kAsked);
  std::uint32_t state = state_.load(std::memory_order_acquire);
  if (state == kIdle) return 0;
  state_.store(kIdle, std::memory_order_relaxed);
  return error_;
}

void WriteBehind::Serve() {
  error_ = WriteAll(fd_, bytes_, size_);
  state_.store(kDone, std::memory_order_release);
  state_.notify_one();
}
