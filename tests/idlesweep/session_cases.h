// Report lines at exact columns, shared by the reader's tests and the
// program's end-to-end run over the same lines.
#pragma once

#include <string>
#include <vector>

namespace idlesweep_test {

// A report line: `mark` in column 1, the ID right-aligned in columns 40 to
// 46, the state from column 49 on.
inline std::string report_row(char mark, const std::string& id, const std::string& state) {
  std::string line(1, mark);
  line += "rdp-tcp#1         usuario           ";  // columns 2 to 37
  line.resize(39, ' ');
  line += std::string(7 - id.size(), ' ') + id + "  " + state;
  return line;
}

struct SessionCase {
  const char* name;
  std::string line;
  std::string id;     // expected session ID (columns 40 to 46, trimmed)
  std::string state;  // expected state (columns 49 to 53)
  bool reset;         // whether the program resets this session
};

inline std::vector<SessionCase> session_cases() {
  std::string disco_at_48 = report_row(' ', "14", "");
  disco_at_48.resize(47, ' ');
  disco_at_48 += "Disco";  // columns 48 to 52
  return {
      {"own session mark", report_row('>', "4", "Disco   rdpwd"), "4", "Disco", false},
      {"id 0", report_row(' ', "0", "Disco"), "0", "Disco", false},
      {"id 1", report_row(' ', "1", "Disco   rdpwd"), "1", "Disco", true},
      {"short line", report_row(' ', "15", "Di"), "15", "Di   ", false},
      {"line ends before the id", std::string(" console"), "", "     ", false},
      {"Disco at column 49", report_row(' ', "12", "Disco"), "12", "Disco", true},
      {"Disco at column 48", disco_at_48, "14", "isco ", false},
      {"lower case", report_row(' ', "16", "disco   rdpwd"), "16", "disco", false},
      {"heading", report_row(' ', "ID", "STATE   TYPE"), "ID", "STATE", false},
      {"word past column 53", report_row(' ', "13", "Disconnected rdpwd"), "13", "Disco", true},
      {"non-numeric id", report_row(' ', "abc", "Disco"), "abc", "Disco", false},
      {"number then letters", report_row(' ', "17x", "Disco"), "17x", "Disco", false},
      {"shell metacharacter", report_row(' ', "5&del", "Disco"), "5&del", "Disco", false},
      {"blank inside id", report_row(' ', "1 8", "Disco"), "1 8", "Disco", false},
  };
}

}  // namespace idlesweep_test
