// Size and last-write time of a file, in local time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct FileInfo {
  std::int64_t size = 0;
  LocalDateTime modified;  // last write, local time
};

// Information on the file named by a Windows path; nothing when it does not exist.
std::optional<FileInfo> file_info(std::string_view windows_path);

// Sets the last write of the file at a native path to a local date and time
// (tests age files with it). Raises platform::Error when it cannot.
void set_last_write(const std::string& native_path, const LocalDateTime& when);

}  // namespace platform
