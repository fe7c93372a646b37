/*
 * Wraps whole-file access so that a platform::Error becomes a return value the caller can test.
 */
#include "itemfeed/text_file.h"

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace itemfeed {

std::optional<std::string> read_text_file(std::string_view windows_path) {
  try {
    return platform::read_whole_file(platform::native_path(windows_path));
  } catch (const platform::Error&) {
    // Other exception types still reach the caller, as they do when writing.
    return std::nullopt;
  }
}

bool write_text_file(std::string_view windows_path, std::string_view text) {
  try {
    return platform::replace_file(platform::native_path(windows_path), text);
  } catch (const platform::Error&) {
    return false;
  }
}

}  // namespace itemfeed
