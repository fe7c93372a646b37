// The settings-file class TIniFile and the settings lookup XGETENV.
// (Declarations of TIniFile follow the class's own methods; see inifiles.cpp.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value stored under `key` in section "getenv" of "vemo_getenv.ini" in the
// working directory, or `def` (nothing when no default was given).
std::optional<std::string> XGETENV(std::string_view key,
                                   std::optional<std::string> def = std::nullopt);
