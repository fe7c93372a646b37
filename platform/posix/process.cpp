// Child processes on POSIX: posix_spawn with the file actions that place the
// child's working directory and standard streams; SIGKILL ends one hard.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/error.h"
#include "platform/posix/detached_children.h"

extern char** environ;

namespace platform {
namespace {

// The environment with the spec's changes.
std::vector<std::string> child_environment(const ChildSpec& spec) {
  // Builds from this process's environ entry by entry, then adds the set_env pairs at the end. A
  // name in both set_env and unset_env therefore ends up set, and no replaced name appears twice.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // An entry without "=" counts as a name in full, since find then gives npos and substr takes
    // everything.
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = spec.set_env.count(name) > 0;
    for (const std::string& gone : spec.unset_env) changed = changed || gone == name;
    if (!changed) env.push_back(entry);
  }
  for (const auto& [name, value] : spec.set_env) env.push_back(name + "=" + value);
  return env;
}

// Descriptors this process opened for the child, closed once it has started.
class OpenedFiles {
 public:
  ~OpenedFiles() {
    for (int fd : fds_) ::close(fd);
  }
  int open(const std::string& path, int flags) {
    // Close-on-exec keeps this descriptor out of the child; the copy that dup2 puts on the target
    // stream does not carry the flag and stays open there.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) throw Error("cannot open " + path + " for a child's output: " + std::strerror(errno));
    fds_.push_back(fd);
    return fd;
  }

 private:
  std::vector<int> fds_;
};

void place_output(posix_spawn_file_actions_t* actions, OpenedFiles& files, const ChildOutput& out, int target) {
  switch (out.kind) {
    case ChildOutput::Kind::Share:
      // With no file action the child simply inherits this process's descriptor.
      return;
    case ChildOutput::Kind::Drop:
      posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_WRONLY, 0);
      return;
    case ChildOutput::Kind::File:
      // Opened here and not in the child, so a failure raises an Error naming the path, and a
      // relative path is resolved before the child's change of directory.
      posix_spawn_file_actions_adddup2(actions, files.open(out.path, O_WRONLY | O_CREAT | O_TRUNC), target);
      return;
    case ChildOutput::Kind::Append:
      posix_spawn_file_actions_adddup2(actions, files.open(out.path, O_WRONLY | O_CREAT | O_APPEND), target);
      return;
  }
}

int exit_code(int status) {
  // Exit codes lie in 0 to 255, so kKilled (-1) cannot be mistaken for one: exit(3) gives 3, an
  // end by SIGKILL gives -1.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return ChildProcess::kKilled;
}

}  // namespace

ChildProcess::ChildProcess(const ChildSpec& spec) {
  posix::reap_ended_children();
  OpenedFiles files;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  pid_t pid = 0;
  int rc = 0;
  // Opening an output file can throw, and the file actions have no destructor to free them, hence
  // the catch that destroys them and rethrows.
  try {
    if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
    if (!spec.share_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    place_output(&actions, files, spec.output, 1);
    place_output(&actions, files, spec.error, 2);

    std::vector<std::string> args{spec.program};
    args.insert(args.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this loop: a later
    // insertion could move the strings and leave the pointers dangling. env and envp below follow
    // the same rule.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(spec);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // "sort" is looked up on PATH; "./sort" or "/usr/bin/sort" is started as the path given.
    const bool search = spec.program.find('/') == std::string::npos;
    rc = search ? ::posix_spawnp(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data())
                : ::posix_spawn(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno. The throw comes before running_
  // is set, so a started child is the only kind ever waited for or killed.
  if (rc != 0) throw Error("cannot start " + spec.program + ": " + std::strerror(rc));
  handle_ = pid;
  running_ = true;
}

ChildProcess::~ChildProcess() {
  if (!running_) return;
  kill();
  wait();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : handle_(other.handle_), running_(other.running_) {
  // Just one object may own the pid; otherwise the source's destructor would kill the child that
  // has moved here.
  other.running_ = false;
}

int ChildProcess::wait() {
  if (!running_) throw Error("no child process to wait for");
  int status = 0;
  while (::waitpid(static_cast<pid_t>(handle_), &status, 0) < 0) {
    if (errno != EINTR) throw Error(std::string("waiting for a child process: ") + std::strerror(errno));
  }
  // Once reaped, the pid may be given to an unrelated process, so from here on kill() and detach()
  // do nothing and a second wait raises an Error.
  running_ = false;
  return exit_code(status);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (!running_) throw Error("no child process to wait for");
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. The check comes before the deadline, so a timeout of
    // zero still polls once; on nullopt running_ stays true and the caller may wait again.
    const pid_t r = ::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG);
    if (r == static_cast<pid_t>(handle_)) {
      running_ = false;
      return exit_code(status);
    }
    if (r < 0 && errno != EINTR) throw Error(std::string("waiting for a child process: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ChildProcess::kill() {
  if (running_) ::kill(static_cast<pid_t>(handle_), SIGKILL);
}

void ChildProcess::detach() {
  if (!running_) return;
  // Cleared so that the destructor neither kills nor waits; the pid goes to reap_later because an
  // ended child stays a zombie until its parent collects it.
  running_ = false;
  posix::reap_later(static_cast<pid_t>(handle_));
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint64_t peak_resident_bytes() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<std::uint64_t>(ru.ru_maxrss) * 1024;  // kilobytes on Linux
}

bool limit_file_size(std::uint64_t bytes) {
  // A write past the limit then fails with EFBIG instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are both lowered, so an unprivileged process cannot raise the limit again;
  // children started later inherit it.
  const rlimit lim{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

}  // namespace platform
