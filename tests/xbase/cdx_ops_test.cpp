// The fixture operation scripts replayed with our engine: every tag of the
// resulting index, read back by our reader, holds exactly the keys of the
// reference's result, and the trees pass the integrity check.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/cdx_integrity.h"
#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"

namespace {

using testsupport::Json;

void replay(const std::string& dir, const std::vector<Json>& script) {
  xbase::Engine& eng = xbase::engine();
  xbase::WorkArea* a = nullptr;
  auto set_fields = [&](const Json& fields) {
    for (const Json& pair : fields.array()) {
      int i = a->field_index(pair[0].str());
      a->put(static_cast<std::size_t>(i),
             testsupport::canonical_value(pair[1], a->field(static_cast<std::size_t>(i)).type));
    }
  };
  for (const Json& op : script) {
    const std::string& name = op["op"].str();
    if (name == "open") a = &eng.open(dir + "/" + op["table"].str() + ".dbf", "T", false);
    else if (name == "order") a->set_order(op["tag"].str());
    else if (name == "goto") a->go_to(static_cast<std::uint32_t>(op["recno"].number()));
    else if (name == "top") a->go_top();
    else if (name == "skip") a->skip(static_cast<long>(op["n"].number()));
    else if (name == "seek")
      a->seek(op["key"].is_number() ? xbase::Value(op["key"].number()) : xbase::Value(op["key"].str()),
              op.has("soft") && op["soft"].boolean());
    else if (name == "append") {
      a->append_blank();
      if (op.has("fields")) set_fields(op["fields"]);
    } else if (name == "replace") {
      a->lock_record();
      set_fields(op["fields"]);
    } else if (name == "delete") {
      a->lock_record();
      a->delete_record();
    } else if (name == "recall") {
      a->lock_record();
      a->recall();
    } else if (name == "commit") a->commit();
    else if (name == "unlock") a->unlock_all();
    else if (name == "close") eng.close("T");
  }
  eng.close_all();
}

class CdxOps : public ::testing::TestWithParam<std::string> {};

TEST_P(CdxOps, TagsEqualTheReferenceResult) {
  const std::string ops = "ops/" + GetParam();
  std::string table;
  for (const auto& e : std::filesystem::directory_iterator(testsupport::fixture(ops + "/before"))) {
    const std::string f = e.path().filename().string();
    if (f.size() > 4 && f.substr(f.size() - 4) == ".cdx") table = f.substr(0, f.size() - 4);
  }
  ASSERT_FALSE(table.empty());
  testsupport::TempDir tmp;
  testsupport::copy_fixture_table(ops + "/before", table, tmp.path());
  replay(tmp.path(), testsupport::read_jsonl_file(testsupport::fixture(ops + "/script.jsonl")));
  EXPECT_EQ(testsupport::check_cdx_integrity(tmp / (table + ".dbf")), "");

  const Json after = testsupport::read_json_file(testsupport::fixture(ops + "/after/" + table + ".manifest.json"));
  xbase::WorkArea& area = xbase::engine().open(tmp / (table + ".dbf"), "R", true);
  xbase::cdx::Index& ix = *xbase::inspect::cdx_index(area);
  const auto& tags = after["index"]["tags"].array();
  ASSERT_EQ(static_cast<std::size_t>(ix.tag_count()), tags.size());
  for (std::size_t t = 0; t < tags.size(); ++t) {
    SCOPED_TRACE(tags[t]["name"].str());
    std::vector<xbase::cdx::Entry> got = ix.entries(static_cast<int>(t));
    const auto& keys = tags[t]["keys"].array();
    ASSERT_EQ(got.size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      ASSERT_EQ(got[k].recno, static_cast<std::uint32_t>(keys[k][1].number())) << "entry " << k;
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
