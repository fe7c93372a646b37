// Crashes at every write of the engine's changes: a kill loses that write and
// every later one, a power cut also some of the unsynced earlier ones. After
// recovery and the same job again, the table equals an uninterrupted run's
// and its index is sound.
#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <string>

#include "support/cdx_integrity.h"
#include "support/crash_file_system.h"
#include "support/crash_loop.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/cdx_repair.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"
#include "xbase/recovery.h"
#include "xbase/table.h"

namespace {

using xbase::Value;

// The fields of record i: codes out of record order, long keys that fill an
// index page with a few entries (so small tables split at every level), and
// memos of one to several blocks.
struct Row {
  std::string code, long_text, note;
  int qty;
};

Row row(int i) {
  const unsigned h = static_cast<unsigned>(i) * 2654435761u;
  Row r;
  r.code = "C" + std::to_string(10000 + h % 90000);
  r.qty = i * 3;
  std::string hex;
  for (unsigned v = h; hex.size() < 100; v = v * 1103515245u + 12345u) hex += "0123456789abcdef"[(v >> 16) & 15];
  r.long_text = hex;
  r.note = "note " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 4) * 70, '.');
  return r;
}

struct CrashTest : ::testing::Test {
  testsupport::TempDir tmp;
  const std::string path = tmp / "t.dbf";
  xbase::Engine& eng = xbase::engine();
  // Setting up needs no fsync either.
  testsupport::CrashFileSystem no_crash;
  platform::ScopedFileSystem use{no_crash};

  void TearDown() override { eng.close_all(); }

  // A table holding records 1..n, its tags made first.
  void make(int n) {
    eng.create_table(path, {{"CODE", 'C', 8, 0}, {"QTY", 'N', 8, 0}, {"LONG", 'C', 100, 0}, {"NOTE", 'M', 4, 0}});
    xbase::WorkArea& a = eng.open(path, "M", true);
    a.create_tag("CODE", "CODE");
    a.create_tag("LIVE", "IIF(DELETED(),\"D\",\"L\")+CODE");
    a.create_tag("LONG", "LONG");
    for (int i = 1; i <= n; ++i) put_row(a, row(i), true);
    eng.close_all();
  }

  static void put_row(xbase::WorkArea& a, const Row& r, bool append) {
    if (append) {
      ASSERT_TRUE(a.append_blank());
    } else {
      ASSERT_TRUE(a.lock_record());
    }
    a.put("CODE", Value(r.code));
    a.put("QTY", Value(r.qty));
    a.put("LONG", Value(r.long_text));
    a.put("NOTE", Value(r.note));
  }

  // Record i stored as its row says: found by its code and rewritten, or
  // appended (as the programs store a row, so that doing it again changes
  // nothing).
  void store(int i, bool exclusive) {
    const Row r = row(i);
    xbase::WorkArea& a = eng.open(path, "J", exclusive);
    a.set_order("CODE");
    put_row(a, r, !a.seek(Value(r.code)));
    a.commit();
    a.flush();
    eng.close_all();
  }

  // Record `code` given another code and row; the second run finds it by
  // its new code.
  void move(const std::string& from, const Row& to) {
    xbase::WorkArea& a = eng.open(path, "J", false);
    a.set_order("CODE");
    if (!a.seek(Value(from))) {
      ASSERT_TRUE(a.seek(Value(to.code)));
    }
    put_row(a, to, false);
    a.commit();
    a.flush();
    eng.close_all();
  }

  void set_deleted(const std::string& code, bool on) {
    xbase::WorkArea& a = eng.open(path, "J", false);
    a.set_order("CODE");
    ASSERT_TRUE(a.seek(Value(code)));
    ASSERT_TRUE(a.lock_record());
    if (on) a.delete_record();
    else a.recall();
    a.commit();
    a.flush();
    eng.close_all();
  }

  std::uint64_t loop(const std::function<void()>& job) {
    testsupport::FolderSnapshot start(tmp.path());
    testsupport::CrashScenario s;
    s.prepare = [&] { start.restore(); };
    s.job = job;
    s.recover = [&] { xbase::recover_table(path); };
    s.state = [&] { return testsupport::describe_table(path); };
    s.check = [&] { return testsupport::check_cdx_integrity(path); };
    s.power_cut_seeds = 6;
    return run_crash_loop(s);
  }
};

TEST_F(CrashTest, SharedAppendWithMemoAndKeys) {
  make(20);
  EXPECT_GT(loop([&] { store(21, false); }), 5u);
}

// Killed anywhere in a shared append, the table holds the record whole or
// not at all, before any recovery: never a blank record in its place.
TEST_F(CrashTest, KilledSharedAppendLeavesTheRecordWholeOrNothing) {
  make(20);
  testsupport::FolderSnapshot start(tmp.path());
  testsupport::CrashFileSystem counter;
  {
    platform::ScopedFileSystem use(counter);
    store(21, false);
  }
  for (std::uint64_t n = 1; n <= counter.writes(); ++n) {
    start.restore();
    testsupport::CrashFileSystem fs({.crash_at = n});
    {
      platform::ScopedFileSystem use(fs);
      EXPECT_ANY_THROW(store(21, false));
      testsupport::drop_engine_state();
    }
    testsupport::ScopedOpenIndexes unindexed(false);
    xbase::WorkArea& a = eng.open(path, "C", false);
    const std::uint32_t count = a.rec_count();
    EXPECT_TRUE(count == 20 || count == 21) << count;
    if (count == 21) {
      a.go_to(21);
      EXPECT_EQ(a.get("CODE").text(), row(21).code + "  ") << "crash at write " << n << ": " << fs.crash_point();
    }
    eng.close_all();
  }
}

TEST_F(CrashTest, ExclusiveAppendWithMemoAndKeys) {
  make(20);
  EXPECT_GT(loop([&] { store(21, true); }), 5u);
}

TEST_F(CrashTest, UpdateThatMovesKeys) {
  make(20);
  Row to = row(40);
  to.note += std::string(300, '+');  // a memo that needs new blocks
  loop([&] { move(row(7).code, to); });
}

TEST_F(CrashTest, DeleteAndRecall) {
  make(20);
  loop([&] { set_deleted(row(5).code, true); });
  set_deleted(row(5).code, true);
  loop([&] { set_deleted(row(5).code, false); });
}

TEST_F(CrashTest, TagCreation) {
  make(30);
  loop([&] {
    xbase::WorkArea& a = eng.open(path, "J", false);
    if (!a.has_tag("HEAD")) a.create_tag("HEAD", "LEFT(LONG,60)+CODE");
    a.flush();
    eng.close_all();
  });
}

// The shape of tag LONG: its height and page count.
std::pair<int, std::size_t> long_tag_shape(const std::string& path) {
  xbase::WorkArea& a = xbase::engine().open(path, "S", true);
  auto& ix = *xbase::inspect::cdx_index(a);
  const xbase::cdx::Tag& t = ix.tag(ix.tag_index("LONG"));
  std::vector<std::uint32_t> used;
  std::vector<xbase::cdx::Entry> leaves;
  EXPECT_EQ(xbase::cdx::walk_tree(ix.file(), t.root, t.key_length, t.pad(), t.name, used, leaves), "");
  int height = 1;
  for (xbase::cdx::Node n = ix.file().node(t.root, t.key_length, t.pad(), t.name); !n.leaf; ++height)
    n = ix.file().node(n.entries.front().child, t.key_length, t.pad(), t.name);
  xbase::engine().close_all();
  return {height, used.size()};
}

// An append whose key splits a leaf; a leaf and its parent; and every level
// up to a new root.
TEST_F(CrashTest, PageSplitAtEachLevel) {
  // Which appends split what, from a run without crashes.
  make(0);
  int leaf_only = 0, leaf_and_parent = 0, to_new_root = 0;
  auto shape = long_tag_shape(path);
  for (int i = 1; i <= 400 && !(leaf_only && leaf_and_parent && to_new_root); ++i) {
    store(i, true);
    const auto next = long_tag_shape(path);
    if (next.first == shape.first && next.second == shape.second + 1 && shape.first >= 2 && !leaf_only) leaf_only = i;
    if (next.first == shape.first && next.second == shape.second + 2 && !leaf_and_parent) leaf_and_parent = i;
    if (next.first == shape.first + 1 && shape.first >= 3 && !to_new_root) to_new_root = i;
    shape = next;
  }
  ASSERT_TRUE(leaf_only && leaf_and_parent && to_new_root) << leaf_only << " " << leaf_and_parent << " " << to_new_root;
  for (int i : {leaf_only, leaf_and_parent, to_new_root}) {
    SCOPED_TRACE("append of record " + std::to_string(i));
    testsupport::TempDir again;
    make(i - 1);
    loop([&] { store(i, false); });
    if (HasFailure()) return;
  }
}

}  // namespace

namespace {

// Killed or powered off anywhere in the first tag of a table, the table is
// left with no index file or with the whole one: the next open never finds a
// damaged index, and the tag can be made again.
TEST_F(CrashTest, InterruptedFirstTagLeavesNoIndexOrAWholeOne) {
  eng.create_table(path, {{"CODE", 'C', 8, 0}, {"LONG", 'C', 100, 0}});
  {
    xbase::WorkArea& a = eng.open(path, "M", true);
    for (int i = 1; i <= 400; ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("CODE", Value(row(i).code));
      a.put("LONG", Value(row(i).long_text));
    }
    eng.close_all();
  }
  auto make_tag = [&] {
    xbase::WorkArea& a = eng.open(path, "T", false);
    a.create_tag("LONG", "LONG");
    eng.close_all();
  };
  testsupport::FolderSnapshot start(tmp.path());
  testsupport::CrashFileSystem counter;
  {
    platform::ScopedFileSystem use(counter);
    make_tag();
  }
  const std::string whole = testsupport::read_file(tmp / "t.cdx");
  for (const bool power_cut : {false, true}) {
    for (std::uint64_t n = 1; n <= counter.writes(); ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + (power_cut ? ", power cut" : ", kill"));
      start.restore();
      testsupport::CrashFileSystem fs({.crash_at = n, .lose_unsynced = power_cut, .seed = n});
      {
        platform::ScopedFileSystem use(fs);
        try {
          make_tag();
        } catch (const std::exception&) {
        }
        eng.discard_all_pending();
        try {
          eng.close_all();
        } catch (const std::exception&) {
        }
      }
      xbase::WorkArea& a = eng.open(path, "C", false);
      if (!a.has_tag("LONG")) {
        EXPECT_FALSE(std::filesystem::exists(tmp / "t.cdx"));
        eng.close_all();
        make_tag();
      } else {
        eng.close_all();
      }
      EXPECT_EQ(testsupport::read_file(tmp / "t.cdx"), whole);
      EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
    }
  }
}

}  // namespace

namespace {

// A power cut in the middle of many appends to an exclusive table (written
// to the file together) keeps some pages of their write and loses others,
// the file's new size perhaps kept: records cut anywhere, zeros where bytes
// never arrived. Recovery leaves no record holding such bytes: at the end
// they are cut, inside they become deleted blank records; every other record
// is as written. The table holds numbers, dates and logicals only, whose
// bytes a written record never leaves zero.
TEST_F(CrashTest, PowerCutTearingAnAppendLeavesOnlyWholeRecords) {
  eng.create_table(path, {{"CODE", 'N', 10, 0}, {"QTY", 'N', 12, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}});
  auto append = [&](int from, int to) {
    xbase::WorkArea& a = eng.open(path, "A", true);
    for (int i = from; i <= to; ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("CODE", Value(1000 + i));
      a.put("QTY", Value(i * 1.25));
      a.put("DAY", Value(xbase::Date::from_ymd(2025, 1 + i % 12, 1 + i % 28)));
      a.put("OK", Value(i % 3 == 0));
    }
    eng.close_all();
  };
  append(1, 20);
  testsupport::FolderSnapshot start(tmp.path());
  const std::string whole = [&] {
    append(21, 200);
    return testsupport::describe_table(path);
  }();
  std::uint64_t writes = 0;
  {
    start.restore();
    testsupport::CrashFileSystem counter;
    platform::ScopedFileSystem use(counter);
    append(21, 200);
    writes = counter.writes();
  }
  // Line k: record k as describe_table shows it.
  auto lines_of = [](const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
      lines.push_back(text.substr(at, next - at));
    return lines;
  };
  const std::vector<std::string> want = lines_of(whole);
  int mended_inside = 0;
  for (std::uint64_t n = 1; n <= writes; ++n) {
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE("power cut at write " + std::to_string(n) + ", seed " + std::to_string(seed));
      start.restore();
      testsupport::CrashFileSystem fs({.crash_at = n, .lose_unsynced = true, .seed = seed, .page_size = 512});
      {
        platform::ScopedFileSystem use(fs);
        EXPECT_ANY_THROW(append(21, 200));
        testsupport::drop_engine_state();
      }
      mended_inside += xbase::recover_table(path).blanked_records > 0;
      const std::vector<std::string> lines = lines_of(testsupport::describe_table(path));
      ASSERT_GE(lines.size(), 21u);
      for (std::size_t k = 1; k < lines.size(); ++k) {
        const bool blank = lines[k] == std::to_string(k) + " *|0.000000|0.000000|        |F";
        EXPECT_TRUE(lines[k] == want[k] || (k > 20 && k + 1 < lines.size() && blank)) << lines[k];
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(mended_inside, 0) << "no power cut lost bytes inside the table";
}

}  // namespace

namespace {

// Recovery cut short by a power cut at any of its own writes is finished by
// the next one; a power cut right after it returns keeps all it mended (the
// journal no longer names the table then, so nothing would mend it again).
TEST_F(CrashTest, PowerCutDuringOrRightAfterRecoveryKeepsTheMend) {
  make(20);
  {
    // Record 5 never arrived, and a record at the end only its flag.
    std::string dbf = testsupport::read_file(path);
    auto u16 = [&](std::size_t at) { return static_cast<std::uint8_t>(dbf[at]) | static_cast<std::uint8_t>(dbf[at + 1]) << 8; };
    const std::size_t hl = u16(8), rl = u16(10);
    dbf.replace(hl + 4 * rl, rl, rl, '\0');
    dbf.resize(hl + 20 * rl);
    dbf += " " + std::string(rl - 1, '\0');
    dbf[4] = 21;
    testsupport::write_file(path, dbf);
  }
  testsupport::FolderSnapshot start(tmp.path());
  testsupport::CrashFileSystem counter;
  {
    platform::ScopedFileSystem use(counter);
    ASSERT_TRUE(xbase::recover_table(path).changed());
  }
  const std::uint64_t writes = counter.writes();
  const std::string want = testsupport::describe_table(path);
  ASSERT_EQ(testsupport::check_cdx_integrity(path), "");
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    for (std::uint64_t n = 1; n <= writes + 1; ++n) {
      SCOPED_TRACE("power cut at write " + std::to_string(n) + " of " + std::to_string(writes) + ", seed " +
                   std::to_string(seed));
      start.restore();
      testsupport::CrashFileSystem fs({.crash_at = n, .lose_unsynced = true, .seed = seed});
      {
        platform::ScopedFileSystem use(fs);
        try {
          xbase::recover_table(path);
          platform::File::create(tmp / "next");  // the run goes on and writes: the cut comes here
        } catch (const std::exception&) {
        }
        testsupport::drop_engine_state();
      }
      ASSERT_TRUE(fs.crashed());
      if (n <= writes) xbase::recover_table(path);
      try {
        EXPECT_EQ(testsupport::describe_table(path), want);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
      if (HasFailure()) return;
    }
  }
}

}  // namespace
