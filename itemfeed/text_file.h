// Small text files of the run (change stamps, busy markers), read and written
// whole through the platform layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace itemfeed {

// The whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> read_text_file(std::string_view windows_path);
// Replaces the file with the text; false when it cannot be written.
bool write_text_file(std::string_view windows_path, std::string_view text);

}  // namespace itemfeed
