/*
 * Keeps a mutex-guarded list of child process ids: reap_later() adds to it, and
 * reap_ended_children() polls each entry without blocking and drops those that have ended.
 */
#include "platform/posix/detached_children.h"

#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace platform::posix {
namespace {

std::mutex g_mutex;
std::vector<pid_t> g_children;

}  // namespace

void reap_later(pid_t pid) {
  std::lock_guard lock(g_mutex);
  g_children.push_back(pid);
}

void reap_ended_children() {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_children, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for; a result of 0 means still running, so
    // the entry stays.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

}  // namespace platform::posix
