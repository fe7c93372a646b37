// Child processes on Windows: CreateProcessW with a quoted command line, an
// environment block of this one's with the spec's changes, and inheritable
// handles for the standard streams; TerminateProcess ends one hard.
#include "platform/process.h"

#include "platform/windows/wide.h"  // windows.h, before psapi.h

#include <psapi.h>

#include <cwchar>
#include <cwctype>

#include "platform/error.h"

namespace platform {
namespace {

// The exit code TerminateProcess gives a killed child; wait() reports it as kKilled.
constexpr UINT kKilledExitCode = 0xDEAD;

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes, backslashes doubled before a quote.
std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// This process's environment block with the spec's changes (names compare
// without regard to case, as Windows does).
std::wstring environment_block(const ChildSpec& spec) {
  std::vector<std::wstring> removed;
  for (const auto& [name, value] : spec.set_env) removed.push_back(win::widen(name));
  for (const std::string& name : spec.unset_env) removed.push_back(win::widen(name));
  std::wstring block;
  wchar_t* all = ::GetEnvironmentStringsW();
  for (const wchar_t* e = all; *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring_view entry(e);
    // Entries such as "=C:=C:\dir" start with '='; their name runs to the next one.
    const std::wstring_view name = entry.substr(0, entry.find(L'=', 1));
    bool keep = true;
    for (const std::wstring& gone : removed) keep = keep && !same_name(name, gone);
    if (keep) block.append(entry).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(all);
  for (const auto& [name, value] : spec.set_env) block.append(win::widen(name + "=" + value)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Handles opened for the child, closed once it has started.
class InheritedHandles {
 public:
  ~InheritedHandles() {
    for (HANDLE h : handles_) ::CloseHandle(h);
  }
  HANDLE open(const std::wstring& path, DWORD access, DWORD disposition, const std::string& shown) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      throw Error("cannot open " + shown + " for a child's output (Windows error " + std::to_string(::GetLastError()) +
                  ")");
    }
    handles_.push_back(h);
    return h;
  }
  HANDLE share(HANDLE own) {
    HANDLE copy = nullptr;
    if (own == nullptr || own == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      return open(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, "NUL");
    }
    handles_.push_back(copy);
    return copy;
  }

 private:
  std::vector<HANDLE> handles_;
};

HANDLE output_handle(InheritedHandles& handles, const ChildOutput& out, DWORD std_handle) {
  switch (out.kind) {
    case ChildOutput::Kind::Share:
      return handles.share(::GetStdHandle(std_handle));
    case ChildOutput::Kind::Drop:
      return handles.open(L"NUL", GENERIC_WRITE, OPEN_EXISTING, "NUL");
    case ChildOutput::Kind::File:
      return handles.open(win::widen(out.path), GENERIC_WRITE, CREATE_ALWAYS, out.path);
    case ChildOutput::Kind::Append:
      return handles.open(win::widen(out.path), FILE_APPEND_DATA, OPEN_ALWAYS, out.path);
  }
  return INVALID_HANDLE_VALUE;
}

HANDLE process_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

int exit_code_of(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) throw Error("cannot read a child process's exit code");
  return code == kKilledExitCode ? ChildProcess::kKilled : static_cast<int>(code);
}

}  // namespace

ChildProcess::ChildProcess(const ChildSpec& spec) {
  std::string line = quote_argument(spec.program);
  for (const std::string& a : spec.arguments) line += " " + quote_argument(a);
  std::wstring wide_line = win::widen(line);
  std::wstring env = environment_block(spec);
  const std::wstring dir = win::widen(spec.working_dir);

  InheritedHandles handles;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = spec.share_input ? handles.share(::GetStdHandle(STD_INPUT_HANDLE))
                                  : handles.open(L"NUL", GENERIC_READ, OPEN_EXISTING, "NUL");
  si.hStdOutput = output_handle(handles, spec.output, STD_OUTPUT_HANDLE);
  si.hStdError = output_handle(handles, spec.error, STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, wide_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    throw Error("cannot start " + spec.program + " (Windows error " + std::to_string(::GetLastError()) + ")");
  }
  ::CloseHandle(pi.hThread);
  handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  running_ = true;
}

ChildProcess::~ChildProcess() {
  if (!running_) return;
  kill();
  wait();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : handle_(other.handle_), running_(other.running_) {
  other.running_ = false;
}

int ChildProcess::wait() {
  if (!running_) throw Error("no child process to wait for");
  ::WaitForSingleObject(process_of(handle_), INFINITE);
  running_ = false;
  const int code = exit_code_of(process_of(handle_));
  ::CloseHandle(process_of(handle_));
  return code;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (!running_) throw Error("no child process to wait for");
  if (::WaitForSingleObject(process_of(handle_), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  return wait();
}

void ChildProcess::kill() {
  if (running_) ::TerminateProcess(process_of(handle_), kKilledExitCode);
}

void ChildProcess::detach() {
  if (!running_) return;
  running_ = false;
  ::CloseHandle(process_of(handle_));
}

std::uint64_t peak_resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

bool limit_file_size(std::uint64_t) { return false; }  // Windows has no such per-process limit

}  // namespace platform
