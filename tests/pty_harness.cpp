#include "tests/pty_harness.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace {

long long NowMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// A clean environment: PATH and TERM=xterm unless the test sets them.
std::vector<std::string> Environment(const PtyOptions& options) {
  std::map<std::string, std::string> settings = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm"}};
  for (const auto& [name, value] : options.env) settings[name] = value;
  std::vector<std::string> env;
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  return env;
}

[[noreturn]] void StartProgram(const PtyOptions& options, const std::string& dir) {
  struct termios mode;
  if (tcgetattr(0, &mode) == 0) {
    mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(0, TCSANOW, &mode);
  }
  if (!options.stdin_path.empty()) {
    int fd = open(options.stdin_path.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
    close(fd);
  }
  if (!options.stdout_path.empty()) {
    int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    close(fd);
  }
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<std::string> env_text = Environment(options);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = {KOLVANTI_PROGRAM};
  arg_text.insert(arg_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

int CountOf(std::string_view haystack, std::string_view text) {
  int count = 0;
  for (std::size_t at = haystack.find(text); at != std::string_view::npos;
       at = haystack.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

PtyRun::PtyRun(const PtyOptions& options) {
  std::string dir = options.dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/kolvanti-pty-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    scratch_dir_ = dir = pattern;
  }
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error("forkpty failed");
  if (child_ == 0) StartProgram(options, dir);
  signal(SIGPIPE, SIG_IGN);
}

PtyRun::~PtyRun() {
  if (exit_code_ < 0 && child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (!scratch_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir_, ignored);
  }
}

bool PtyRun::ReadSome(int milliseconds) {
  if (output_ended_) return false;
  struct pollfd poll_fd = {master_, POLLIN, 0};
  int ready = poll(&poll_fd, 1, milliseconds);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return true;
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  // EIO: every descriptor of the terminal in the program is closed.
  if (got <= 0) {
    output_ended_ = true;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool PtyRun::WaitForText(std::string_view text, int count, int timeout_seconds) {
  long long deadline = NowMilliseconds() + timeout_seconds * 1000LL;
  while (CountOf(output_, text) < count) {
    long long left = deadline - NowMilliseconds();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
  }
  return true;
}

void PtyRun::Send(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t put = write(master_, keys.data(), keys.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PtyRun::Signal(int signal_number) {
  kill(child_, signal_number);
}

int PtyRun::WaitForExit(int timeout_seconds) {
  if (exit_code_ >= 0) return exit_code_;
  long long deadline = NowMilliseconds() + timeout_seconds * 1000LL;
  for (;;) {
    long long left = deadline - NowMilliseconds();
    if (left <= 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
      exit_code_ = -1;
      child_ = -1;
      return -1;
    }
    if (!ReadSome(static_cast<int>(std::min(left, 100LL)))) break;
  }
  int status = 0;
  // The output has ended; the exit follows at once.
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit_code_ = 128 + WTERMSIG(status);
  return exit_code_;
}

struct termios PtyRun::TerminalMode() const {
  struct termios mode = {};
  tcgetattr(master_, &mode);
  return mode;
}
