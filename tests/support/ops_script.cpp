/*
 * Replays JSON operations on one engine work area, opened under the alias T, and checks the
 * position they leave. The loop in replay converts field values with the open table's field types,
 * so an open must come before any other operation. Failed ASSERT checks in replay return to
 * replay_ops_script, which then still closes the tables.
 */
#include "support/ops_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/json.h"
#include "support/manifest.h"
#include "xbase/engine.h"

namespace testsupport {

namespace {

// The field's declared type picks the conversion, so a name the table lacks throws before anything
// is put.
xbase::Value script_value(xbase::WorkArea& area, const std::string& name, const Json& v) {
  const int i = area.field_index(name);
  if (i < 0) throw std::runtime_error("no field " + name);
  return canonical_value(v, area.field(static_cast<std::size_t>(i)).type);
}

void set_fields(xbase::WorkArea& area, const Json& fields) {
  for (const Json& pair : fields.array()) {
    const std::string& name = pair[0].str();
    area.put(name, script_value(area, name, pair[1]));
  }
}

void replay(const std::string& dir, const std::vector<Json>& script) {
  xbase::Engine& eng = xbase::engine();
  xbase::WorkArea* area = nullptr;
  int line = 0;
  for (const Json& op : script) {
    ++line;
    const std::string& name = op["op"].str();
    // The trace lives until the end of this pass, so a failure below reports its script line,
    // counted from 1.
    SCOPED_TRACE("script line " + std::to_string(line) + " (" + name + ")");
    bool found = false;
    // Stays false except after a seek, so an expected found state is compared for that operation
    // alone.
    bool check_found = false;
    if (name == "open") {
      area = &eng.open(dir + "/" + op["table"].str() + ".dbf", "T", false);
      // Goes straight to the next line, so an expectation on an open is not compared.
      continue;
    }
    ASSERT_NE(area, nullptr) << "no table open";
    if (name == "order") {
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
      // With the pointer null the expectation check is skipped, and any next operation but open
      // fails the assertion above.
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
}

}  // namespace

void replay_ops_script(const std::string& ops, const std::string& dir) {
  replay(dir, read_jsonl_file(fixture(ops + "/script.jsonl")));
  xbase::engine().close_all();
}

// The extension is compared with its leading dot, as in ".dbf". Directory order is unspecified, so
// with several matches any one may be returned; with none the result is empty.
std::string ops_table(const std::string& ops, const std::string& extension) {
  for (const auto& e : std::filesystem::directory_iterator(fixture(ops + "/before"))) {
    if (e.path().extension() == extension) return e.path().stem().string();
  }
  return "";
}

}  // namespace testsupport
