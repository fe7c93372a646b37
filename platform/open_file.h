// What the system tells of a file open through the file seam (file_system.h),
// by the seam's number for it: which file it is, and its path. Tests that
// stand in for the seam use them to follow a file across its opens.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// The volume and the file's number on it (device and inode on POSIX);
// equal for every open of one file. Zeros when it cannot be told.
std::pair<std::uint64_t, std::uint64_t> open_file_identity(int fd);

// The file's native path as the system reports it; empty when it cannot.
std::string open_file_path(int fd);

}  // namespace platform
