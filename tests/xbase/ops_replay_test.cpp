// The operation scripts of the fixtures, replayed on copies of their starting
// tables, leave tables whose content and bytes equal the reference's result.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"
#include "xbase/record.h"

namespace {

using testsupport::Json;

xbase::Value script_value(xbase::WorkArea& area, const std::string& name, const Json& v) {
  const int i = area.field_index(name);
  if (i < 0) throw std::runtime_error("no field " + name);
  return testsupport::canonical_value(v, area.field(static_cast<std::size_t>(i)).type);
}

void set_fields(xbase::WorkArea& area, const Json& fields) {
  for (const Json& pair : fields.array()) {
    const std::string& name = pair[0].str();
    area.put(name, script_value(area, name, pair[1]));
  }
}

// Replays one script; each expectation that differs becomes a failure.
void replay(const std::string& dir, const std::vector<Json>& script) {
  xbase::Engine& eng = xbase::engine();
  xbase::WorkArea* area = nullptr;
  int line = 0;
  for (const Json& op : script) {
    ++line;
    const std::string& name = op["op"].str();
    SCOPED_TRACE("script line " + std::to_string(line) + " (" + name + ")");
    bool found = false;
    bool check_found = false;
    if (name == "open") {
      area = &eng.open(dir + "/" + op["table"].str() + ".dbf", "T", false);
    } else if (name == "order") {
      area->set_order(op["tag"].str());
    } else if (name == "goto") {
      area->go_to(static_cast<std::uint32_t>(op["recno"].number()));
    } else if (name == "top") {
      area->go_top();
    } else if (name == "skip") {
      area->skip(static_cast<long>(op["n"].number()));
    } else if (name == "seek") {
      const bool soft = op.has("soft") && op["soft"].boolean();
      const Json& key = op["key"];
      xbase::Value v = key.is_number() ? xbase::Value(key.number()) : xbase::Value(key.str());
      found = area->seek(v, soft);
      check_found = true;
    } else if (name == "append") {
      ASSERT_TRUE(area->append_blank());
      if (op.has("fields")) set_fields(*area, op["fields"]);
    } else if (name == "replace") {
      ASSERT_TRUE(area->lock_record());
      set_fields(*area, op["fields"]);
    } else if (name == "delete") {
      ASSERT_TRUE(area->lock_record());
      area->delete_record();
    } else if (name == "recall") {
      ASSERT_TRUE(area->lock_record());
      area->recall();
    } else if (name == "commit") {
      area->commit();
      area->flush();
    } else if (name == "unlock") {
      area->unlock_all();
    } else if (name == "close") {
      eng.close("T");
      area = nullptr;
    } else {
      FAIL() << "unknown operation " << name;
    }
    if (op.has("expect") && area) {
      const Json& e = op["expect"];
      if (e.has("recno")) {
        EXPECT_EQ(area->recno(), static_cast<std::uint32_t>(e["recno"].number()));
      }
      if (e.has("eof")) {
        EXPECT_EQ(area->eof(), e["eof"].boolean());
      }
      if (check_found && e.has("found")) {
        EXPECT_EQ(found, e["found"].boolean());
      }
    }
  }
  if (area) eng.close("T");
}

// Table file bytes equal, apart from the last-update date and memo pointers.
void expect_same_table_bytes(const std::string& got_path, const std::string& want_path, const xbase::RecordLayout& lay,
                             std::uint32_t header_length) {
  const std::string got = testsupport::read_file(got_path);
  const std::string want = testsupport::read_file(want_path);
  ASSERT_EQ(got.size(), want.size()) << got_path;
  std::vector<bool> skip(got.size(), false);
  for (std::size_t k = 1; k <= 3; ++k) skip[k] = true;
  for (std::size_t pos = header_length; pos + lay.record_length <= got.size(); pos += lay.record_length)
    for (std::size_t i = 0; i < lay.fields.size(); ++i)
      if (xbase::is_memo_type(lay.fields[i].type))
        for (int k = 0; k < lay.fields[i].length; ++k) skip[pos + lay.offsets[i] + k] = true;
  int shown = 0;
  for (std::size_t k = 0; k < got.size() && shown < 10; ++k)
    if (!skip[k] && got[k] != want[k]) {
      ADD_FAILURE() << "byte " << k << " differs: " << int(static_cast<unsigned char>(got[k])) << " != "
                    << int(static_cast<unsigned char>(want[k]));
      ++shown;
    }
}

class OpsReplay : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

TEST_P(OpsReplay, GivesTheReferenceResult) {
  const std::string ops = "ops/" + GetParam();
  testsupport::TempDir tmp;
  std::string table;
  for (const auto& e : std::filesystem::directory_iterator(testsupport::fixture(ops + "/before"))) {
    const std::string f = e.path().filename().string();
    if (f.size() > 4 && f.substr(f.size() - 4) == ".dbf") table = f.substr(0, f.size() - 4);
  }
  ASSERT_FALSE(table.empty());
  testsupport::copy_fixture_table(ops + "/before", table, tmp.path());
  replay(tmp.path(), testsupport::read_jsonl_file(testsupport::fixture(ops + "/script.jsonl")));

  const Json after = testsupport::read_json_file(testsupport::fixture(ops + "/after/" + table + ".manifest.json"));
  xbase::WorkArea& area = xbase::engine().open(tmp / (table + ".dbf"), "R", true);
  testsupport::CompareOptions opt;
  opt.memo_pointers = false;
  for (const auto& d : testsupport::compare_with_manifest(area, after, opt)) ADD_FAILURE() << d;
  const xbase::RecordLayout lay = xbase::inspect::layout(area);
  xbase::engine().close("R");
  expect_same_table_bytes(tmp / (table + ".dbf"), testsupport::fixture(ops + "/after/" + table + ".dbf"), lay,
                          static_cast<std::uint32_t>(after["header"]["header_length"].number()));
}

INSTANTIATE_TEST_SUITE_P(Scripts, OpsReplay,
                         ::testing::Values("append", "replace", "delete_recall", "memo", "empty", "prdlj", "vfp",
                                           "split"));

}  // namespace
