#include "platform/printer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

OutputChannel* g_printer = nullptr;
pid_t g_command = -1;

std::string PrinterName() {
  std::string_view value = SettingValue("KOLVANTI_PRINTER");
  return value.empty() ? std::string("/dev/lp0") : std::string(value);
}

int StartCommand(const std::string& command) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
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

}  // namespace

bool OpenPrinter(OutputChannel& channel) {
  std::string name = PrinterName();
  // The printer must not overwrite a file that is being compared.
  if (name[0] != '|' && IsProtectedFile(name)) {
    errno = EEXIST;
    return false;
  }
  // A plain file is created when it is missing; a device never is.
  int create = name.starts_with("/dev/") ? 0 : O_CREAT;
  int fd = name[0] == '|' ? StartCommand(name.substr(1))
                          : ::open(name.c_str(), O_WRONLY | create | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  channel.Attach(fd, OutputChannel::Kind::kFile, name);
  g_printer = &channel;
  return true;
}

void FinishPrinter() {
  if (g_printer == nullptr) return;
  OutputChannel* printer = g_printer;
  g_printer = nullptr;
  std::string name = printer->Name();
  printer->Close();
  if (g_command < 0) return;
  int status = 0;
  while (::waitpid(g_command, &status, 0) < 0) {
    if (errno != EINTR) FailRun("cannot wait for the printer command", name, errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string message = "printer command \"" + name.substr(1) + "\" failed";
  if (WIFEXITED(status)) message += " with exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) message += " on signal " + std::to_string(WTERMSIG(status));
  FailRunWithMessage(message, EIO);
}
