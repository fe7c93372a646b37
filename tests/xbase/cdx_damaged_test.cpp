// A table whose index file is damaged: opening it and walking or seeking every
// tag gives a clear error naming the index file and the tag, never a crash or
// an endless walk, and neither the table nor the index file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "xbase/byte_order.h"
#include "xbase/cdx_format.h"
#include "xbase/cdx_index.h"
#include "xbase/dbf_format.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"

namespace {

using xbase::Value;

constexpr int kRecords = 400;

// Where the pages of the good file lie.
struct Layout {
  std::uint32_t num_header = 0;  // tag NUM (key "Str(N,6)")
  std::uint32_t num_root = 0;
  std::uint32_t leaf1 = 0, leaf2 = 0, leaf3 = 0;  // NUM's first leaves, left to right
  std::uint32_t name_header = 0;
  std::uint32_t in_leaf2 = 0;  // a record whose NUM key lies in leaf2
};

// The bytes of a file held in a string, for the format headers' byte accessors.
std::uint8_t* bytes_at(std::string& bytes, std::size_t offset) {
  return reinterpret_cast<std::uint8_t*>(&bytes[offset]);
}

namespace cdx = xbase::cdx;
namespace dbf = xbase::dbf;
constexpr int kNumKeyLength = 6;  // "Str(N,6)"

struct Damage {
  const char* name;
  std::function<void(std::string& cdx, const Layout& l)> apply;
  const char* tag;      // the tag the error names
  const char* message;  // part of the error text
};

const Damage kDamages[] = {
    {"tag_root_beyond_the_file",
     [](std::string& c, const Layout& l) { cdx::put32(bytes_at(c, l.num_header + cdx::kHdrRoot), 0x7FFFF000); }, "NUM",
     "outside the file"},
    {"tag_root_not_on_a_page",
     [](std::string& c, const Layout& l) { cdx::put32(bytes_at(c, l.num_header + cdx::kHdrRoot), l.num_root + 7); },
     "NUM", "outside the file"},
    {"key_length_zero",
     [](std::string& c, const Layout& l) { cdx::put16(bytes_at(c, l.num_header + cdx::kHdrKeyLength), 0); }, "NUM",
     "impossible key length"},
    {"key_length_too_long",
     [](std::string& c, const Layout& l) {
       cdx::put16(bytes_at(c, l.name_header + cdx::kHdrKeyLength), cdx::kMaxKeyLength + 1);
     },
     "NAME", "impossible key length"},
    {"root_key_count_beyond_the_page",
     [](std::string& c, const Layout& l) { cdx::put16(bytes_at(c, l.num_root + cdx::kPgCount), 200); }, "NUM",
     "too many keys"},
    {"leaf_key_count_beyond_the_page",
     [](std::string& c, const Layout& l) { cdx::put16(bytes_at(c, l.leaf2 + cdx::kPgCount), 400); }, "NUM",
     "does not fit the page"},
    {"leaf_entry_layout", [](std::string& c, const Layout& l) { c[l.leaf2 + cdx::kLfReqBytes] = 0; }, "NUM",
     "impossible entry layout"},
    {"child_beyond_the_file",
     [](std::string& c, const Layout& l) {
       cdx::put32be(bytes_at(c, l.num_root + cdx::kIntEntries + kNumKeyLength + 4), 0x7FFFFE00);
     },
     "NUM", "outside the file"},
    {"sibling_loop_forward",
     [](std::string& c, const Layout& l) { cdx::put32(bytes_at(c, l.leaf2 + cdx::kPgRight), l.leaf1); }, "NUM",
     "sibling links"},
    {"sibling_loop_backward",
     [](std::string& c, const Layout& l) { cdx::put32(bytes_at(c, l.leaf1 + cdx::kPgLeft), l.leaf3); }, "NUM",
     "sibling links"},
    {"sibling_points_to_itself",
     [](std::string& c, const Layout& l) { cdx::put32(bytes_at(c, l.leaf1 + cdx::kPgRight), l.leaf1); }, "NUM",
     "sibling links"},
    {"sibling_beyond_the_file",
     [](std::string& c, const Layout& l) { cdx::put32(bytes_at(c, l.leaf1 + cdx::kPgRight), 0x7FFFF000); }, "NUM",
     "sibling links"},
    {"truncated_after_the_directory",
     [](std::string& c, const Layout&) { c.resize(cdx::kHeaderSize + cdx::kPageSize); }, "NUM", "outside the file"},
    {"truncated_inside_the_tree", [](std::string& c, const Layout& l) { c.resize(l.leaf3); }, "NUM",
     "outside the file"},
    {"truncated_to_its_header", [](std::string& c, const Layout&) { c.resize(cdx::kHeaderSize); }, "", "too short"},
};

class DamagedIndex : public ::testing::TestWithParam<Damage> {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

// A table with tags NUM ("Str(N,6)", a tree of at least two levels) and
// NAME; the keys come in an order unlike record order.
Layout make_good(const std::string& path) {
  xbase::Engine& eng = xbase::engine();
  eng.create_table(path, {{"N", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
  xbase::WorkArea& a = eng.open(path, "G", true);
  for (int i = 1; i <= kRecords; ++i) {
    a.append_blank();
    const int n = (i * 173) % 1000;
    a.put("N", Value(n));
    a.put("NAME", Value("name " + std::to_string(n * 7 % 1000)));
  }
  a.create_tag("NUM", "Str(N,6)");
  a.create_tag("NAME", "NAME");
  xbase::cdx::Index& ix = *xbase::inspect::cdx_index(a);
  Layout at;
  const int num = ix.tag_index("NUM");
  at.num_header = ix.tag(num).header;
  at.num_root = ix.tag(num).root;
  at.name_header = ix.tag(ix.tag_index("NAME")).header;
  xbase::cdx::Node root = ix.file().node(at.num_root, kNumKeyLength, ' ', "NUM");
  EXPECT_FALSE(root.leaf) << "the NUM tree needs more than one level";
  xbase::cdx::Node n = root;
  while (!n.leaf) n = ix.file().node(n.entries.front().child, kNumKeyLength, ' ', "NUM");
  at.leaf1 = n.offset;
  at.leaf2 = n.right;
  at.in_leaf2 = ix.file().node(at.leaf2, kNumKeyLength, ' ', "NUM").entries.front().recno;
  at.leaf3 = ix.file().node(at.leaf2, kNumKeyLength, ' ', "NUM").right;
  EXPECT_NE(at.leaf3, xbase::cdx::kNone) << "the NUM tree needs three leaves";
  eng.close("G");
  return at;
}

// Opens the table and walks and seeks every tag both ways; raises what the
// engine raises. A walk that does not end is a failure of its own.
void use_every_tag(const std::string& path) {
  xbase::WorkArea& a = xbase::engine().open(path, "D", false);
  for (const std::string& tag : a.tag_names()) {
    a.set_order(tag);
    int steps = 0;
    for (a.go_top(); !a.eof(); a.skip()) ASSERT_LE(++steps, kRecords) << "forward walk of " << tag << " does not end";
    steps = 0;
    for (a.go_bottom(); !a.bof(); a.skip(-1))
      ASSERT_LE(++steps, kRecords) << "backward walk of " << tag << " does not end";
    for (int n = 0; n < 1000; n += 37) a.seek(tag == "NUM" ? Value(n) : Value("name " + std::to_string(n)));
  }
}

// A sound table and its index in a temporary folder, with their bytes as
// made; a test damages the bytes, saves them and checks they stay so.
struct Scene {
  testsupport::TempDir tmp;
  const std::string path = tmp / "d.dbf";
  const std::string cdx_path = tmp / "d.cdx";
  const Layout at = make_good(path);
  std::string cdx = testsupport::read_file(cdx_path);
  std::string dbf = testsupport::read_file(path);

  // Where record `recno` starts in the table file.
  std::size_t record_offset(std::uint32_t recno) {
    return xbase::get16(bytes_at(dbf, dbf::kHeaderLengthOff)) +
           std::size_t{recno - 1} * xbase::get16(bytes_at(dbf, dbf::kRecordLengthOff));
  }
  void save() const {
    testsupport::write_file(cdx_path, cdx);
    testsupport::write_file(path, dbf);
  }
  // Neither file changed since save().
  void expect_unchanged() const {
    EXPECT_EQ(testsupport::read_file(cdx_path), cdx);
    EXPECT_EQ(testsupport::read_file(path), dbf);
  }
};

// The records of a walk of tag NUM from the top and of one from the bottom
// (the latter reversed), each cut off past kRecords steps.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> walk_num_both_ways(const std::string& path) {
  xbase::WorkArea& a = xbase::engine().open(path, "S", true);
  a.set_order("NUM");
  std::vector<std::uint32_t> forward, backward;
  for (a.go_top(); !a.eof() && forward.size() <= kRecords; a.skip()) forward.push_back(a.recno());
  for (a.go_bottom(); !a.bof() && backward.size() <= kRecords; a.skip(-1)) backward.push_back(a.recno());
  xbase::engine().close_all();
  std::reverse(backward.begin(), backward.end());
  return {forward, backward};
}

TEST_P(DamagedIndex, IsReportedWithFileAndTagAndLeftUntouched) {
  const Damage& dmg = GetParam();
  Scene s;
  dmg.apply(s.cdx, s.at);
  s.save();
  try {
    use_every_tag(s.path);
    if (!::testing::Test::HasFailure()) ADD_FAILURE() << "the damage went unnoticed";
  } catch (const xbase::Error& e) {
    const std::string what = e.what();
    EXPECT_EQ(e.kind(), xbase::ErrorKind::Damaged) << what;
    EXPECT_NE(what.find("d.cdx"), std::string::npos) << what;
    EXPECT_NE(what.find(dmg.message), std::string::npos) << what;
    if (*dmg.tag) {
      EXPECT_NE(what.find(std::string("tag ") + dmg.tag + ":"), std::string::npos) << what;
    }
  }
  xbase::engine().close_all();
  s.expect_unchanged();
}

// A change whose keys run into the damage is refused before anything is
// written: neither the record nor any index page changes.
TEST(DamagedIndexWrite, RefusesTheChangeAndWritesNothing) {
  Scene s;
  cdx::put16(bytes_at(s.cdx, s.at.leaf2 + cdx::kPgCount), 400);
  s.save();
  xbase::Engine& eng = xbase::engine();
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    xbase::WorkArea& a = eng.open(s.path, "W", exclusive);
    a.go_to(s.at.in_leaf2);
    ASSERT_TRUE(a.lock_record());
    a.put("N", Value(5));
    a.put("NAME", Value("changed"));
    try {
      a.commit();
      ADD_FAILURE() << "a change through a damaged page was accepted";
    } catch (const xbase::Error& e) {
      EXPECT_EQ(e.kind(), xbase::ErrorKind::Damaged) << e.what();
      EXPECT_NE(std::string(e.what()).find("tag NUM:"), std::string::npos) << e.what();
    }
    eng.discard_all_pending();
    eng.close_all();
    s.expect_unchanged();
  }
}

// A table changed behind its index's back (a record's key field rewritten
// without the index): walks still visit every entry once, in the tree's
// order, and end.
TEST(StaleIndex, WalksEndAndVisitEveryEntryOnce) {
  Scene s;
  s.dbf.replace(s.record_offset(s.at.in_leaf2) + 1, kNumKeyLength, "     0");  // N of that record
  s.save();
  const auto [forward, backward] = walk_num_both_ways(s.path);
  EXPECT_EQ(forward.size(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(backward, forward);
  EXPECT_NE(std::find(forward.begin(), forward.end(), s.at.in_leaf2), forward.end());
}

// An index holding entries of records the table no longer has (the table cut
// short behind its back): walks pass over those entries both ways.
TEST(StaleIndex, EntriesOfMissingRecordsArePassedOver) {
  Scene s;
  const unsigned kept = 300;
  s.dbf.resize(s.record_offset(kept + 1));
  s.dbf += static_cast<char>(dbf::kEofMark);
  xbase::put32(bytes_at(s.dbf, dbf::kCountOff), kept);
  s.save();
  const auto [forward, backward] = walk_num_both_ways(s.path);
  EXPECT_EQ(forward.size(), kept);
  EXPECT_TRUE(std::all_of(forward.begin(), forward.end(), [&](std::uint32_t r) { return r <= kept; }));
  EXPECT_EQ(backward, forward);
}

// A tag name kept in lower case in the tag directory (as some programs write
// it) is found without regard to case, like any other.
TEST(OddIndex, TagNameStoredInLowerCaseIsFound) {
  Scene s;
  // The directory leaf keeps "NUM" after "NAME" as the fragment "UM".
  const std::size_t pos = s.cdx.find("UM", cdx::kHeaderSize);
  ASSERT_LT(pos, std::size_t{cdx::kHeaderSize + cdx::kPageSize});
  s.cdx.replace(pos, 2, "um");
  s.save();
  xbase::WorkArea& a = xbase::engine().open(s.path, "L", true);
  EXPECT_TRUE(a.has_tag("NUM"));
  a.set_order("num");
  EXPECT_TRUE(a.seek(Value(173)));
  EXPECT_EQ(a.recno(), 1u);
  xbase::engine().close_all();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedIndex, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
