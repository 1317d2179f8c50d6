/*
 * Runs the built program as a child process for the tests and collects its output, exit status and
 * files. RunKolvanti forks the program, or a bash script, into a working directory with a small
 * fixed environment, then feeds its input and drains both outputs in one poll loop until they end
 * or time runs out. TempDir supplies directories that last as long as the object, and RunKolvanti
 * uses one itself when the caller names none. The child is reaped after the loop, so the result
 * holds its final status.
 */
#include "tests/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The monotonic clock keeps deadlines unaffected when the system time is set; 2 s and 500000000 ns
// give 2500.
long long NowMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

// mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
TempDir::TempDir() {
  char pattern[] = "/tmp/kolvanti-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Restores the owner's permissions first, since a test may have removed them and the contents
// could not then be deleted. The error_code overloads report failures without throwing from the
// destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(File(name), std::ios::binary);
  out << bytes;
}

std::string TempDir::Read(const std::string& name) const {
  return ReadFileBytes(File(name));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string SourcePath(const std::string& relative) {
  return std::string(KOLVANTI_SOURCE_DIR) + "/" + relative;
}

RunResult RunKolvanti(const RunOptions& options) {
  TempDir scratch;
  std::string dir = options.dir.empty() ? scratch.Path() : options.dir;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");

  std::vector<std::string> env_text;
  env_text.push_back("PATH=/usr/bin:/bin");
  env_text.push_back("TERM=dumb");
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  env_text.push_back(std::string("KOLVANTI_BIN=") + KOLVANTI_PROGRAM);
  // Holds pointers into env_text, which must not grow from here on, or they would dangle.
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = {KOLVANTI_PROGRAM};
  if (!options.shell_script.empty()) arg_text = {"/bin/bash", "-c", options.shell_script};
  // After bash -c and the script, the first of these becomes $0 and the next $1.
  arg_text.insert(arg_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: the program sees only its pipes
    // A signal that dumps core is a case of the tests, not a crash to keep.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (options.close_stdin) close(0);
    // Nothing of the test runner's reaches the program: its descriptors are
    // numbered as in a shell.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the write ends, or the reads below would never see end of
  // file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // A program that exits without reading its input then makes write fail instead of killing the
  // test runner.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  if (options.input.empty() && !options.keep_stdin_open) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    // A blocking write of a large input could deadlock with a child that is itself waiting for its
    // output to be read.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }

  RunResult result;
  bool signalled = false;
  bool input_done = options.input.empty();
  long long deadline = NowMilliseconds() + options.timeout_seconds * 1000LL;
  bool out_open = true, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_index = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_index = n++; }
    if (in_pipe[1] >= 0 && !input_done) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_index = n++; }
    long long left = deadline - NowMilliseconds();
    if (left <= 0) {
      result.timed_out = true;
      // The whole session: a script's children too.
      kill(-child, SIGKILL);
      break;
    }
    // After EINTR or a timeout revents is still zero, so the pass reads nothing and the deadline
    // is checked again.
    if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (out_index >= 0 && fds[out_index].revents) {
      ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
      if (got <= 0) out_open = false; else result.out.append(buffer, got);
    }
    if (err_index >= 0 && fds[err_index].revents) {
      ssize_t got = read(err_pipe[0], buffer, sizeof buffer);
      if (got <= 0) err_open = false; else result.err.append(buffer, got);
    }
    if (in_index >= 0 && fds[in_index].revents) {
      ssize_t put = write(in_pipe[1], options.input.data() + written, options.input.size() - written);
      if (put > 0) written += put;
      if (put < 0 || written == options.input.size()) {
        input_done = true;
        if (!options.keep_stdin_open) {
          close(in_pipe[1]);
          in_pipe[1] = -1;
        }
      }
    }
    // Searches all output so far, so text split between two reads is still found; the signal is
    // sent once.
    if (!signalled && options.signal_number != 0 &&
        result.out.find(options.signal_when) != std::string::npos) {
      kill(child, options.signal_number);
      signalled = true;
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.signal_number = WTERMSIG(status);
    // The shell's convention: SIGTERM, 15, gives 143.
    result.exit_code = 128 + result.signal_number;
  }
  return result;
}
