/*
 * Kills a program at random moments and checks that running it again reaches the outcome of an
 * undisturbed run. The first run, timed in its own folder, gives both the expected text and the
 * upper bound of the kill delays.
 */
#include "support/kill_program.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "platform/process.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace testsupport {

bool run_program_killed_after(const std::string& binary, const std::string& working_dir,
                              const std::map<std::string, std::string>& env, std::chrono::microseconds delay) {
  platform::ChildSpec spec;
  spec.program = binary;
  spec.working_dir = working_dir;
  spec.set_env = env;
  platform::ChildProcess child(spec);
  std::this_thread::sleep_for(delay);
  child.kill();
  // A program that ended before the kill reports its own exit, which gives false here.
  return child.wait() == platform::ChildProcess::kKilled;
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
    // Runs even when the kill came too late, so the program must also reach the same outcome when
    // repeated on finished files.
    const auto again = run_program(d / program, d / "work", env(d.path()));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::string got = outcome(d.path());
    EXPECT_EQ(got, expected) << "killed after " << at.count() << " us of " << duration.count();
    if (got != expected) break;
  }
  EXPECT_GT(killed, 0);
}

}  // namespace testsupport
