/*
 * Checks the recovery journal from its line format up to the mending of tables. Most file tests
 * play two runs on one path: a first Journal begins entries and is abandoned, as if its process
 * had died, and a second one opens the file and asks what was interrupted. Substitute file systems
 * record the order of calls or cut the power at a chosen write. The last tests drive
 * finish_interrupted_units with steps that note what they are asked to do.
 */
#include "common/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/journal_recovery.h"
#include "common/journal_text.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "support/forwarding_file_system.h"
#include "support/crash_file_system.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace {

using common::Journal;
using common::JournalEntry;

TEST(JournalText, FieldsKeepEveryByte) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"a", "", "b"},
      {"c:\\vovozi\\se_prod.dbf", "with blank", "100%", "=", "line\nbreak", std::string("\0\xff", 2)},
  };
  for (const auto& fields : cases) {
    const std::string joined = common::join_fields(fields);
    // Entries are kept one to a line, so a line break inside a field must be escaped or it would
    // split the entry. The cases also tell an empty list from a list with one empty field.
    EXPECT_EQ(joined.find('\n'), std::string::npos);
    EXPECT_EQ(common::split_fields(joined), fields) << joined;
  }
  // Malformed texts must be refused as a whole: a field without its "=", an escape cut short or
  // not hexadecimal, and a doubled blank.
  for (const char* bad : {"x", "=a b", "=a %", "=%4", "=%zz", "=a  =b"}) {
    EXPECT_FALSE(common::split_fields(bad)) << bad;
  }
}

TEST(JournalText, TornAndDamagedLinesAreLeftOut) {
  const std::string a = common::sealed_line("first");
  const std::string b = common::sealed_line("second");
  const std::string c = common::sealed_line("third");
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  std::string flipped = b;
  // One changed bit leaves the length and the line end intact, so just the seal can reveal it.
  flipped[20] ^= 1;
  const std::vector<Case> cases = {
      {a + b + c, {"first", "second", "third"}},
      {a + b + c.substr(0, c.size() - 1), {"first", "second"}},  // last line torn
      {a + b.substr(0, 10) + c, {"first", "third"}},             // torn line, then a later one
      {a + flipped + c, {"first", "third"}},                     // damaged line
      {a + std::string(40, '\0') + c, {"first", "third"}},       // a hole of zeros
      {"", {}},
  };
  // Reading must pick up again after the damage: in the middle cases "third" is still found behind
  // a bad "second".
  for (const Case& t : cases) EXPECT_EQ(common::sound_lines(t.bytes), t.lines);
}

JournalEntry entry(const std::string& table, std::uint32_t records, std::vector<std::string> marks = {},
                   std::string undo = {}) {
  JournalEntry e;
  e.kind = "sync";
  e.tables = {{table, records}};
  e.marks = std::move(marks);
  e.undo = std::move(undo);
  return e;
}

class JournalFile : public ::testing::Test {
 protected:
  // Declared first because cwd and path are built from it, and members are initialized in order of
  // declaration.
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd{dir.path()};
  const std::string path = dir / "prog.journal";
};

TEST_F(JournalFile, AnEntryNeverEndedIsFoundByTheNextRun) {
  Journal killed;
  killed.open(path);
  const std::uint64_t ended = killed.begin(entry("a.dbf", 3));
  killed.end(ended);
  // The number that begin returns is dropped here, so this entry stays open, unlike the one for
  // a.dbf.
  killed.begin(entry("b.dbf", 7, {"b.sync"}, "undo text with blanks"));
  killed.abandon();  // the process dies: its lock goes with it

  Journal next;
  next.open(path);
  const std::vector<JournalEntry> left = next.interrupted();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, "sync");
  ASSERT_EQ(left[0].tables.size(), 1u);
  EXPECT_EQ(left[0].tables[0].path, "b.dbf");
  EXPECT_EQ(left[0].tables[0].records, 7u);
  EXPECT_EQ(left[0].marks, std::vector<std::string>{"b.sync"});
  EXPECT_EQ(left[0].undo, "undo text with blanks");

  // Resolving counts as ending the entry, which is what lets close empty the file below.
  next.resolve(left[0]);
  EXPECT_TRUE(next.interrupted().empty());
  next.close();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);  // nothing left open: emptied
}

// The real file system, noting the directories synced and the files created
// and written, in order.
class Calls final : public testsupport::ForwardingFileSystem {
 public:
  std::vector<std::string> seen;

  int open(const char* p, bool create, platform::Sharing sharing) override {
    // An open without `create` passes through unnoted, so the expected list holds just the steps
    // that make the file.
    if (create) seen.push_back("create " + std::filesystem::path(p).filename().string());
    return real().open(p, create, sharing);
  }
  std::int64_t pwrite(int fd, const void* b, std::size_t n, std::uint64_t off) override {
    seen.push_back("write");
    return real().pwrite(fd, b, n, off);
  }
  int sync_directory(const char* p) override {
    seen.push_back("sync folder");
    return real().sync_directory(p);
  }
};

TEST_F(JournalFile, ANewJournalAndItsNameAreOnDiskBeforeItsFirstEntry) {
  Calls calls;
  {
    platform::ScopedFileSystem use(calls);
    Journal first;
    first.open(path);
    first.begin(entry("a.dbf", 3));
    first.abandon();
  }
  // The folder must be synced before the first write: otherwise a power cut could lose the file's
  // name, and with it an entry whose table was already being changed.
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"create prog.journal", "sync folder", "write"}));
}

// A power cut right after the first entry of a new journal keeps it.
TEST_F(JournalFile, APowerCutAfterTheFirstEntryKeepsIt) {
  // With a loss chance of 1.0 everything not synced is gone after the cut, so the entry survives
  // only if begin synced it before returning.
  testsupport::CrashFileSystem cut({.crash_at = 3, .lose_unsynced = true, .loss_chance = 1.0});
  {
    platform::ScopedFileSystem use(cut);
    Journal first;
    first.open(path);                   // write 1: the creation
    first.begin(entry("a.dbf", 3));     // write 2
    EXPECT_THROW(platform::File::create(dir / "b.dbf"), platform::Error);  // write 3: the cut
    first.abandon();
  }
  ASSERT_TRUE(cut.crashed());
  Journal next;
  next.open(path);
  EXPECT_EQ(next.interrupted().size(), 1u);
  next.close();
}

// The journal lies beside the program: a folder it cannot be written in
// stops the run with an error that says which folder.
TEST_F(JournalFile, AJournalThatCannotBeCreatedNamesItsFolder) {
  const std::string folder = dir / "missing";
  Journal journal;
  try {
    journal.open(folder + "/prog.journal");
    ADD_FAILURE() << "journal opened";
  } catch (const platform::Error& e) {
    const std::string expected = folder + "/prog.journal: the recovery journal cannot be created; the folder " +
                                 folder + " must exist and be writable (";
    // The comparison stops at the opening bracket, because the system's own reason follows it and
    // differs between platforms.
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
  }
}

TEST_F(JournalFile, TheEntriesOfARunStillGoingAreNotItsToMend) {
  Journal going;
  going.open(path);
  going.begin(entry("a.dbf", 1));
  Journal other;
  other.open(path);
  // The first journal is still open and holds its lock, which marks its entry as work in progress,
  // not as interrupted.
  EXPECT_TRUE(other.interrupted().empty());
  other.close();
  EXPECT_GT(std::filesystem::file_size(path), 0u);  // still in use: kept
  going.abandon();

  Journal next;
  next.open(path);
  EXPECT_EQ(next.interrupted().size(), 1u);
}

TEST_F(JournalFile, EntriesMadeInAnotherWorkingDirectoryAreLeftToIt) {
  testsupport::TempDir elsewhere;
  {
    // The entry names its table by a relative path, so "a.dbf" would mean a different file when
    // read from another directory.
    testsupport::ScopedCwd there(elsewhere.path());
    Journal killed;
    killed.open(path);
    killed.begin(entry("a.dbf", 1));
    killed.abandon();
  }
  Journal here;
  here.open(path);
  EXPECT_TRUE(here.interrupted().empty());
  here.abandon();
  {
    testsupport::ScopedCwd there(elsewhere.path());
    // Back in the first directory the entry must still be there: the run that passed over it may
    // not drop it.
    Journal back;
    back.open(path);
    EXPECT_EQ(back.interrupted().size(), 1u);
  }
}

TEST_F(JournalFile, ABeginCutShortVouchesForNothing) {
  Journal killed;
  killed.open(path);
  killed.begin(entry("a.dbf", 1));
  killed.abandon();
  // Losing three bytes tears the end of the entry's line, as a crash in the middle of the write
  // would.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);

  Journal next;
  next.open(path);
  EXPECT_TRUE(next.interrupted().empty());
}

TEST_F(JournalFile, RecoveryMendsEachTableOnceUndoesNewestFirstAndDropsTheMarks) {
  testsupport::write_file(dir / "a.dbf", "");
  testsupport::write_file(dir / "b.dbf", "");
  testsupport::write_file(dir / "a.hash", "digests");
  Journal killed;
  killed.open(path);
  killed.begin(entry("a.dbf", 1, {"a.hash"}, "first"));
  // A second entry for a.dbf, to show that it is mended once, and a mark that does not exist,
  // which must not stop the recovery.
  killed.begin(entry("a.dbf", 2, {"missing.sync"}, "second"));
  killed.begin(entry("b.dbf", 3, {}, "third"));
  killed.abandon();

  std::vector<std::string> mended, undone, log;
  common::RecoverySteps steps;
  steps.mend_table = [&](const std::string& p, std::uint32_t) { mended.push_back(p); };
  steps.undo = [&](const JournalEntry& e) { undone.push_back(e.undo); };
  steps.log = [&](const std::string& line) { log.push_back(line); };
  Journal next;
  next.open(path);
  // The result counts entries, not tables: three entries over two tables give 3.
  EXPECT_EQ(common::finish_interrupted_units(next, steps), 3);
  EXPECT_EQ(mended, (std::vector<std::string>{"a.dbf", "b.dbf"}));
  // Undoing runs backwards so that each undo finds the state its own entry left behind.
  EXPECT_EQ(undone, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(log, (std::vector<std::string>{"recuperada tabela a.dbf interrompida na execucao anterior",
                                           "recuperada tabela b.dbf interrompida na execucao anterior"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.hash"));
  EXPECT_TRUE(next.interrupted().empty());
}

TEST_F(JournalFile, ATableThatCannotBeMendedStopsRecoveryAndKeepsTheEntry) {
  testsupport::write_file(dir / "a.dbf", "");
  testsupport::write_file(dir / "a.hash", "digests");
  Journal killed;
  killed.open(path);
  killed.begin(entry("a.dbf", 1, {"a.hash"}));
  killed.abandon();

  std::vector<std::string> log;
  common::RecoverySteps steps;
  steps.mend_table = [](const std::string&, std::uint32_t) { throw std::runtime_error("a.dbf: locked by another program"); };
  steps.log = [&](const std::string& line) { log.push_back(line); };
  Journal next;
  next.open(path);
  // The failure must come out before any mark is dropped: a.hash stays, and the entry is found
  // again by the next journal, so that a later run can retry.
  EXPECT_THROW(common::finish_interrupted_units(next, steps), std::runtime_error);
  EXPECT_EQ(log, std::vector<std::string>{"nao foi possivel recuperar a.dbf: a.dbf: locked by another program"});
  EXPECT_TRUE(std::filesystem::exists(dir / "a.hash"));  // nothing changed
  next.abandon();

  Journal later;
  later.open(path);
  EXPECT_EQ(later.interrupted().size(), 1u);
}

}  // namespace
