// The counts behind io_counters(): each file system of the operating system
// adds one beside every call it makes.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::detail {

struct CallCounts {
  std::atomic<std::uint64_t> open{0}, pread{0}, pwrite{0}, fstat{0}, truncate{0}, fsync{0}, close{0}, flock{0},
      lock{0}, unlock{0};
};

extern constinit CallCounts call_counts;

inline void bump(std::atomic<std::uint64_t>& n) { n.fetch_add(1, std::memory_order_relaxed); }

}  // namespace platform::detail
