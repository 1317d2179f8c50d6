#include "platform/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/console.hpp"
#include "platform/output_channel.hpp"
#include "platform/printer.hpp"

namespace {

bool g_failing = false;

// Every signal whose default action ends the process, but those that stand
// for a fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGTRAP, SIGSYS), which stay with their default action so that
// assertions and sanitizers report as usual. The real-time signals follow.
constexpr int kEndingSignals[] = {
    SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,  SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void SetSignalAction(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  // The handlers never run inside one another, but for the continuation
  // that ends a stop.
  sigfillset(&action.sa_mask);
  sigdelset(&action.sa_mask, SIGCONT);
  ::sigaction(signal_number, &action, nullptr);
}

// Ends the process by `signal_number` itself, with its default action, so
// that a shell or script waiting for it sees what ended it.
void RaiseWithDefaultAction(int signal_number) {
  SetSignalAction(signal_number, SIG_DFL, 0);
  ::raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void EndOnSignal(int signal_number) {
  RestoreTerminalFromSignal();
  RaiseWithDefaultAction(signal_number);
  ::_exit(128 + signal_number);
}

void StopOnSignal(int signal_number) {
  int saved_errno = errno;
  SuspendTerminalFromSignal();
  // Stops here; a process group without a shell to continue it ignores the
  // stop, and the run just goes on.
  RaiseWithDefaultAction(signal_number);
  SetSignalAction(signal_number, StopOnSignal, SA_RESTART);
  // The continuation has put the terminal back already, unless the stop was
  // ignored.
  if (TerminalSuspended()) ResumeTerminalFromSignal();
  errno = saved_errno;
}

void ContinueOnSignal(int) {
  int saved_errno = errno;
  ResumeTerminalFromSignal();
  errno = saved_errno;
}

// A signal the process was started with ignored (nohup, a background job)
// stays ignored.
bool StartedIgnored(int signal_number) {
  struct sigaction current = {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void CatchSignal(int signal_number, void (*handler)(int), int flags) {
  if (!StartedIgnored(signal_number)) SetSignalAction(signal_number, handler, flags);
}

// A failed allocation, from anywhere: ends the run without allocating
// anything more.
void EndOnFailedAllocation() {
  static const char kMessage[] = "kolvanti: not enough memory to go on (error 12)\n";
  if (!g_failing) {
    g_failing = true;
    FlushOpenChannels(false);
    RestoreTerminal();
  }
  ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
  (void)ignored;
  ::_exit(ENOMEM);
}

void WriteToStandardError(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void EndWithMessage(const std::string& message, int error_number) {
  // A failure never ends as a success, whatever number it came with.
  if (error_number <= 0) error_number = EIO;
  if (g_failing) ::_exit(error_number);
  g_failing = true;
  // What was written before the failure still reaches the screen, unless the
  // screen itself is what failed.
  FlushOpenChannels(false);
  RestoreTerminal();
  // The message quotes names, which must not drive a terminal.
  WriteToStandardError("kolvanti: " + ScreenFormOfName(message) + "\n");
  ::_exit(error_number > 0 && error_number < 256 ? error_number : 255);
}

// A standard descriptor that was closed when the run began is held by
// /dev/null opened the other way round, so that reads and writes on it still
// fail as on a closed descriptor, while no file of the run can take its
// number and receive the console's text or the error message.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

}  // namespace

void StartProcess() {
  HoldClosedStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(EndOnFailedAllocation);
  for (int signal_number : kEndingSignals) CatchSignal(signal_number, EndOnSignal, 0);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    CatchSignal(signal_number, EndOnSignal, 0);
  }
  CatchSignal(SIGTSTP, StopOnSignal, SA_RESTART);
  CatchSignal(SIGCONT, ContinueOnSignal, SA_RESTART);
}

void EndProcess(int code) {
  // The printer first: a printer command that failed is reported by its own
  // exit status rather than by the broken pipe a flush would meet.
  FinishPrinter();
  FlushOpenChannels(true);
  RestoreTerminal();
  ::_exit(code);
}

void FailRun(std::string_view operation, std::string_view object, int error_number) {
  if (error_number <= 0) error_number = EIO;
  std::string message(operation);
  message += " \"";
  message += object;
  message += "\": ";
  message += ::strerror(error_number);
  message += " (error " + std::to_string(error_number) + ")";
  EndWithMessage(message, error_number);
}

void FailRunWithMessage(std::string_view message, int error_number) {
  EndWithMessage(std::string(message) + " (error " + std::to_string(error_number) + ")",
                 error_number);
}

void EndQuietlyOnBrokenPipe() {
  g_failing = true;
  RestoreTerminal();
  ::_exit(141);
}
