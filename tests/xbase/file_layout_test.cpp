// Tables this engine creates carry the same header bytes as the reference's
// tables of the same structure; the end-of-file mark is written by exclusive
// closes only.
#include <gtest/gtest.h>

#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/byte_order.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The fixture's structure created anew (with the fixture's tags when
// `with_tags`), closed, and compared with the fixture's header: every byte but
// the date of the last write (1-3) and the record count (4-7).
struct LayoutCase {
  const char* fixture;
  bool with_tags;
};

class CreatedLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CreatedLayout, HeaderMatchesTheReference) {
  const LayoutCase c = GetParam();
  testsupport::TempDir tmp;
  xbase::Engine& eng = xbase::engine();
  const std::string ref_path = testsupport::fixture(std::string("engine/") + c.fixture + ".dbf");
  std::vector<xbase::FieldDef> defs;
  std::vector<std::pair<std::string, std::string>> tags;
  {
    xbase::WorkArea& ref = eng.open(ref_path, "REF", true);
    for (std::size_t i = 0; i < ref.field_count(); ++i) defs.push_back(ref.field(i));
    for (const std::string& t : ref.tag_names()) tags.emplace_back(t, ref.tag_key_expression(t));
    eng.close("REF");
  }
  const std::string made = tmp / "made.dbf";
  eng.create_table(made, defs);
  if (c.with_tags) {
    xbase::WorkArea& a = eng.open(made, "MADE", true);
    for (const auto& [name, key] : tags) a.create_tag(name, key);
    eng.close("MADE");
  }
  const std::string ref = testsupport::read_file(ref_path);
  const std::string ours = testsupport::read_file(made);
  const std::uint32_t hl = xbase::get16(bytes(ref) + 8);
  ASSERT_EQ(xbase::get16(bytes(ours) + 8), hl);
  ASSERT_EQ(ours.size(), hl + 1u);  // an empty table: header and the end mark
  EXPECT_EQ(ours.back(), '\x1a');
  for (std::uint32_t k = 0; k < hl; ++k) {
    if (k >= 1 && k <= 7) continue;
    if (k == 28 && !c.with_tags) continue;  // the structural-index flag
    EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(ours[k])), static_cast<int>(static_cast<std::uint8_t>(ref[k])))
        << c.fixture << " header byte " << k;
  }
  // A new memo file is the reference's empty memo file.
  if (ref[0] == '\xf5') {
    EXPECT_EQ(testsupport::read_file(tmp / "made.fpt"),
              testsupport::read_file(testsupport::fixture("engine/empty.fpt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CreatedLayout,
                         ::testing::Values(LayoutCase{"empty", true}, LayoutCase{"tags", false},
                                           LayoutCase{"nocdx", false}, LayoutCase{"types", false},
                                           LayoutCase{"big", false}),
                         [](const auto& info) { return std::string(info.param.fixture); });

// Exclusive writes end the file with one 0x1A just after the last record;
// shared writes leave the file ending on the last record.
TEST(EndOfFileMark, ExclusiveClosesWriteItSharedOnesDoNot) {
  testsupport::TempDir tmp;
  xbase::Engine& eng = xbase::engine();
  const std::string path = tmp / "m.dbf";
  eng.create_table(path, {{"N", 'N', 4, 0}, {"OBS", 'M', 10, 0}});
  const std::uint64_t hl = 32 + 2 * 32 + 2, rl = 15;
  struct Step {
    bool exclusive;
    int appends;
    std::uint64_t size;  // after close
  };
  const Step steps[] = {
      {false, 2, hl + 2 * rl},      // the creation's mark is overwritten
      {true, 1, hl + 3 * rl + 1},   // exclusive close writes it again
      {true, 0, hl + 3 * rl + 1},   // nothing appended: left as it is
      {false, 0, hl + 3 * rl + 1},  // a shared open changes nothing
      {false, 1, hl + 4 * rl},
      {true, 0, hl + 4 * rl},       // no append, no header write, no mark
  };
  int n = 0;
  for (const Step& s : steps) {
    xbase::WorkArea& a = eng.open(path, "A", s.exclusive);
    for (int i = 0; i < s.appends; ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("N", Value(++n));
      a.put("OBS", Value("memo " + std::to_string(n)));
      a.commit();
    }
    eng.close("A");
    const std::string file = testsupport::read_file(path);
    EXPECT_EQ(file.size(), s.size) << "after step " << (&s - steps);
    EXPECT_EQ(xbase::get32(bytes(file) + 4), static_cast<std::uint32_t>(n));
  }
  xbase::WorkArea& a = eng.open(path, "A", false);
  ASSERT_EQ(a.rec_count(), 4u);
  for (std::uint32_t r = 1; r <= 4; ++r) {
    a.go_to(r);
    EXPECT_EQ(a.get("OBS").text(), "memo " + std::to_string(r));
  }
  eng.close_all();
}

}  // namespace
