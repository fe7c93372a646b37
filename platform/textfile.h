// Whole-file reads and writes of small text files (settings, stamps, logs),
// by native path (see paths.h for mapping a Windows path text).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole contents of the file; nothing when it does not exist. A file that
// exists but cannot be read raises Error naming it and the reason.
std::optional<std::string> read_whole_file(const std::string& native_path);

// Creates the file empty unless it exists; false when it can be neither.
bool create_empty_file(const std::string& native_path);

// Replaces the file's contents (creating it); false when it cannot be written.
bool replace_file(const std::string& native_path, std::string_view bytes);

// Writes every byte to the open descriptor, going on after short and
// interrupted writes; false when a write fails.
bool write_all(int fd, std::string_view bytes);

// Appends the bytes with one append-mode write (creating the file), so that
// lines of two processes never overwrite each other; false on any failure.
bool append_to_file(const std::string& native_path, std::string_view bytes);

}  // namespace platform
