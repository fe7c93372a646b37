// A program's job run once per write it makes, crashing at that write (a
// kill, or a power cut that also loses some unsynced writes), then the
// program's start-up recovery from its journal and the job again: the
// outcome must be the uninterrupted one's. Unlike the engine's crash loop
// (crash_loop.h), each run gets a fresh copy of a scene of several folders,
// and a job may trap the crash's error itself, as the programs do. A loop
// whose runs are slow crashes at a sample of the writes instead of each.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/journal.h"
#include "support/crash_file_system.h"
#include "support/crash_loop.h"
#include "xbase/engine.h"

namespace testsupport {

// What a crashed process leaves: its pending changes never written, its
// tables closed without their writes, its journal as a dead run's.
inline void end_crashed_process() {
  drop_engine_state();
  xbase::engine().set_hide_deleted(false);
  common::journal().abandon();
}

template <typename Scene>
struct ProgramCrashLoop {
  std::function<std::unique_ptr<Scene>()> fresh;  // a new copy of the scene, made current
  std::function<std::string(Scene&)> journal;     // the journal's native path in the scene
  std::function<void(Scene&)> job;
  std::function<void(Scene&)> recover;            // the start-up recovery of the program
  std::function<std::string(Scene&)> outcome;     // tables and marks as text, integrity checked
  std::size_t sample = 0;                         // crash at this many writes, chosen by `seed`; 0: at each
  std::uint32_t seed = 1;

  // The writes to crash at, in order.
  std::vector<std::uint64_t> crash_points(std::uint64_t writes) const {
    std::vector<std::uint64_t> all(writes);
    for (std::uint64_t n = 0; n < writes; ++n) all[n] = n + 1;
    if (sample == 0 || sample >= writes) return all;
    std::vector<std::uint64_t> some;
    std::sample(all.begin(), all.end(), std::back_inserter(some), sample, std::mt19937(seed));
    return some;
  }

  void run(bool power_cut) const {
    std::string expected;
    std::uint64_t writes = 0;
    {
      std::unique_ptr<Scene> s = fresh();
      CrashFileSystem counter;
      {
        platform::ScopedFileSystem use(counter);
        common::journal().open(journal(*s));
        job(*s);
      }
      common::journal().close();
      writes = counter.writes();
      expected = outcome(*s);
    }
    ASSERT_GT(writes, 0u);
    for (const std::uint64_t n : crash_points(writes)) {
      std::unique_ptr<Scene> s = fresh();
      CrashFileSystem fs({.crash_at = n, .lose_unsynced = power_cut, .seed = n});
      {
        platform::ScopedFileSystem use(fs);
        try {
          common::journal().open(journal(*s));
          job(*s);
        } catch (const std::exception&) {
          // The crash ends the job.
        }
        end_crashed_process();
      }
      ASSERT_TRUE(fs.crashed()) << "write " << n;
      common::journal().open(journal(*s));
      recover(*s);
      job(*s);
      common::journal().close();
      const std::string got = outcome(*s);
      EXPECT_EQ(got, expected) << (power_cut ? "power cut" : "kill") << " at write " << n << " of " << writes
                               << ": " << fs.crash_point();
      if (got != expected) return;
    }
  }
};

}  // namespace testsupport
