#include "platform/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/console.hpp"
#include "platform/printer.hpp"

namespace {

bool g_failing = false;

void EndOnSignal(int signal_number) {
  RestoreTerminalFromSignal();
  ::_exit(128 + signal_number);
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
  WriteToStandardError("kolvanti: " + message + "\n");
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
  struct sigaction action = {};
  action.sa_handler = EndOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal_number, &action, nullptr);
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
