// Child processes on Windows: CreateProcess with the standard handles, the
// working directory and the environment block the spec asks for;
// TerminateProcess ends one hard.
#include "platform/process.h"

#include <algorithm>
#include <thread>

#include "platform/error.h"
#include "platform/windows/wide.h"

#include <psapi.h>

namespace platform {
namespace {

// The exit code a process ended by kill() is given, so that wait() knows it.
constexpr UINT kKilledExitCode = 0x4B494C4Cu;

// One argument as the C runtime's command-line parsing reads it back.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only in front of a double quote. There they are
    // doubled, and one more escapes the quote: one backslash and a quote become three backslashes
    // and a quote.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too; a single one would escape
  // it and join the next argument to this one.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Both texts are taken by value, since they are put in upper case in place.
bool same_name(std::wstring a, std::wstring b) {
  std::transform(a.begin(), a.end(), a.begin(), ::towupper);
  std::transform(b.begin(), b.end(), b.begin(), ::towupper);
  return a == b;
}

// The environment block with the spec's changes (names compare without
// regard to case, as Windows compares them).
std::wstring child_environment(const ChildSpec& spec) {
  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of null-terminated entries, ended by an empty one.
  for (const wchar_t* e = block; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring entry(e);
    // The search for the equals sign starts at the second character, because Windows keeps entries
    // such as "=C:=C:\dir" whose names begin with one. The name here is then "=C:".
    const std::wstring name = entry.substr(0, entry.find(L'=', 1));
    bool changed = false;
    for (const auto& [n, v] : spec.set_env) changed = changed || same_name(win::widen(n), name);
    for (const std::string& gone : spec.unset_env) changed = changed || same_name(win::widen(gone), name);
    // Inherited entries that the spec sets or unsets are left out; the set ones are added afresh
    // below. A name in both lists therefore ends up set.
    if (!changed) entries.push_back(entry);
  }
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : spec.set_env) entries.push_back(win::widen(name) + L"=" + win::widen(value));
  // Windows expects the block sorted by name without regard to case.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::_wcsicmp(a.substr(0, a.find(L'=', 1)).c_str(), b.substr(0, b.find(L'=', 1)).c_str()) < 0;
  });
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// Inheritable handles made for the child, closed once it has started.
class ChildHandles {
 public:
  // Runs when the ChildProcess constructor is left, by an exception as well, so a failed start
  // leaks no handle. The child keeps its own inherited copies.
  ~ChildHandles() {
    for (HANDLE h : handles_) ::CloseHandle(h);
  }
  // Does not return an invalid handle: a failure to open throws, and handles opened earlier are
  // closed by the destructor.
  HANDLE open(const std::wstring& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      throw Error("cannot open " + win::narrow(path) + " for a child (Windows error " +
                  std::to_string(::GetLastError()) + ")");
    }
    handles_.push_back(h);
    return h;
  }
  // Duplicates this process's standard handle, as the original may not be inheritable. The
  // duplicate is closed later and the original stays open. Without a usable handle, as in a
  // program with no console, the child gets NUL.
  HANDLE share(DWORD which) {
    HANDLE mine = ::GetStdHandle(which), copy = nullptr;
    if (mine == nullptr || mine == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), mine, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      return open(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    }
    handles_.push_back(copy);
    return copy;
  }
  HANDLE output(const ChildOutput& out, DWORD which) {
    switch (out.kind) {
      case ChildOutput::Kind::Share:
        return share(which);
      case ChildOutput::Kind::Drop:
        break;
      case ChildOutput::Kind::File:
        return open(win::widen(out.path), GENERIC_WRITE, CREATE_ALWAYS);
      case ChildOutput::Kind::Append:
        // OPEN_ALWAYS keeps what the file holds, where the File case above empties it.
        return open(win::widen(out.path), FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    }
    return open(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  }

 private:
  std::vector<HANDLE> handles_;
};

HANDLE process_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Call once the process has ended; until then Windows reports STILL_ACTIVE as the code.
int exit_code_of(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) throw Error("cannot read a child process's exit code");
  return code == kKilledExitCode ? ChildProcess::kKilled : static_cast<int>(code);
}

}  // namespace

// Once this returns, the child must be waited for or detached, or the destructor kills it.
ChildProcess::ChildProcess(const ChildSpec& spec) {
  ChildHandles handles;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = spec.share_input ? handles.share(STD_INPUT_HANDLE) : handles.open(L"NUL", GENERIC_READ, OPEN_EXISTING);
  si.hStdOutput = handles.output(spec.output, STD_OUTPUT_HANDLE);
  si.hStdError = handles.output(spec.error, STD_ERROR_HANDLE);

  // The program is quoted like an argument because CreateProcessW gets no separate application
  // name and takes the first word of the line.
  std::wstring line = quoted(win::widen(spec.program));
  for (const std::string& a : spec.arguments) line += L" " + quoted(win::widen(a));
  std::wstring env = child_environment(spec);
  const std::wstring dir = win::widen(spec.working_dir);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it needs a modifiable buffer. TRUE lets the
  // child inherit the handles above, and the flag says that the environment block is wide.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    throw Error("cannot start " + spec.program + " (Windows error " + std::to_string(::GetLastError()) + ")");
  }
  ::CloseHandle(pi.hThread);
  handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  running_ = true;
}

// A moved-from object has handle_ 0 and nothing to release.
ChildProcess::~ChildProcess() {
  if (handle_ == 0) return;
  if (running_) {
    // TerminateProcess returns before the process is gone, hence the wait after it.
    kill();
    ::WaitForSingleObject(process_of(handle_), INFINITE);
  }
  ::CloseHandle(process_of(handle_));
}

// The source is emptied, so that its destructor neither kills the child nor closes the handle a
// second time.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : handle_(other.handle_), running_(other.running_) {
  other.handle_ = 0;
  other.running_ = false;
}

int ChildProcess::wait() {
  if (!running_) throw Error("no child process to wait for");
  ::WaitForSingleObject(process_of(handle_), INFINITE);
  // Cleared before the exit code is read, so that even if that throws, the destructor does not try
  // to kill an ended process. A second wait throws.
  running_ = false;
  return exit_code_of(process_of(handle_));
}

// On a timeout the child keeps running and can be waited for again.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (!running_) throw Error("no child process to wait for");
  if (::WaitForSingleObject(process_of(handle_), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  running_ = false;
  return exit_code_of(process_of(handle_));
}

// Leaves running_ set, so a wait() afterwards still collects the child and returns kKilled.
void ChildProcess::kill() {
  if (running_) ::TerminateProcess(process_of(handle_), kKilledExitCode);
}

// The child goes on by itself and can no longer be waited for or killed here. The destructor still
// closes the handle.
void ChildProcess::detach() { running_ = false; }

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

// Peak working set of this process in bytes, or 0 when it cannot be read.
std::uint64_t peak_resident_bytes() {
  PROCESS_MEMORY_COUNTERS pmc{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof pmc)) return 0;
  return pmc.PeakWorkingSetSize;
}

// Windows has no limit on the size of the files a process writes.
bool limit_file_size(std::uint64_t) { return false; }

}  // namespace platform
