// Counts of the system calls the POSIX file system makes, by kind, for the
// whole process: benchmarks print them per record. Reading them is cheap; a
// count is one relaxed atomic add beside each call.
#pragma once

#include <cstdint>

namespace platform {

struct IoCounters {
  std::uint64_t open = 0;
  std::uint64_t pread = 0;
  std::uint64_t pwrite = 0;
  std::uint64_t fstat = 0;      // size queries
  std::uint64_t truncate = 0;
  std::uint64_t fsync = 0;
  std::uint64_t close = 0;
  std::uint64_t flock = 0;      // whole-file locks
  std::uint64_t lock = 0;       // byte-range lock requests (fcntl)
  std::uint64_t unlock = 0;     // byte-range unlocks (fcntl)

  std::uint64_t total() const {
    return open + pread + pwrite + fstat + truncate + fsync + close + flock + lock + unlock;
  }
  // The calls made between two snapshots.
  IoCounters operator-(const IoCounters& earlier) const;
};

// A snapshot of the counts so far.
IoCounters io_counters();

}  // namespace platform
