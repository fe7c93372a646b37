// The session report: the text that the session query writes, read as lines
// of fixed columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace idlesweep {

// Width of a report line; every line is padded with blanks to it.
constexpr std::size_t kReportLineWidth = 80;

// Columns of a report line, counted from 1.
constexpr std::size_t kIdColumn = 40;      // session ID, 7 characters
constexpr std::size_t kIdWidth = 7;
constexpr std::size_t kStateColumn = 49;   // session state, 5 characters
constexpr std::size_t kStateWidth = 5;

// Splits the report into lines: CR LF ends a line; a line longer than the
// width is wrapped at its last blank within the width (the blank is dropped),
// or cut at the width when it has none, and each piece is a line of its own.
// Every line is padded with blanks to the width. An empty report has no lines.
std::vector<std::string> report_lines(std::string_view report);

// The session ID of a line (its ID columns with outer blanks removed).
std::string session_id(std::string_view line);
// The session state of a line (its five state columns as they are).
std::string session_state(std::string_view line);

// True when the line is the report's mark of the current session (">" in
// column 1); such a line is never acted on.
bool is_own_session(std::string_view line);

// True when the ID is usable in a command: digits only, with a value above 0.
bool is_positive_session_id(std::string_view id);

}  // namespace idlesweep
