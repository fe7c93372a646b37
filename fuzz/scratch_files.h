// The files a fuzz target writes each input into: a private folder made once
// per process, and whole files written afresh in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace fuzz {

// The process's private folder, named from `prefix` the first time.
inline const std::string& work_dir(const char* prefix) {
  static const std::string dir = platform::create_private_directory(prefix);
  return dir;
}

// Replaces the file at `path` with the bytes given.
inline void write(const std::string& path, const std::uint8_t* data, std::size_t n) {
  platform::File f = platform::File::create(path);
  if (n) f.write_at(0, data, n);
}

}  // namespace fuzz
