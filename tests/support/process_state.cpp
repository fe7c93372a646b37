#include "support/process_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "common/run_date.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace testsupport {

CaptureOutput::CaptureOutput(int fd) : fd_(fd) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "xbcapture-XXXXXX").string();
  const int tmp = ::mkstemp(tmpl.data());
  if (tmp < 0) throw std::runtime_error("mkstemp failed");
  path_ = tmpl;
  std::fflush(nullptr);
  saved_fd_ = ::dup(fd_);
  ::dup2(tmp, fd_);
  ::close(tmp);
}

CaptureOutput::~CaptureOutput() {
  std::fflush(nullptr);
  ::dup2(saved_fd_, fd_);
  ::close(saved_fd_);
  ::unlink(path_.c_str());
}

std::string CaptureOutput::take() {
  std::fflush(nullptr);
  const std::string all = read_file(path_);
  std::string fresh = all.substr(consumed_);
  consumed_ = all.size();
  return fresh;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value == nullptr) {
    ::unsetenv(name_.c_str());
  } else {
    ::setenv(name_.c_str(), value, 1);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

ScopedRunDate::ScopedRunDate(const xbase::Date& d) : old_(S_DATUAL()) { SET_S_DATUAL(d); }

ScopedRunDate::~ScopedRunDate() { SET_S_DATUAL(old_); }

}  // namespace testsupport
