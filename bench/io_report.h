// What a benchmark prints beside its times: the file system calls made per
// record (counted in the platform's file seam) and the peak resident memory.
#pragma once

#include <cstdio>
#include <string>

#include "platform/io_counters.h"
#include "platform/process.h"

namespace bench {

// Calls made since `start`, per record: the total, then the kinds that
// matter to the lock protocol.
inline std::string calls_per_record(const platform::IoCounters& start, double records) {
  const platform::IoCounters d = platform::io_counters() - start;
  const double n = records > 0 ? records : 1;
  char text[200];
  std::snprintf(text, sizeof text,
                "%.2f file calls/record (pread %.2f, pwrite %.2f, lock %.2f, unlock %.2f, size %.2f)",
                static_cast<double>(d.total()) / n, static_cast<double>(d.pread) / n,
                static_cast<double>(d.pwrite) / n, static_cast<double>(d.lock) / n,
                static_cast<double>(d.unlock) / n, static_cast<double>(d.fstat) / n);
  return text;
}

// The process's peak resident set so far, in MB.
inline double peak_rss_mb() { return static_cast<double>(platform::peak_resident_bytes()) / (1024.0 * 1024.0); }

}  // namespace bench
