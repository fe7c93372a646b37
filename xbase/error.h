// Errors of the table engine. Each names the file (or alias) and the fault.
#pragma once

#include <string>

#include "platform/error.h"

namespace xbase {

enum class ErrorKind {
  NotFound,          // table or file does not exist
  SharingViolation,  // open refused: another process holds the file
  Damaged,           // header, descriptors, memo or index inconsistent
  Alias,             // alias already in use, or no such alias
  Unlocked,          // write to a record of a shared table not held locked
  LockRefused,       // a lock that had to be granted was refused
  DataType,          // value of the wrong type for a field or operation
  DataWidth,         // number too wide for its field
  Expression,        // key or FOR expression that cannot be compiled/evaluated
  Unsupported,       // a feature the engine refuses to write (unknown collation, ...)
  NoTable,           // operation on an empty work area
  Io,                // read, write or lock call failed
};

class Error : public platform::Error {
 public:
  Error(ErrorKind kind, const std::string& file, const std::string& what)
      : platform::Error(file.empty() ? what : file + ": " + what), kind_(kind), file_(file) {}
  ErrorKind kind() const { return kind_; }
  const std::string& file() const { return file_; }

 private:
  ErrorKind kind_;
  std::string file_;
};

}  // namespace xbase
