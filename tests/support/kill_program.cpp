#include "support/kill_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace testsupport {

bool run_program_killed_after(const std::string& binary, const std::string& working_dir,
                              const std::map<std::string, std::string>& env, std::chrono::microseconds delay) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(working_dir.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void KilledRuns::run() const {
  TempDir whole;
  prepare(whole.path());
  const auto t0 = std::chrono::steady_clock::now();
  const auto uninterrupted = run_program(whole / program, whole / "work", env(whole.path()));
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_EQ(uninterrupted.exit_code, 0) << uninterrupted.err;
  const std::string expected = outcome(whole.path());

  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> moment(0, duration.count());
  int killed = 0;
  for (int trial = 0; trial < 6; ++trial) {
    TempDir d;
    prepare(d.path());
    const std::chrono::microseconds at(moment(rng));
    if (run_program_killed_after(d / program, d / "work", env(d.path()), at)) ++killed;
    const auto again = run_program(d / program, d / "work", env(d.path()));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::string got = outcome(d.path());
    EXPECT_EQ(got, expected) << "killed after " << at.count() << " us of " << duration.count();
    if (got != expected) break;
  }
  EXPECT_GT(killed, 0);
}

}  // namespace testsupport
