/*
 * Saves a piece of process-wide state in each constructor and puts it back in the destructor.
 * Objects guarding the same state must therefore end in reverse order of creation, or an older
 * value is overwritten by a newer one.
 */
#include "support/process_state.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/run_date.h"
#include "platform/environment.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace testsupport {

CaptureOutput::CaptureOutput(int fd)
    : redirect_(std::make_unique<platform::OutputRedirect>(
          fd == 2 ? platform::StandardStream::Error : platform::StandardStream::Output, path_)) {}

CaptureOutput::~CaptureOutput() = default;  // the stream goes back before the file goes

std::string CaptureOutput::take() {
  // Flushes all C output streams, so text still buffered reaches the file before it is read.
  std::fflush(nullptr);
  const std::string all = read_file(path_);
  std::string fresh = all.substr(consumed_);
  // With 5 bytes taken earlier and 8 in the file, this call returns the last 3 and moves the
  // offset to 8.
  consumed_ = all.size();
  return fresh;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    // Tells a variable set to empty text from one not set, which must be unset again.
    had_ = true;
    old_ = old;
  }
  if (value == nullptr) {
    platform::unset_environment_variable(name_);
  } else {
    platform::set_environment_variable(name_, value);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    platform::set_environment_variable(name_, old_);
  } else {
    platform::unset_environment_variable(name_);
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
