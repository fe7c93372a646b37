// Texts for the wide-character Windows API. The system's texts are single
// bytes in the ANSI code page, converted both ways with that code page (never
// as UTF-8). Windows error codes are carried as errno values, so every layer
// reports them as it reports POSIX errors.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// Sets errno for a Windows error code (ENOENT, EACCES, ENOSPC, EAGAIN
// for sharing and lock violations, EIO for anything else).
void set_errno(DWORD error);
// The same for GetLastError(); returns -1 for the caller to return.
int fail_with_last_error();

}  // namespace platform::win
