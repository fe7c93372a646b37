// Locks between two builds of this system on one table: the engine of one
// holds a record lock, the append lock or the whole-table lock, and the other
// checks it from outside with raw byte-range locks at the offsets the stores'
// other applications use (written here as figures, not taken from the
// engine), and the other way round. Linux against Linux always; the Windows
// build under Wine against the Linux one when WINDOWS_LOCK_HOLDER names its
// lock_holder.exe (WINE names the wine command, "wine" by default).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interplay/lock_holder_process.h"
#include "support/make_table.h"
#include "support/temp_dir.h"

namespace {

using interplay::LockHolderProcess;

// Where the other applications lock a table's .dbf file.
struct Offsets {
  bool cdx;
  std::uint64_t header_length, record_length;  // from the table's header
  std::uint64_t record(std::uint64_t n) const {
    return cdx ? 0x7FFFFFFE - n : 0x40000000 + header_length + (n - 1) * record_length;
  }
  std::uint64_t append() const { return cdx ? 0x7FFFFFFE : 0x40000000; }
  std::uint64_t file_offset() const { return cdx ? 0x77FFFFFF : 0x40000001; }
  std::uint64_t file_length() const { return cdx ? 0x07FFFFFF : 0x3FFFFFFD; }
};

enum class Build { Linux, Windows };

struct Case {
  const char* name;
  Build engine;  // the side whose engine holds or asks for locks
  Build raw;     // the side taking raw byte-range locks
  bool cdx;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string hex(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

class LockInterplayTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    if (c.engine == Build::Windows || c.raw == Build::Windows) {
      const char* exe = std::getenv("WINDOWS_LOCK_HOLDER");
      if (exe == nullptr || *exe == '\0')
        GTEST_SKIP() << "no Windows build: WINDOWS_LOCK_HOLDER does not name its lock_holder.exe";
      const char* wine_env = std::getenv("WINE");
      wine_ = wine_env != nullptr && *wine_env != '\0' ? wine_env : "wine";
      if (!interplay::on_path(wine_)) GTEST_SKIP() << "wine is not installed (" << wine_ << " not on PATH)";
      windows_exe_ = exe;
    }
    const std::vector<xbase::FieldDef> fields{{"N", 'N', 5, 0}};
    std::vector<testsupport::TableRow> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back({{{"N", xbase::Value(i)}}});
    if (c.cdx) testsupport::make_table(table_, fields, rows, "N", "STR(N,5)");
    else testsupport::make_table(table_, fields, rows);
    const std::string head = testsupport::read_file(table_).substr(0, 12);
    at_ = {c.cdx, static_cast<std::uint8_t>(head[8]) + 256u * static_cast<std::uint8_t>(head[9]),
           static_cast<std::uint8_t>(head[10]) + 256u * static_cast<std::uint8_t>(head[11])};
    engine_ = start(c.engine);
    raw_ = start(c.raw);
  }

  std::unique_ptr<LockHolderProcess> start(Build b) {
    if (b == Build::Linux) return std::make_unique<LockHolderProcess>(std::vector<std::string>{LOCK_HOLDER_BIN},
                                                                      std::vector<std::string>{});
    return std::make_unique<LockHolderProcess>(std::vector<std::string>{wine_, windows_exe_},
                                               std::vector<std::string>{"WINEDEBUG=-all"});
  }
  // The table's path as a side names it (Wine shows the Linux root as Z:).
  std::string table_for(Build b) const {
    if (b == Build::Linux) return table_;
    std::string p = "Z:" + table_;
    for (char& ch : p)
      if (ch == '/') ch = '\\';
    return p;
  }
  std::string engine(const std::string& cmd) { return engine_->ask(cmd); }
  std::string engine_on_table(const std::string& cmd) { return engine(cmd + " " + table_for(GetParam().engine)); }
  std::string raw(const std::string& cmd, std::uint64_t off, std::uint64_t len = 1) {
    return raw_->ask(cmd + " " + table_for(GetParam().raw) + " " + hex(off) + " " + hex(len));
  }

  testsupport::TempDir tmp_;
  std::string table_ = tmp_ / "t.dbf";
  Offsets at_{};
  std::string wine_, windows_exe_;
  std::unique_ptr<LockHolderProcess> engine_, raw_;
};

TEST_P(LockInterplayTest, RecordLockIsTheOneByteOfItsRecord) {
  ASSERT_EQ(engine_on_table("open"), "ok");
  ASSERT_EQ(engine("lock 3"), "granted");
  EXPECT_EQ(raw("probe", at_.record(3)), "refused");
  EXPECT_EQ(raw("probe", at_.record(3) - 1), "granted");
  EXPECT_EQ(raw("probe", at_.record(3) + 1), "granted");

  // The other way: a raw lock on record 3's byte keeps the engine from that
  // record and from no other.
  ASSERT_EQ(engine("close"), "ok");
  ASSERT_EQ(engine_on_table("open"), "ok");
  ASSERT_EQ(raw("hold", at_.record(3)), "granted");
  EXPECT_EQ(engine("lock 3"), "refused");
  EXPECT_EQ(engine("lock 2"), "granted");
  EXPECT_EQ(engine("lock 4"), "granted");
  EXPECT_EQ(engine("lock 5"), "granted");
}

TEST_P(LockInterplayTest, AppendHoldsTheAppendLockAndTheNewRecord) {
  ASSERT_EQ(engine_on_table("open"), "ok");
  ASSERT_EQ(engine("append"), "granted");
  EXPECT_EQ(raw("probe", at_.append()), "refused");
  EXPECT_EQ(raw("probe", at_.append() - 1), "granted");
  EXPECT_EQ(raw("probe", at_.append() + 1), "granted");
  EXPECT_EQ(raw("probe", at_.record(6)), "refused");
  EXPECT_EQ(raw("probe", at_.record(5)), "granted");
}

TEST_P(LockInterplayTest, WholeTableLockSpansTheRecordRange) {
  // The engine's whole-table lock is taken by the recovery of the table: a
  // raw lock on either end byte of the range refuses it, one beside it does
  // not (the byte beside it that is the append lock is waited for instead).
  const std::uint64_t first = at_.file_offset(), last = first + at_.file_length() - 1;
  for (std::uint64_t inside : {first, last}) {
    ASSERT_EQ(raw("hold", inside), "granted");
    EXPECT_EQ(engine_on_table("recover"), "refused") << hex(inside);
    ASSERT_EQ(raw_->ask("release"), "ok");
  }
  for (std::uint64_t beside : {first - 1, last + 1}) {
    if (beside == at_.append()) continue;
    ASSERT_EQ(raw("hold", beside), "granted");
    EXPECT_EQ(engine_on_table("recover"), "granted") << hex(beside);
    ASSERT_EQ(raw_->ask("release"), "ok");
  }

  // Another application's whole-table lock keeps every record from the
  // engine, and the record an append would add.
  ASSERT_EQ(raw("hold", first, at_.file_length()), "granted");
  ASSERT_EQ(engine_on_table("open"), "ok");
  EXPECT_EQ(engine("lock 1"), "refused");
  EXPECT_EQ(engine("lock 5"), "refused");
  EXPECT_EQ(engine("append"), "refused");
  ASSERT_EQ(raw_->ask("release"), "ok");
  EXPECT_EQ(engine("lock 1"), "granted");
}

const Case kCases[] = {
    {"LinuxWithLinux_Cdx", Build::Linux, Build::Linux, true},
    {"LinuxWithLinux_NoCdx", Build::Linux, Build::Linux, false},
    {"LinuxEngineWindowsRaw_Cdx", Build::Linux, Build::Windows, true},
    {"LinuxEngineWindowsRaw_NoCdx", Build::Linux, Build::Windows, false},
    {"WindowsEngineLinuxRaw_Cdx", Build::Windows, Build::Linux, true},
    {"WindowsEngineLinuxRaw_NoCdx", Build::Windows, Build::Linux, false},
};

INSTANTIATE_TEST_SUITE_P(Builds, LockInterplayTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
