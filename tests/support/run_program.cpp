/*
 * Starts a child process with its output sent to two files in a temporary directory, waits for it,
 * and returns the exit code and both texts.
 */
#include "support/run_program.h"

#include "platform/process.h"
#include "support/temp_dir.h"

namespace testsupport {

ProgramResult run_program(const std::string& binary, const std::string& working_dir,
                          const std::map<std::string, std::string>& env,
                          const std::vector<std::string>& unset) {
  TempDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";
  platform::ChildSpec spec;
  spec.program = binary;
  spec.working_dir = working_dir;
  spec.set_env = env;
  spec.unset_env = unset;
  spec.output = platform::ChildOutput::file(out_path);
  spec.error = platform::ChildOutput::file(err_path);
  platform::ChildProcess child(spec);
  ProgramResult r;
  // The files are read only after the wait, when the child has finished writing; capture must
  // outlive both reads.
  r.exit_code = child.wait();
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

}  // namespace testsupport
