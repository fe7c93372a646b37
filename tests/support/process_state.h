// Process state that a test changes for a while and gives back: captured
// output, environment variables, the working directory, the engine's
// process-wide switches, the fixed clock and the run date. Each is given
// back when the object goes, also when a check fails half-way.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/output_redirect.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"
#include "xbase/value.h"

namespace testsupport {

// Captures what the code under test writes to standard output (fd 1, the
// default) or standard error (fd 2) while the object lives.
class CaptureOutput {
 public:
  explicit CaptureOutput(int fd = 1);
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  // Everything written since the capture began (or since the last take()).
  std::string take();

 private:
  TempDir dir_;
  std::string path_ = dir_ / "captured";
  std::unique_ptr<platform::OutputRedirect> redirect_;
  std::size_t consumed_ = 0;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Changes the working directory for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

// Sets one of the engine's process-wide switches for the life of the object.
template <bool (xbase::Engine::*Get)() const, void (xbase::Engine::*Set)(bool)>
class ScopedEngineSwitch {
 public:
  explicit ScopedEngineSwitch(bool on) : old_((xbase::engine().*Get)()) { (xbase::engine().*Set)(on); }
  ~ScopedEngineSwitch() { (xbase::engine().*Set)(old_); }
  ScopedEngineSwitch(const ScopedEngineSwitch&) = delete;
  ScopedEngineSwitch& operator=(const ScopedEngineSwitch&) = delete;

 private:
  bool old_;
};

// Whether walks, seeks and copies pass over deleted records.
using ScopedHideDeleted = ScopedEngineSwitch<&xbase::Engine::hide_deleted, &xbase::Engine::set_hide_deleted>;
// Whether the engine opens structural indexes with their tables.
using ScopedOpenIndexes = ScopedEngineSwitch<&xbase::Engine::open_indexes, &xbase::Engine::set_open_indexes>;

// Fixes the clock for the life of the object (set() moves it); the clock
// runs free again afterwards.
class ScopedFixedNow {
 public:
  explicit ScopedFixedNow(const platform::LocalDateTime& t) { set(t); }
  ~ScopedFixedNow() { platform::clear_fixed_now(); }
  ScopedFixedNow(const ScopedFixedNow&) = delete;
  ScopedFixedNow& operator=(const ScopedFixedNow&) = delete;

  void set(const platform::LocalDateTime& t) { platform::set_fixed_now(t); }
};

// Sets the run date for the life of the object.
class ScopedRunDate {
 public:
  explicit ScopedRunDate(const xbase::Date& d);
  ~ScopedRunDate();
  ScopedRunDate(const ScopedRunDate&) = delete;
  ScopedRunDate& operator=(const ScopedRunDate&) = delete;

 private:
  xbase::Date old_;
};

}  // namespace testsupport
