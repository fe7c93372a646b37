// The shell object of the system: it hands a command line to the command
// interpreter, the way the Windows Script Host shell's Run does.
//
// A command line has the form `interpreter /c command`. The interpreter part
// (in double quotes when it holds blanks) names the program to start; it is
// looked up on PATH when it holds no "/". The program is started with the two
// arguments "/c" and the command. A command that ends in an output
// redirection ("... > file" or "... >> file") has it carried out here: the
// program is given the command without it and its standard output goes to the
// file (a Windows path, see paths.h), created or emptied (appended to with
// ">>").
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ScriptShell {
 public:
  // Starts the command line. Window style 0 is a hidden window: the program
  // gets no input and its output (when not redirected) and error output are
  // dropped; with any other style it shares this process's standard input,
  // output and error. With `wait` the call
  // returns the program's exit status once it has ended (128 plus the signal
  // number when a signal ended it), and 1 when the redirection file cannot be
  // written (the program is then not started); without `wait` it returns 0
  // as soon as the program has started and leaves it running.
  // Raises platform::Error when the line names no program or the program
  // cannot be started.
  int Run(std::string_view command_line, int window_style, bool wait);
};

// Value of an environment variable of this process; empty when it is unset.
std::string environment_variable(std::string_view name);

}  // namespace platform
