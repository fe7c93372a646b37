// The operation scripts of the fixtures, replayed on copies of their starting
// tables, leave tables whose content and bytes equal the reference's result.
#include <gtest/gtest.h>

#include "support/manifest.h"
#include "support/ops_script.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"
#include "xbase/record.h"

namespace {

using testsupport::Json;

// Table file bytes equal, apart from the last-update date and memo pointers.
void expect_same_table_bytes(const std::string& got_path, const std::string& want_path, const xbase::RecordLayout& lay,
                             std::uint32_t header_length) {
  const std::string got = testsupport::read_file(got_path);
  const std::string want = testsupport::read_file(want_path);
  // Ends only this helper, not the calling test; equal sizes keep want[k] in range in the loop
  // below.
  ASSERT_EQ(got.size(), want.size()) << got_path;
  std::vector<bool> skip(got.size(), false);
  // Header bytes 1 to 3 hold the date, which depends on the day the replay runs.
  for (std::size_t k = 1; k <= 3; ++k) skip[k] = true;
  // Offsets count from the record's start, deletion flag included. With a header of 296 bytes and
  // records of 20, a 10-byte memo field at offset 7 masks bytes 323 to 332 for record 2. Header,
  // flags and whatever follows the last whole record stay compared.
  for (std::size_t pos = header_length; pos + lay.record_length <= got.size(); pos += lay.record_length)
    for (std::size_t i = 0; i < lay.fields.size(); ++i)
      if (xbase::is_memo_type(lay.fields[i].type))
        for (int k = 0; k < lay.fields[i].length; ++k) skip[pos + lay.offsets[i] + k] = true;
  int shown = 0;
  // Stops after ten differences, so a shifted record does not flood the log.
  for (std::size_t k = 0; k < got.size() && shown < 10; ++k)
    if (!skip[k] && got[k] != want[k]) {
      ADD_FAILURE() << "byte " << k << " differs: " << int(static_cast<unsigned char>(got[k])) << " != "
                    << int(static_cast<unsigned char>(want[k]));
      ++shown;
    }
}

class OpsReplay : public ::testing::TestWithParam<std::string> {
 protected:
  // Closes what a failed assertion or an exception left open, so the next script starts with no
  // open areas.
  void TearDown() override { xbase::engine().close_all(); }
};

TEST_P(OpsReplay, GivesTheReferenceResult) {
  const std::string ops = "ops/" + GetParam();
  testsupport::TempDir tmp;
  const std::string table = testsupport::ops_table(ops, ".dbf");
  ASSERT_FALSE(table.empty());
  testsupport::copy_fixture_table(ops + "/before", table, tmp.path());
  testsupport::replay_ops_script(ops, tmp.path());

  const Json after = testsupport::read_json_file(testsupport::fixture(ops + "/after/" + table + ".manifest.json"));
  xbase::WorkArea& area = xbase::engine().open(tmp / (table + ".dbf"), "R", true);
  testsupport::CompareOptions opt;
  // Memo block numbers may differ from the reference here too, as in the byte comparison.
  opt.memo_pointers = false;
  for (const auto& d : testsupport::compare_with_manifest(area, after, opt)) ADD_FAILURE() << d;
  // Held by value, because it is used after the area is closed.
  const xbase::RecordLayout lay = xbase::inspect::layout(area);
  // Closed before the raw read: an exclusive open on Windows would keep the file from being read.
  xbase::engine().close("R");
  expect_same_table_bytes(tmp / (table + ".dbf"), testsupport::fixture(ops + "/after/" + table + ".dbf"), lay,
                          static_cast<std::uint32_t>(after["header"]["header_length"].number()));
}

INSTANTIATE_TEST_SUITE_P(Scripts, OpsReplay,
                         ::testing::Values("append", "replace", "delete_recall", "memo", "empty", "prdlj", "vfp",
                                           "split"));

}  // namespace
