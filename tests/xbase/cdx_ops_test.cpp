// The fixture operation scripts replayed with our engine: every tag of the
// resulting index, read back by our reader, holds exactly the keys of the
// reference's result, and the trees pass the integrity check.
#include <gtest/gtest.h>

#include "support/cdx_integrity.h"
#include "support/manifest.h"
#include "support/ops_script.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"

namespace {

using testsupport::Json;

// One test body runs once for each script name in the list at the end. It copies the table's
// "before" state to a temporary folder, lets the script change it there, checks the files, and
// then reopens the table and compares the index with the "after" manifest. Tags and entries are
// paired by position, so their order is tested along with their content.
class CdxOps : public ::testing::TestWithParam<std::string> {};

TEST_P(CdxOps, TagsEqualTheReferenceResult) {
  const std::string ops = "ops/" + GetParam();
  const std::string table = testsupport::ops_table(ops, ".cdx");
  ASSERT_FALSE(table.empty());
  testsupport::TempDir tmp;
  testsupport::copy_fixture_table(ops + "/before", table, tmp.path());
  testsupport::replay_ops_script(ops, tmp.path());
  EXPECT_EQ(testsupport::check_cdx_integrity(tmp / (table + ".dbf")), "");

  const Json after = testsupport::read_json_file(testsupport::fixture(ops + "/after/" + table + ".manifest.json"));
  xbase::WorkArea& area = xbase::engine().open(tmp / (table + ".dbf"), "R", true);
  xbase::cdx::Index& ix = *xbase::inspect::cdx_index(area);
  const auto& tags = after["index"]["tags"].array();
  // An assertion, not an expectation: the loop uses the manifest's positions as tag numbers, so
  // differing counts must stop the test here.
  ASSERT_EQ(static_cast<std::size_t>(ix.tag_count()), tags.size());
  for (std::size_t t = 0; t < tags.size(); ++t) {
    SCOPED_TRACE(tags[t]["name"].str());
    std::vector<xbase::cdx::Entry> got = ix.entries(static_cast<int>(t));
    const auto& keys = tags[t]["keys"].array();
    ASSERT_EQ(got.size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      ASSERT_EQ(got[k].recno, static_cast<std::uint32_t>(keys[k][1].number())) << "entry " << k;
      // Text keys are compared as stored bytes, and numeric keys are decoded to a double first.
      // For other types the record numbers, in key order, are what is compared.
      if (ix.tag(static_cast<int>(t)).type == 'C') {
        ASSERT_EQ(got[k].key, keys[k][0].str()) << "entry " << k;
      } else if (ix.tag(static_cast<int>(t)).type == 'N') {
        ASSERT_EQ(xbase::cdx::decode_double(got[k].key), keys[k][0].number()) << "entry " << k;
      }
    }
  }
  xbase::engine().close_all();
}

INSTANTIATE_TEST_SUITE_P(Scripts, CdxOps,
                         ::testing::Values("append", "replace", "delete_recall", "memo", "empty", "prdlj", "vfp",
                                           "split"));

}  // namespace
