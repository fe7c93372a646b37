/*
 * Runs a child program with its standard input and output on pipes and talks to it in lines, one
 * answer for each command. The constructor returns only after the child has said "ready"; from
 * then on ask() writes a line and read_line() collects the answer, keeping surplus bytes in
 * pending_ for the next call.
 */
#include "interplay/lock_holder_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace interplay {

LockHolderProcess::LockHolderProcess(const std::vector<std::string>& command, const std::vector<std::string>& env)
    : name_(command.back()) {
  signal(SIGPIPE, SIG_IGN);  // a holder that died is reported by ask(), not by a signal
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep in[1]: holding the write end of its own input, it would never see that
  // input end.
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), env.begin(), env.end());
  // These arrays point into the strings of command and environment, so environment must be
  // complete before its pointers are taken.
  std::vector<char*> argv, envp;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With out[1] still open here, read() would not report the end of output when the child dies.
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  // A constructor that throws gets no destructor call, so the pipe ends are closed by hand.
  if (rc != 0) {
    close(to_);
    close(from_);
    throw std::runtime_error("cannot start " + command.front());
  }
  pid_ = pid;
  const std::string greeting = read_line();
  if (greeting != "ready") throw std::runtime_error(name_ + " did not start: " + greeting);
}

LockHolderProcess::~LockHolderProcess() {
  // Closing comes before waitpid, since a child waiting for input ends only once that input does.
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string LockHolderProcess::read_line() {
  for (;;) {
    const auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      // A Windows child may end its lines with CR LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    pollfd p{from_, POLLIN, 0};
    // The limit of 120000 ms applies to each wait for more bytes; a timeout and a poll error both
    // end here.
    if (poll(&p, 1, 120000) <= 0) throw std::runtime_error(name_ + " gave no answer");
    char buf[256];
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error(name_ + " ended without an answer");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Answers are matched to commands by order alone, so each must be read before the next command is
// sent.
std::string LockHolderProcess::ask(const std::string& command) {
  const std::string line = command + "\n";
  if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error(name_ + " does not take commands");
  return read_line();
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace interplay
