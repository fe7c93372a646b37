// The shell object on Windows: the command line is started directly with
// CreateProcess, in a hidden window when asked, and waited for.
//
// The Windows Script Host shell object would do the same through COM; a
// process started directly needs no COM set-up in a console program, gives
// the exit code without a script host in between, and runs under Wine too.
// The interpreter (cmd.exe, named by COMSPEC) carries out the command's own
// output redirection, so the whole command is handed over as it is.
#include "platform/shell.h"

#include <string>

#include "platform/error.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

constexpr std::string_view kSwitch = " /c ";
constexpr int kHiddenWindow = 0;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// "interpreter /c command" with the interpreter in double quotes, so that
// Windows reads a path with blanks as one program.
std::string quoted_command_line(std::string_view line, std::string& program) {
  const auto at = line.find(kSwitch);
  if (at == std::string_view::npos) {
    throw Error("command line \"" + std::string(line) + "\" has no \"/c\" before its command");
  }
  std::string_view p = trim(line.substr(0, at));
  if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
  if (p.empty()) throw Error("command line \"" + std::string(line) + "\" names no command interpreter");
  program = std::string(p);
  return "\"" + program + "\"" + std::string(line.substr(at));
}

HANDLE null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int ScriptShell::Run(std::string_view command_line, int window_style, bool wait) {
  std::string program;
  std::wstring line = win::widen(quoted_command_line(command_line, program));

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(window_style);
  DWORD flags = 0;
  HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE;
  if (window_style == kHiddenWindow) {
    // Nobody sees a hidden window: the program reads nothing and what it
    // writes is dropped, unless the command redirects it.
    flags |= CREATE_NO_WINDOW;
    in = null_device(GENERIC_READ);
    out = null_device(GENERIC_WRITE);
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = out;
  }
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, window_style == kHiddenWindow, flags,
                                        nullptr, nullptr, &si, &pi);
  const DWORD error = ::GetLastError();
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (!started) {
    throw Error("cannot start the command interpreter \"" + program + "\" (Windows error " + std::to_string(error) +
                ")");
  }
  ::CloseHandle(pi.hThread);
  DWORD code = 0;
  if (wait) {
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    if (!::GetExitCodeProcess(pi.hProcess, &code)) code = 1;
  }
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace platform
