// Memos rewritten again and again with lengths at and around block
// boundaries, in tables of every memo layout, alternating exclusive and
// shared opens: each value reads back and no other record's memo changes.
#include <gtest/gtest.h>

#include <map>

#include "support/cdx_integrity.h"
#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

std::string text_of(std::size_t n, char seed) {
  std::string s(n, ' ');
  for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>((seed + k * 7) & 0xFF);
  return s;
}

struct MemoCase {
  const char* fixture;  // "" for a table created here
  const char* field;
  std::size_t block;    // the memo file's block size
};

class MemoRewrite : public ::testing::TestWithParam<MemoCase> {};

TEST_P(MemoRewrite, ValuesAtBlockBoundariesReadBackAndTouchNoOtherMemo) {
  const MemoCase c = GetParam();
  testsupport::TempDir tmp;
  xbase::Engine& eng = xbase::engine();
  std::string path;
  if (*c.fixture) {
    path = testsupport::copy_fixture_table("engine", c.fixture, tmp.path());
  } else {
    path = tmp / "m.dbf";
    eng.create_table(path, {{"CODE", 'N', 4, 0}, {"OBS", 'M', 10, 0}});
    xbase::WorkArea& a = eng.open(path, "A", true);
    for (int r = 1; r <= 4; ++r) {
      ASSERT_TRUE(a.append_blank());
      a.put("CODE", Value(r));
      a.put("OBS", Value(text_of(static_cast<std::size_t>(r) * 30, static_cast<char>(r))));
    }
    a.create_tag("CODE", "STR(CODE,4)");
    eng.close("A");
  }
  // What every record holds before.
  std::map<std::uint32_t, std::string> before;
  {
    xbase::WorkArea& a = eng.open(path, "A", true);
    ASSERT_GE(a.rec_count(), 2u);
    for (std::uint32_t r = 1; r <= a.rec_count(); ++r) {
      a.go_to(r);
      before[r] = a.get(c.field).text();
    }
    eng.close("A");
  }
  const std::size_t b = c.block;
  const std::size_t lengths[] = {b - 8, b - 7, 2 * b - 8, 0, 1, 3 * b + 5, b - 8, 0, 2 * b - 7, 2 * b - 8, 5};
  // Record 1 changes; the last record is deleted and recalled meanwhile.
  const std::uint32_t last = static_cast<std::uint32_t>(before.size());
  int step = 0;
  for (std::size_t n : lengths) {
    const bool exclusive = step % 2 == 0;
    SCOPED_TRACE("step " + std::to_string(step) + " length " + std::to_string(n));
    const std::string want = text_of(n, static_cast<char>('a' + step));
    {
      xbase::WorkArea& a = eng.open(path, "A", exclusive);
      a.go_to(1);
      ASSERT_TRUE(a.lock_record());
      a.put(c.field, Value(want));
      EXPECT_EQ(a.get(c.field).text(), want);  // before it is written
      a.commit();
      a.go_to(last);
      ASSERT_TRUE(a.lock_record());
      if (step % 3 == 0) a.delete_record();
      if (step % 3 == 1) a.recall();
      a.commit();
      eng.close("A");
    }
    xbase::WorkArea& a = eng.open(path, "A", !exclusive);
    a.go_to(1);
    EXPECT_EQ(a.get(c.field).text(), want);
    for (std::uint32_t r = 2; r <= last; ++r) {
      a.go_to(r);
      EXPECT_EQ(a.get(c.field).text(), before[r]) << "record " << r;
    }
    eng.close("A");
    ++step;
  }
  if (std::string(c.fixture) != "memo512") {  // the one without an index
    EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MemoRewrite,
                         ::testing::Values(MemoCase{"", "OBS", 64}, MemoCase{"types", "OBS", 64},
                                           MemoCase{"memo512", "TEXTO", 512}, MemoCase{"vfp", "OBS", 64}),
                         [](const auto& info) {
                           return *info.param.fixture ? std::string(info.param.fixture) : std::string("created");
                         });

// Copies of a table with memos carry the memo texts, not block numbers of
// the source's memo file; a "mem:" table holds memos the same way.
TEST(MemoCopy, CopiesAndMemTablesHoldTheTexts) {
  testsupport::TempDir tmp;
  xbase::Engine& eng = xbase::engine();
  const std::string src = testsupport::copy_fixture_table("engine", "types", tmp.path());
  xbase::WorkArea& a = eng.open(src, "SRC", true);
  std::vector<std::string> texts;
  for (std::uint32_t r = 1; r <= a.rec_count(); ++r) {
    a.go_to(r);
    texts.push_back(a.get("OBS").text());
  }
  for (const std::string& dest : {tmp / "copy.dbf", std::string("mem:copia")}) {
    SCOPED_TRACE(dest);
    eng.copy_to(a, dest, [] { return true; }, {"CODIGO", "OBS"});
    xbase::WorkArea& c = eng.open(dest, "DEST", false);
    ASSERT_EQ(c.rec_count(), texts.size());
    for (std::uint32_t r = 1; r <= c.rec_count(); ++r) {
      c.go_to(r);
      EXPECT_EQ(c.get("OBS").text(), texts[r - 1]) << "record " << r;
    }
    // Rewritten in the copy: the source keeps its text.
    c.go_to(1);
    ASSERT_TRUE(c.lock_record());
    c.put("OBS", Value(std::string(700, 'z')));
    c.commit();
    eng.close("DEST");
    a.go_to(1);
    EXPECT_EQ(a.get("OBS").text(), texts[0]);
  }
  eng.close_all();
}

}  // namespace
