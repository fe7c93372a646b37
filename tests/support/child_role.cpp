/*
 * Runs a registered function in a second copy of this test program, and gives the two processes
 * file cues and a time limit. Roles register during start-up; RoleProcess puts the role's name in
 * the first argument, and run_role_if_asked in the child looks it up and turns its result into the
 * exit code. Cue files are polled, while Deadline watches from a thread of its own.
 */
#include "support/child_role.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/paths.h"

namespace testsupport {
namespace {

constexpr std::string_view kRoleSwitch = "--child-role=";

// A local static is built on first use, so ChildRole objects in other source files can register
// during start-up whatever their order of initialization.
std::map<std::string, RoleBody>& roles() {
  static std::map<std::string, RoleBody> all;
  return all;
}

}  // namespace

ChildRole::ChildRole(const std::string& name, RoleBody body) {
  if (!roles().emplace(name, std::move(body)).second) throw std::logic_error("role " + name + " registered twice");
}

// The switch must come first: the child looks for it in argv[1] and hands the role what follows.
RoleProcess::RoleProcess(const std::string& role, const RoleArgs& args)
    : child_([&] {
        platform::ChildSpec spec;
        spec.program = platform::executable_path();
        spec.arguments.push_back(std::string(kRoleSwitch) + role);
        spec.arguments.insert(spec.arguments.end(), args.begin(), args.end());
        spec.output = platform::ChildOutput::share();
        spec.error = platform::ChildOutput::share();
        return spec;
      }()) {}

int RoleProcess::wait() {
  if (const auto code = child_.wait_for(std::chrono::minutes(2))) return *code;
  child_.kill();
  // Collects the killed child before returning, so no ended process is left behind.
  child_.wait();
  return platform::ChildProcess::kKilled;
}

// An empty result means no role was asked for and main should go on with its tests. An unknown
// role gives 125, apart from the 1 of a role that throws.
std::optional<int> run_role_if_asked(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  if (first.rfind(kRoleSwitch, 0) != 0) return std::nullopt;
  const std::string name = first.substr(kRoleSwitch.size());
  const auto role = roles().find(name);
  if (role == roles().end()) {
    std::fprintf(stderr, "no role %s in this test program\n", name.c_str());
    return 125;
  }
  try {
    return role->second(RoleArgs(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "role %s: %s\n", name.c_str(), e.what());
  } catch (...) {
  }
  return 1;
}

void signal_file(const std::string& path, const std::string& contents) {
  const std::string part = path + ".part";
  // The temporary stream is closed at the end of this statement, so the contents are written out
  // before the rename makes them visible.
  std::ofstream(part, std::ios::binary) << contents;
  std::filesystem::rename(part, path);
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The file is looked for before the clock is read, so a zero limit still checks once.
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A file that exists but cannot be opened yet counts as not there, and the open is tried again
// until the limit.
std::optional<std::string> read_signal(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::ifstream in{path, std::ios::binary}) {
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

struct Deadline::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread watcher;
};

Deadline::Deadline(std::chrono::seconds limit) : state_(std::make_unique<State>()) {
  state_->watcher = std::thread([s = state_.get(), limit] {
    std::unique_lock lock(s->mutex);
    if (!s->cv.wait_for(lock, limit, [s] { return s->done; })) {
      std::fprintf(stderr, "still running after %lld s: ended\n", static_cast<long long>(limit.count()));
      std::fflush(stderr);
      // Leaves without running destructors or exit handlers, which could block on the same
      // deadlock.
      std::_Exit(3);
    }
  });
}

// Setting the flag under the mutex keeps the watcher from missing it between its test and its
// wait. The join must come before `state_` is freed, as the thread holds a plain pointer to it.
Deadline::~Deadline() {
  {
    std::lock_guard lock(state_->mutex);
    state_->done = true;
  }
  state_->cv.notify_one();
  state_->watcher.join();
}

}  // namespace testsupport
