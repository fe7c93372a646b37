/*
 * Turns the raw session report into fixed-width lines and picks columns out of them. Splitting
 * comes first: once a line is wrapped and padded to 80 characters, the ID and state can be taken
 * by position alone. The two tests then look at a line's first character and at an ID already
 * freed of its outer blanks.
 */
#include "idlesweep/session_report.h"

#include <algorithm>

namespace idlesweep {
namespace {

std::string padded(std::string_view piece) {
  std::string line(piece);
  line.resize(kReportLineWidth, ' ');
  return line;
}

// Appends one CR LF-ended line of the report, wrapped to the width.
void add_wrapped(std::string_view text, std::vector<std::string>& lines) {
  while (text.size() > kReportLineWidth) {
    // A blank just past the width still ends the piece at the width.
    const std::size_t blank = text.substr(0, kReportLineWidth + 1).rfind(' ');
    // A blank at index 0 would give an empty piece, so such text is cut at the width instead.
    if (blank == std::string_view::npos || blank == 0) {
      lines.push_back(padded(text.substr(0, kReportLineWidth)));
      text.remove_prefix(kReportLineWidth);
    } else {
      lines.push_back(padded(text.substr(0, blank)));
      text.remove_prefix(blank + 1);
    }
  }
  lines.push_back(padded(text));
}

std::string_view columns(std::string_view line, std::size_t first, std::size_t width) {
  // A line that ends before the column gives an empty piece, where substr could throw.
  if (line.size() < first) return {};
  return line.substr(first - 1, width);
}

}  // namespace

std::vector<std::string> report_lines(std::string_view report) {
  std::vector<std::string> lines;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    if (end == std::string_view::npos) {
      add_wrapped(report, lines);
      break;
    }
    add_wrapped(report.substr(0, end), lines);
    report.remove_prefix(end + 2);
  }
  return lines;
}

std::string session_id(std::string_view line) {
  std::string_view id = columns(line, kIdColumn, kIdWidth);
  const std::size_t first = id.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  id = id.substr(first, id.find_last_not_of(' ') - first + 1);
  return std::string(id);
}

std::string session_state(std::string_view line) {
  std::string state(columns(line, kStateColumn, kStateWidth));
  // The result has five characters even for a short line, so a comparison must count trailing
  // blanks.
  state.resize(kStateWidth, ' ');
  return state;
}

bool is_own_session(std::string_view line) { return !line.empty() && line.front() == '>'; }

bool is_positive_session_id(std::string_view id) {
  const bool digits_only =
      !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Nothing is converted, so a long ID cannot overflow: 007 passes, 000 does not.
  return digits_only && id.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace idlesweep
