// Windows-style paths at the file-system boundary.
//
// The system's texts keep their Windows spelling ("c:\vovozi\se_prod.dbf",
// "ftp\rec\"). native_path() maps such a text onto this machine: "\" becomes
// "/", a leading "\" or drive letter and colon is anchored at the drive root
// (the folder named by the environment variable DRIVE_ROOT, "/" when unset),
// anything else is relative to the working directory. Every component is
// matched without regard to letter case: the exact spelling wins, otherwise a
// unique case-insensitive match; two candidates and no exact one raise an
// Error naming both. A component that does not exist keeps the spelling given,
// so a new file is created as spelled.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when the two names are equal after every A-Z is changed to a-z, the way
// Windows compares file names (other bytes compare as they are).
bool names_match(std::string_view a, std::string_view b);

// Native path for a Windows path text, resolved as described above.
std::string native_path(std::string_view windows_path);

// True when the Windows path names an existing file or directory.
bool exists(std::string_view windows_path);

// Removes a file; true when it existed and was removed.
bool remove_file(std::string_view windows_path);

// Full native path of the running executable.
std::string executable_path();

}  // namespace platform
