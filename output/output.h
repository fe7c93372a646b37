// Run output: the dated log line, the progress output of a long pass and the
// message sink.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Writes "YYYY/MM/DD HH:MM text" as a console line and appends it, with CR LF,
// to the executable's message log (a log that cannot be written is ignored).
void MSGCGI(std::string_view text);

// Progress output. `holder` is the caller's per-pass variable, never touched.
// Absent position/total: the current work area's record number / count.
struct ProgressHolder {};
void OPROGRESSCGI(ProgressHolder& holder, std::string_view action, std::string_view text = {},
                  std::optional<double> position = std::nullopt,
                  std::optional<double> total = std::nullopt);

// The message sink: shows nothing, hands the value back.
template <typename T>
const T& MENSAGEM(const T& value) {
  return value;
}
