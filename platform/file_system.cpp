// The process's current file system, and the counts of the calls the real
// one makes.
#include "platform/file_system.h"

#include "platform/call_counts.h"
#include "platform/io_counters.h"

namespace platform {

namespace detail {
// Constant initialisation makes the counters usable by file calls that run in other globals'
// constructors.
constinit CallCounts call_counts;
}

FileSystem* install_file_system(FileSystem* fs) {
  if (fs == nullptr) fs = &os_file_system();
  // The release half pairs with the acquire load in file_system(), so a thread that sees the new
  // pointer also sees the object behind it fully built.
  return detail::current_file_system.exchange(fs, std::memory_order_acq_rel);
}

// Each counter is loaded on its own, so a snapshot taken during I/O in other threads may mix
// slightly different moments.
IoCounters io_counters() {
  const detail::CallCounts& c = detail::call_counts;
  auto get = [](const std::atomic<std::uint64_t>& n) { return n.load(std::memory_order_relaxed); };
  IoCounters r;
  r.open = get(c.open);
  r.pread = get(c.pread);
  r.pwrite = get(c.pwrite);
  r.fstat = get(c.fstat);
  r.truncate = get(c.truncate);
  r.fsync = get(c.fsync);
  r.close = get(c.close);
  r.flock = get(c.flock);
  r.lock = get(c.lock);
  r.unlock = get(c.unlock);
  return r;
}

// The later snapshot goes on the left: 12 preads minus an earlier 5 gives 7, while the reverse
// would wrap around in unsigned arithmetic.
IoCounters IoCounters::operator-(const IoCounters& e) const {
  IoCounters r;
  r.open = open - e.open;
  r.pread = pread - e.pread;
  r.pwrite = pwrite - e.pwrite;
  r.fstat = fstat - e.fstat;
  r.truncate = truncate - e.truncate;
  r.fsync = fsync - e.fsync;
  r.close = close - e.close;
  r.flock = flock - e.flock;
  r.lock = lock - e.lock;
  r.unlock = unlock - e.unlock;
  return r;
}

}  // namespace platform
