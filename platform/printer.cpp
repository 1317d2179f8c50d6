#include "platform/printer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

OutputChannel* g_printer = nullptr;
pid_t g_command = -1;

bool IsCommand(const std::string& name) {
  return name[0] == '|';
}

int StartCommand(const std::string& command) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t child = ::fork();
  if (child < 0) {
    int error_number = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    errno = error_number;
    return -1;
  }
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(pipe_fds[0], 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  g_command = child;
  return pipe_fds[1];
}

int OpenPrinterPath(const std::string& name) {
  // A plain file is created when it is missing; a device never is. A path
  // that reaches a file the run reads or writes is refused like a printer
  // that cannot be opened; a printer file, once open, is an output of the
  // run that nothing else may overwrite.
  return OpenOutputFile(name, {.create = !name.starts_with("/dev/")});
}

// The printer command's end; its failure is the run's failure.
void WaitForCommand(const std::string& name) {
  pid_t command = g_command;
  g_command = -1;
  int status = 0;
  while (::waitpid(command, &status, 0) < 0) {
    if (errno != EINTR) FailRun("cannot wait for the printer command", name.substr(1), errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string message = "printer command \"" + name.substr(1) + "\" failed";
  if (WIFEXITED(status)) message += " with exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) message += " on signal " + std::to_string(WTERMSIG(status));
  FailRunWithMessage(message, EIO);
}

}  // namespace

std::string PrinterName() {
  std::string_view value = SettingValue("KOLVANTI_PRINTER");
  return value.empty() ? std::string("/dev/lp0") : std::string(value);
}

bool OpenPrinter(OutputChannel& channel) {
  std::string name = PrinterName();
  int fd = IsCommand(name) ? StartCommand(name.substr(1)) : OpenPrinterPath(name);
  if (fd < 0) return false;
  channel.Attach(fd, OutputChannel::Kind::kFile, name);
  g_printer = &channel;
  return true;
}

void WaitBeforeNextPrinterTry() {
  Screen().Flush();
  ::sleep(1);
}

void FinishPrinter() {
  if (g_printer == nullptr) return;
  OutputChannel* printer = g_printer;
  g_printer = nullptr;
  std::string name = printer->Name();
  if (g_command >= 0 && !printer->TryFlush()) {
    // A command that stopped reading: its own failure says more than the
    // broken pipe does.
    int error_number = errno;
    int fd = printer->Fd();
    printer->Abandon();
    ::close(fd);
    WaitForCommand(name);
    FailRun("cannot write", name, error_number);
  }
  printer->Close();
  if (g_command >= 0) WaitForCommand(name);
}
