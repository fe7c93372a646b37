#include "support/capture_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace testsupport {

CaptureStdout::CaptureStdout() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "xbstdout-XXXXXX").string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = tmpl;
  std::fflush(stdout);
  saved_fd_ = ::dup(1);
  ::dup2(fd, 1);
  ::close(fd);
}

CaptureStdout::~CaptureStdout() {
  std::fflush(stdout);
  ::dup2(saved_fd_, 1);
  ::close(saved_fd_);
  ::unlink(path_.c_str());
}

std::string CaptureStdout::take() {
  std::fflush(stdout);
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

}  // namespace testsupport
