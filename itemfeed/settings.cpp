/*
 * Turns configuration text into a run's values; nothing is cached here, so each call asks for its
 * key again.
 */
#include "itemfeed/settings.h"

#include <optional>

#include "common/inifiles.h"
#include "common/text_reading.h"
#include "platform/error.h"

namespace itemfeed {
namespace {

// Settings values come trimmed, so a blank value is an empty one.
std::string directory_setting(std::string_view key, std::string_view fallback) {
  std::optional<std::string> value = XGETENV(key);
  if (!value || value->empty()) return std::string(fallback);
  // Only a configured value passes through AS_DIRECTORY. The fallback is returned as given, so it
  // must already end in a backslash, because callers append file names directly.
  return AS_DIRECTORY(*value);
}

}  // namespace

std::string live_directory() { return directory_setting("SYNC_DIR_VOVOZI", "\\vovozi\\"); }

std::string sped_directory() { return directory_setting("SYNC_DIR_SPED", "\\vadod_ared\\"); }

bool central_price_flag() {
  std::optional<std::string> value = XGETENV("SYNC_ALTERA_PRECOS_PELA_CENTRAL");
  // Absent or empty means true; "NAO" gives false, but lower-case "n" leaves it true.
  return !(value && value->starts_with("N"));
}

double store_number() {
  std::optional<std::string> value = XGETENV("LOJA");
  if (!value) {
    throw platform::Error(
        "vemo_getenv.ini: the store number LOJA is missing from section getenv");
  }
  return common::leading_number(*value);
}

}  // namespace itemfeed
