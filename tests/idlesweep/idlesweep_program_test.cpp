// End-to-end runs of the built idlesweep with a fake command interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "idlesweep/session_cases.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kFake = FAKE_COMSPEC_BIN;
const std::string kFixtureReport = std::string(TESTS_SOURCE_DIR) + "/idlesweep/query_session_report.txt";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

// The resets are not waited for by the program, so their record lines may
// arrive after it has ended.
std::vector<std::string> record_with(const std::string& path, std::size_t count) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) {
    lines = file_exists(path) ? lines_of(read_file(path)) : std::vector<std::string>{};
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

struct SweepRun {
  TempDir dir;
  std::string work = dir / "work";
  std::string record = dir / "record.txt";
  SweepRun() { testsupport::make_dirs(work); }

  testsupport::ProgramResult go(const std::string& report_file, const std::string& comspec = kFake) {
    std::map<std::string, std::string> env{{"COMSPEC", comspec}, {"FAKE_COMSPEC_RECORD", record}};
    std::vector<std::string> unset{"FAKE_COMSPEC_EXIT"};
    if (report_file.empty()) {
      unset.push_back("FAKE_COMSPEC_REPORT");
    } else {
      env["FAKE_COMSPEC_REPORT"] = report_file;
    }
    return run_program(IDLESWEEP_BIN, work, env, unset);
  }
};

TEST(IdlesweepProgram, ResetsDisconnectedSessionsInReportOrder) {
  SweepRun run;
  const auto r = run.go(kFixtureReport);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\r\nReset Session 3\r\nReset Session 7");
  EXPECT_EQ(r.err, "");
  // The query's output went to the report in the working directory.
  EXPECT_EQ(read_file(run.work + "/Query_Session.txt"), read_file(kFixtureReport));

  auto record = record_with(run.record, 3);
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0], "/c|Query Session");
  // The resets run alongside one another: their record lines come in any order.
  std::sort(record.begin() + 1, record.end());
  EXPECT_EQ(record[1], "/c|Reset Session 3");
  EXPECT_EQ(record[2], "/c|Reset Session 7");
}

TEST(IdlesweepProgram, ReadsEveryReportLineByItsColumns) {
  SweepRun run;
  std::string report;
  std::string expected;
  for (const auto& c : idlesweep_test::session_cases()) {
    report += c.line + "\r\n";
    if (c.reset) expected += "\r\nReset Session " + c.id;
  }
  // A line longer than the width: its wrapped part is a session line of its own.
  report += std::string(75, 'W') + " " + idlesweep_test::report_row('z', "11", "Disco") + "\r\n";
  expected += "\r\nReset Session 11";
  write_file(run.dir / "report.txt", report);

  const auto r = run.go(run.dir / "report.txt");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST(IdlesweepProgram, NoReportMeansNothingDoneEvenWithAStaleOne) {
  SweepRun run;
  // A report left by an earlier run names a disconnected session; this run's
  // query writes nothing.
  write_file(run.work + "/Query_Session.txt", read_file(kFixtureReport));
  const auto r = run.go("");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(run.work + "/Query_Session.txt"), "");
  EXPECT_EQ(lines_of(read_file(run.record)), std::vector<std::string>{"/c|Query Session"});
}

TEST(IdlesweepProgram, MissingReportFileMeansNothingDone) {
  SweepRun run;
  // The query leaves no report at all: the interpreter cannot write it.
  testsupport::make_dirs(run.work + "/Query_Session.txt");
  const auto r = run.go(kFixtureReport);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(IdlesweepProgram, WithoutCommandInterpreterEndsWithError) {
  SweepRun run;
  write_file(run.dir / "not_a_program.txt", "text\n");
  struct Case {
    const char* name;
    bool unset;
    std::string comspec;
  };
  const Case cases[] = {
      {"COMSPEC unset", true, ""},
      {"COMSPEC empty", false, ""},
      {"COMSPEC names a missing program", false, run.dir / "missing"},
      {"COMSPEC names a file that is no program", false, run.dir / "not_a_program.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env{{"FAKE_COMSPEC_RECORD", run.record}};
    std::vector<std::string> unset;
    if (c.unset) {
      unset.push_back("COMSPEC");
    } else {
      env["COMSPEC"] = c.comspec;
    }
    const auto r = run_program(IDLESWEEP_BIN, run.work, env, unset);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  EXPECT_FALSE(file_exists(run.record));
}

}  // namespace
