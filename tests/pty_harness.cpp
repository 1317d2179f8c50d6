/*
 * Runs the program on a pseudo-terminal and lets a test talk to it. The constructor forks a
 * session leader on the terminal; that child prepares the terminal, redirects, changes directory
 * and becomes the program, or with `as_job` stays its parent and reports its stops and
 * continuations on a pipe. The waiting methods then pull output through one reader into a buffer
 * that grows for the whole run. The saved exit code and child id decide whether the destructor
 * still has a process to kill and reap.
 */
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
  // Monotonic, so that setting the system clock cannot stretch or cut short a deadline.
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

[[noreturn]] void ExecProgram(const PtyOptions& options);

// The session leader as a shell: starts the program as a job in the
// foreground, tells its process id and every stop ('S') and continuation
// ('C') on `states`, and ends with the job's exit code (128 + the signal
// when one ended it).
[[noreturn]] void RunAsJob(const PtyOptions& options, int states) {
  // Once the job's group has the foreground, this process is in the background, and its own
  // tcsetpgrp would stop it with SIGTTOU. The job calls it from a new group under the same
  // protection and then restores the default, as an ignored signal stays ignored across exec.
  signal(SIGTTOU, SIG_IGN);
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    ExecProgram(options);
  }
  // Parent and job both set the group and the foreground: whichever runs first, this is done
  // before the program starts and before the job's id is told.
  setpgid(job, job);
  tcsetpgrp(0, job);
  if (write(states, &job, sizeof job) != sizeof job) _exit(126);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) {
      if (errno == EINTR) continue;
      _exit(126);
    }
    char state = WIFSTOPPED(status) ? 'S' : WIFCONTINUED(status) ? 'C' : 0;
    if (state != 0) {
      if (write(states, &state, 1) != 1) _exit(126);
      continue;
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}

[[noreturn]] void StartProgram(const PtyOptions& options, const std::string& dir, int states) {
  struct termios mode;
  // Must come before the redirection below, while descriptor 0 is still the terminal.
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
  // Comes after the redirections, so a relative `stdin_path` or `stdout_path` is resolved from the
  // test's own directory, not from `dir`.
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (options.as_job) RunAsJob(options, states);
  ExecProgram(options);
}

void ExecProgram(const PtyOptions& options) {
  // The pointer arrays point into these strings, which must stay unchanged until execve.
  std::vector<std::string> env_text = Environment(options);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = {KOLVANTI_PROGRAM};
  arg_text.insert(arg_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The constructor ignores SIGPIPE in the test process, and a child forked after that would pass
  // this on through exec; the program needs the default back.
  signal(SIGPIPE, SIG_DFL);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

// Occurrences do not overlap: "aa" is found twice in "aaaa". `text` must not be empty, because the
// search moves on by its length.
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
  int states[2] = {-1, -1};
  if (options.as_job && pipe2(states, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error("forkpty failed");
  if (child_ == 0) StartProgram(options, dir, states[1]);
  signal(SIGPIPE, SIG_IGN);
  program_ = child_;
  if (options.as_job) {
    // Closed before the read, so that a job parent that dies early ends the read instead of
    // leaving it waiting.
    close(states[1]);
    job_states_ = states[0];
    if (read(job_states_, &program_, sizeof program_) != sizeof program_) {
      throw std::runtime_error("the job did not start");
    }
  }
}

bool PtyRun::WaitForJobState(char state, int timeout_seconds) {
  struct pollfd poll_fd = {job_states_, POLLIN, 0};
  long long deadline = NowMilliseconds() + timeout_seconds * 1000LL;
  for (;;) {
    long long left = deadline - NowMilliseconds();
    if (left <= 0) return false;
    // Reading the terminal meanwhile keeps the program from blocking on it.
    ReadSome(0);
    if (poll(&poll_fd, 1, static_cast<int>(std::min(left, 50LL))) <= 0) continue;
    char got = 0;
    if (read(job_states_, &got, 1) != 1) return false;
    // A state other than the one waited for is used up and dropped.
    if (got == state) return true;
  }
}

bool PtyRun::WaitUntilStopped(int timeout_seconds) {
  return WaitForJobState('S', timeout_seconds);
}

bool PtyRun::WaitUntilContinued(int timeout_seconds) {
  return WaitForJobState('C', timeout_seconds);
}

PtyRun::~PtyRun() {
  // No exit code yet and a child id left: the child has not been reaped. The job is killed by its
  // own id, since a SIGKILL to its parent does not reach it.
  if (exit_code_ < 0 && child_ > 0) {
    if (program_ != child_) kill(program_, SIGKILL);
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (job_states_ >= 0) close(job_states_);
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
  // True also when nothing came in time: false is kept for the end of the output, and callers
  // watch their own deadlines.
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
  kill(program_, signal_number);
}

int PtyRun::WaitForExit(int timeout_seconds) {
  if (exit_code_ >= 0) return exit_code_;
  long long deadline = NowMilliseconds() + timeout_seconds * 1000LL;
  for (;;) {
    long long left = deadline - NowMilliseconds();
    if (left <= 0) {
      if (program_ != child_) kill(program_, SIGKILL);
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
      exit_code_ = -1;
      // The child is reaped; without its id, the destructor does not signal or wait for it again.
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
