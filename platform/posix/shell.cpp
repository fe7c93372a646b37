// The shell object on POSIX: posix_spawnp starts the interpreter, an output
// redirection at the end of the command is opened here and handed to it as
// its standard output.
#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/posix/detached_children.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kSwitch = " /c ";
constexpr int kHiddenWindow = 0;

struct CommandLine {
  std::string program;
  std::string command;
};

struct Redirection {
  std::string target;  // Windows path
  bool append = false;
};

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// Splits "interpreter /c command" at the first " /c ".
CommandLine split_command_line(std::string_view line) {
  const auto at = line.find(kSwitch);
  if (at == std::string_view::npos) {
    throw Error("command line \"" + std::string(line) + "\" has no \"/c\" before its command");
  }
  std::string_view program = trim(line.substr(0, at));
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"') {
    program = program.substr(1, program.size() - 2);
  }
  if (program.empty()) {
    throw Error("command line \"" + std::string(line) + "\" names no command interpreter");
  }
  return {std::string(program), std::string(line.substr(at + kSwitch.size()))};
}

// Takes a trailing "> file" or ">> file" off the command.
std::optional<Redirection> take_redirection(std::string& command) {
  const auto at = command.rfind('>');
  if (at == std::string::npos) return std::nullopt;
  const std::string_view target = trim(std::string_view(command).substr(at + 1));
  if (target.empty()) return std::nullopt;
  Redirection r{std::string(target), at > 0 && command[at - 1] == '>'};
  const std::size_t cut = r.append ? at - 1 : at;
  command = std::string(trim(std::string_view(command).substr(0, cut)));
  return r;
}

// Opens the redirection file for the program's standard output; -1 when it
// cannot be written.
int open_redirection(const Redirection& r) {
  std::string path;
  try {
    path = native_path(r.target);
  } catch (const Error&) {
    return -1;
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (r.append ? O_APPEND : O_TRUNC);
  return ::open(path.c_str(), flags, 0666);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error(std::string("waiting for the command interpreter: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int ScriptShell::Run(std::string_view command_line, int window_style, bool wait) {
  CommandLine cl = split_command_line(command_line);
  const std::optional<Redirection> redirection = take_redirection(cl.command);

  int out_fd = -1;
  if (redirection) {
    out_fd = open_redirection(*redirection);
    if (out_fd < 0) return 1;  // as the interpreter does when it cannot open the file
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (window_style == kHiddenWindow) {
    // Nobody sees a hidden window: the program reads nothing and what it
    // writes is dropped, unless its output is redirected.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);

  std::string arg_switch = "/c";
  std::vector<char*> argv{cl.program.data(), arg_switch.data(), cl.command.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, cl.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd >= 0) ::close(out_fd);
  if (rc != 0) {
    throw Error("cannot start the command interpreter \"" + cl.program + "\": " + std::strerror(rc));
  }

  if (wait) return wait_for(pid);
  posix::reap_ended_children();
  posix::reap_later(pid);
  return 0;
}

}  // namespace platform
