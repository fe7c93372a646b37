// The command runner in-process, with the fake interpreter as COMSPEC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "idlesweep/idlesweep.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace idlesweep {
namespace {

const std::string kFake = FAKE_COMSPEC_BIN;

// Sets environment variables for one test and restores them after it.
class Environment {
 public:
  // The value from before the test is saved on the first call for a name only. Setting
  // FAKE_COMSPEC_EXIT to "0" and then "3" must still bring back what was there at the start, not
  // "0".
  void set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // A variable that was absent is kept as nullopt, apart from one that was empty, so the
      // destructor unsets it instead of leaving it defined. The old text is copied because a later
      // change to the environment may invalidate the pointer from getenv.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    platform::set_environment_variable(name, value);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        platform::set_environment_variable(name, *value);
      } else {
        platform::unset_environment_variable(name);
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(MyRun, WaitedCommandGivesTrueOnlyForExitCodeZero) {
  testsupport::TempDir dir;
  Environment env;
  env.set("COMSPEC", kFake);
  env.set("FAKE_COMSPEC_RECORD", dir / "record.txt");
  env.set("FAKE_COMSPEC_EXIT", "0");
  EXPECT_TRUE(MYRUN("Reset Session 5", true));
  env.set("FAKE_COMSPEC_EXIT", "3");
  EXPECT_FALSE(MYRUN("Reset Session 6", true));
  // Both commands are in the record, so the false result above came from exit code 3 and not from
  // a command that never ran.
  EXPECT_EQ(testsupport::read_file(dir / "record.txt"), "/c|Reset Session 5\n/c|Reset Session 6\n");
}

TEST(MyRun, InterpreterPathMayHoldBlanks) {
  testsupport::TempDir dir;
  testsupport::make_dirs(dir / "Program Files");
  // The interpreter's copy keeps the name ending of the built program (".exe" on Windows).
  const std::string interpreter = dir / ("Program Files/cmd" + std::filesystem::path(kFake).extension().string());
  testsupport::copy_file(kFake, interpreter);
  // The copy must be executable to be started; the add option keeps its other permission bits.
  std::filesystem::permissions(interpreter, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  Environment env;
  env.set("COMSPEC", interpreter);
  env.set("FAKE_COMSPEC_RECORD", dir / "record.txt");
  env.set("FAKE_COMSPEC_EXIT", "0");
  EXPECT_TRUE(MYRUN("Reset Session 9", true));
  EXPECT_EQ(testsupport::read_file(dir / "record.txt"), "/c|Reset Session 9\n");
}

TEST(MyRun, MissingInterpreterIsAnError) {
  testsupport::TempDir dir;
  Environment env;
  env.set("COMSPEC", dir / "no_such_interpreter");
  // A failed start raises in both the waited and the unwaited form, so false is left to mean a
  // nonzero exit code.
  EXPECT_THROW(MYRUN("Reset Session 5", true), platform::Error);
  EXPECT_THROW(MYRUN("Reset Session 5"), platform::Error);
  env.set("COMSPEC", "");
  EXPECT_THROW(MYRUN("Reset Session 5"), platform::Error);
}

}  // namespace
}  // namespace idlesweep
