// Recovery of a table left by an interrupted change: cut to whole records,
// the header count from the file size, and every tag that disagrees with the
// records (or whose pages were mid-change) rebuilt from them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/file.h"
#include "support/cdx_integrity.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"
#include "xbase/lock_scheme.h"
#include "xbase/recovery.h"

namespace {

using xbase::Value;

constexpr std::uint32_t kRecords = 400;
constexpr std::size_t kRecordLength = 1 + 6 + 20;  // deletion flag, N, NAME

void put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the pages of tag NUM lie.
struct Pages {
  std::uint32_t num_root = 0, leaf1 = 0, leaf2 = 0, name_header = 0;
};

// A table with tags NUM ("Str(N,6)", two levels at least) and NAME.
struct Scene {
  testsupport::TempDir tmp;
  const std::string path = tmp / "r.dbf";
  const std::string cdx_path = tmp / "r.cdx";
  Pages at;
  std::string dbf, cdx;
  std::size_t header_length = 0, record_length = 0;

  Scene() {
    xbase::Engine& eng = xbase::engine();
    eng.create_table(path, {{"N", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
    xbase::WorkArea& a = eng.open(path, "G", true);
    a.create_tag("NUM", "Str(N,6)");
    a.create_tag("NAME", "NAME");
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
      a.append_blank();
      const int n = static_cast<int>(i * 173 % 1000);
      a.put("N", Value(n));
      a.put("NAME", Value("name " + std::to_string(n * 7 % 1000)));
    }
    a.commit();
    xbase::cdx::Index& ix = *xbase::inspect::cdx_index(a);
    const auto& num = ix.tag(ix.tag_index("NUM"));
    at.num_root = num.root;
    at.name_header = ix.tag(ix.tag_index("NAME")).header;
    xbase::cdx::Node n = ix.file().node(num.root, 6, ' ', "NUM");
    EXPECT_FALSE(n.leaf);
    while (!n.leaf) n = ix.file().node(n.entries.front().child, 6, ' ', "NUM");
    at.leaf1 = n.offset;
    at.leaf2 = n.right;
    eng.close_all();
    dbf = testsupport::read_file(path);
    cdx = testsupport::read_file(cdx_path);
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(dbf[i]); };
    header_length = byte(8) | byte(9) << 8;
    record_length = byte(10) | byte(11) << 8;
  }
  void save() const {
    testsupport::write_file(path, dbf);
    testsupport::write_file(cdx_path, cdx);
  }
};

// A record appended while the index was not open: the tags lack its keys.
void append_without_index(const std::string& path) {
  xbase::Engine& eng = xbase::engine();
  testsupport::ScopedOpenIndexes unindexed(false);
  xbase::WorkArea& a = eng.open(path, "U", true);
  a.append_blank();
  a.put("N", Value(5));
  a.put("NAME", Value("unindexed"));
  eng.close_all();
}

struct Case {
  const char* name;
  std::function<void(Scene&)> damage;
  std::vector<std::string> rebuilt;
  std::vector<std::string> dropped;
  bool count_fixed;
  std::uint64_t cut;
  std::uint32_t records;
  bool free_list_dropped = false;
  std::uint32_t blanked = 0;
  std::uint32_t records_before = 0;  // records whole before the interrupted work
};

const Case kCases[] = {
    {"sound_table", [](Scene&) {}, {}, {}, false, 0, kRecords},
    {"record_missing_from_the_tags",
     [](Scene& s) {
       s.save();
       append_without_index(s.path);
       s.dbf = testsupport::read_file(s.path);
     },
     {"NUM", "NAME"}, {}, false, 0, kRecords + 1},
    {"keys_of_records_not_held",
     [](Scene& s) {
       s.dbf.resize(s.header_length + 300 * s.record_length);
       put32(s.dbf, 4, 300);
     },
     {"NUM", "NAME"}, {}, false, 0, 300},
    {"header_count_behind", [](Scene& s) { put32(s.dbf, 4, kRecords - 3); }, {}, {}, true, 0, kRecords},
    {"header_count_ahead", [](Scene& s) { put32(s.dbf, 4, kRecords + 1); }, {}, {}, true, 0, kRecords},
    {"record_cut_short",
     [](Scene& s) {
       s.dbf.pop_back();  // the EOF mark
       s.dbf += std::string(" 12345name", 10);
     },
     {}, {}, false, 10, kRecords},
    {"records_never_written_at_the_end",
     [](Scene& s) { s.dbf += std::string(2 * kRecordLength, '\0'); }, {}, {}, false,
     2 * kRecordLength + 1, kRecords},
    {"key_field_changed_behind_the_index",
     [](Scene& s) { s.dbf.replace(s.header_length + 9 * s.record_length + 1, 6, "999999"); }, {"NUM"}, {}, false, 0,
     kRecords},
    // A record whose flag arrived and whose number did not (a page of its
    // write lost) is cut at the end and blanked inside; a record of blanks
    // as an application writes it stays.
    {"record_torn_at_the_end",
     [](Scene& s) {
       s.dbf.pop_back();  // the EOF mark
       s.dbf += " " + std::string(6, '\0') + std::string(20, ' ');
       put32(s.dbf, 4, kRecords + 1);
     },
     {}, {}, true, kRecordLength, kRecords},
    {"record_torn_inside",
     [](Scene& s) { s.dbf.replace(s.header_length + 199 * s.record_length + 4, 3, 3, '\0'); },
     {"NUM", "NAME"}, {}, false, 0, kRecords, false, 1},
    // Zeros in a record that was whole before the interrupted work are its
    // own (another program wrote them): it stays as it is.
    {"zeros_in_a_record_from_before",
     [](Scene& s) { s.dbf.replace(s.header_length + 199 * s.record_length + 4, 3, 3, '\0'); },
     {"NUM"}, {}, false, 0, kRecords, false, 0, kRecords},
    {"blank_record_written_at_the_end",
     [](Scene& s) {
       s.dbf.pop_back();
       s.dbf += std::string(kRecordLength, ' ') + "\x1a";
       put32(s.dbf, 4, kRecords + 1);
     },
     {"NUM", "NAME"}, {}, false, 0, kRecords + 1},
    {"record_left_empty_inside",
     [](Scene& s) { s.dbf.replace(s.header_length + 199 * s.record_length, s.record_length, s.record_length, '\0'); },
     {"NUM", "NAME"}, {}, false, 0, kRecords, false, 1},
    {"leaf_page_mid_change", [](Scene& s) { put16(s.cdx, s.at.leaf2 + 2, 400); }, {"NUM"}, {}, false, 0, kRecords},
    {"root_page_mid_change", [](Scene& s) { put16(s.cdx, s.at.num_root + 2, 200); }, {"NUM"}, {}, false, 0,
     kRecords},
    {"sibling_link_mid_change", [](Scene& s) { put32(s.cdx, s.at.leaf1 + 8, s.at.leaf1); }, {"NUM"}, {}, false, 0,
     kRecords},
    {"leaf_lost", [](Scene& s) { s.cdx.replace(s.at.leaf2, 512, std::string(512, '\0')); }, {"NUM"}, {}, false, 0,
     kRecords},
    {"tag_header_unreadable", [](Scene& s) { put16(s.cdx, s.at.name_header + 12, 0); }, {}, {"NAME"}, false, 0,
     kRecords},
    {"free_list_names_a_page_in_use", [](Scene& s) { put32(s.cdx, 4, s.at.leaf2); }, {}, {}, false, 0, kRecords,
     true},
};

class Recovery : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

TEST_P(Recovery, MakesTheTableWhole) {
  const Case& c = GetParam();
  Scene s;
  c.damage(s);
  s.save();
  const xbase::RecoveryResult r = xbase::recover_table(s.path, c.records_before);
  EXPECT_EQ(r.rebuilt_tags, c.rebuilt);
  EXPECT_EQ(r.dropped_tags, c.dropped);
  EXPECT_EQ(r.count_fixed, c.count_fixed);
  EXPECT_EQ(r.cut_bytes, c.cut);
  EXPECT_EQ(r.records, c.records);
  EXPECT_EQ(r.free_list_dropped, c.free_list_dropped);
  EXPECT_EQ(r.blanked_records, c.blanked);
  EXPECT_EQ(testsupport::check_cdx_integrity(s.path), "");
  if (!r.changed()) {
    EXPECT_EQ(testsupport::read_file(s.path), s.dbf);
    EXPECT_EQ(testsupport::read_file(s.cdx_path), s.cdx);
  }
  // The table is whole: its count, every record in tag order, and a second
  // recovery finds nothing to do.
  xbase::WorkArea& a = xbase::engine().open(s.path, "W", false);
  EXPECT_EQ(a.rec_count(), c.records);
  if (a.has_tag("NUM")) {
    a.set_order("NUM");
    std::uint32_t seen = 0;
    for (a.go_top(); !a.eof(); a.skip()) ++seen;
    EXPECT_EQ(seen, c.records);
  }
  if (c.blanked) {  // record 200 was the empty one
    a.set_order("");
    a.go_to(200);
    EXPECT_TRUE(a.deleted());
    EXPECT_EQ(a.get("N").num(), 0);
  }
  xbase::engine().close_all();
  EXPECT_FALSE(xbase::recover_table(s.path, c.records_before).changed());
}

INSTANTIATE_TEST_SUITE_P(Damages, Recovery, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RecoveryLocks, RefusedWhileAnotherProcessHoldsARecordAndNothingChanges) {
  Scene s;
  put32(s.dbf, 4, kRecords - 1);
  s.save();
  platform::File other = platform::File::open_existing(s.path);
  ASSERT_TRUE(other.lock_range(xbase::lock_scheme::record_lock_offset(true, 7, 0, 0), 1, true, false));
  try {
    xbase::recover_table(s.path, 0, std::chrono::milliseconds(100));
    ADD_FAILURE() << "recovery ran with a record locked elsewhere";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::LockRefused) << e.what();
    EXPECT_NE(std::string(e.what()).find("r.dbf"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testsupport::read_file(s.path), s.dbf);
}

TEST(RecoveryLocks, WaitsAWhileForARecordAnotherProcessHolds) {
  Scene s;
  put32(s.dbf, 4, kRecords - 1);
  s.save();
  platform::File other = platform::File::open_existing(s.path);
  const std::uint64_t record = xbase::lock_scheme::record_lock_offset(true, 7, 0, 0);
  ASSERT_TRUE(other.lock_range(record, 1, true, false));
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
    other.unlock_range(record, 1);
  });
  const xbase::RecoveryResult r = xbase::recover_table(s.path);
  EXPECT_TRUE(released.load());
  EXPECT_TRUE(r.count_fixed);
  holder.join();
}

TEST(RecoveryLocks, WaitsForTheAppendLockAsAnAppendDoes) {
  Scene s;
  put32(s.dbf, 4, kRecords - 1);
  s.save();
  platform::File other = platform::File::open_existing(s.path);
  const auto al = xbase::lock_scheme::append_lock(true);
  ASSERT_TRUE(other.lock_range(al.offset, al.length, true, false));
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
    other.unlock_range(al.offset, al.length);
  });
  const xbase::RecoveryResult r = xbase::recover_table(s.path);
  EXPECT_TRUE(released.load());
  EXPECT_TRUE(r.count_fixed);
  holder.join();
}

TEST(RecoveryLocks, RefusedWhileTheTableIsOpenExclusively) {
  Scene s;
  xbase::engine().open(s.path, "X", true);
  try {
    xbase::recover_table(s.path);
    ADD_FAILURE() << "recovery ran on a table open exclusively";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::SharingViolation) << e.what();
  }
  xbase::engine().close_all();
}

// A record kept by a power cut that lost its memo's write names a block past
// the memo file's end: the field is cleared, the other memos stay.
TEST(RecoveryMemos, ClearsAMemoFieldNamingNoStoredMemo) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "m.dbf";
  xbase::Engine& eng = xbase::engine();
  eng.create_table(path, {{"CODE", 'C', 4, 0}, {"NOTE", 'M', 4, 0}});
  xbase::WorkArea& a = eng.open(path, "M", true);
  for (const char* code : {"A", "B"}) {
    a.append_blank();
    a.put("CODE", Value(code));
    a.put("NOTE", Value(std::string("memo of ") + code));
  }
  eng.close_all();
  std::string dbf = testsupport::read_file(path);
  const std::size_t hl = static_cast<std::uint8_t>(dbf[8]) | static_cast<std::uint8_t>(dbf[9]) << 8;
  const std::size_t rl = static_cast<std::uint8_t>(dbf[10]) | static_cast<std::uint8_t>(dbf[11]) << 8;
  put32(dbf, hl + rl + 1 + 4, 100000);  // record 2's NOTE
  testsupport::write_file(path, dbf);
  const xbase::RecoveryResult r = xbase::recover_table(path);
  EXPECT_EQ(r.memos_cleared, 1u);
  xbase::WorkArea& b = eng.open(path, "M", false);
  b.go_to(1);
  EXPECT_EQ(b.get("NOTE").text(), "memo of A");
  b.go_to(2);
  EXPECT_EQ(b.get("NOTE").text(), "");
  eng.close_all();
  EXPECT_FALSE(xbase::recover_table(path).changed());
}

// A unique tag holds one entry per key: a tree listing every record's key is
// rebuilt with one entry per key (the first record's), and a sound one is
// left as it is.
TEST(RecoveryTags, UniqueTagKeepsOneEntryPerKey) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "u.dbf";
  xbase::Engine& eng = xbase::engine();
  eng.create_table(path, {{"N", 'N', 6, 0}});
  xbase::WorkArea& a = eng.open(path, "U", true);
  for (int i = 1; i <= 300; ++i) {
    a.append_blank();
    a.put("N", Value(i * 7 % 50));
  }
  a.create_tag("U", "Str(N,6)");
  const std::uint32_t header = xbase::inspect::cdx_index(a)->tag(0).header;
  eng.close_all();
  std::string cdx = testsupport::read_file(tmp / "u.cdx");
  cdx[header + 14] = static_cast<char>(cdx[header + 14] | 0x01);  // the options' unique bit
  testsupport::write_file(tmp / "u.cdx", cdx);

  const xbase::RecoveryResult r = xbase::recover_table(path);
  EXPECT_EQ(r.rebuilt_tags, std::vector<std::string>{"U"});
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
  xbase::WorkArea& b = eng.open(path, "U", false);
  b.set_order("U");
  std::vector<std::uint32_t> order;
  for (b.go_top(); !b.eof(); b.skip()) order.push_back(b.recno());
  EXPECT_EQ(order.size(), 50u);
  EXPECT_EQ(order.front(), 50u);  // the first record with N = 0
  eng.close_all();
  EXPECT_FALSE(xbase::recover_table(path).changed());
}

}  // namespace
