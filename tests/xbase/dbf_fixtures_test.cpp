// Every fixture table reads exactly as its manifest says: structure, values,
// deleted flags, memo texts and record bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using testsupport::Json;

// One test is generated for each table that has a manifest in the two fixture directories.
// all_tables collects the directory and name pairs, and each test copies its table to a temporary
// directory, opens the copy and reports how it differs from the manifest. Index opening is
// switched off around each test.
struct FixtureTable {
  std::string dir, name;
};

std::vector<FixtureTable> all_tables() {
  std::vector<FixtureTable> out;
  for (const char* dir : {"engine", "system"}) {
    for (const auto& e : std::filesystem::directory_iterator(testsupport::fixture(dir))) {
      const std::string file = e.path().filename().string();
      const std::string suffix = ".manifest.json";
      // The size check also keeps the subtraction from wrapping on short names.
      if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      // "big.manifest.json" has 17 characters, the suffix 14, which leaves "big".
      std::string table = file.substr(0, file.size() - suffix.size());
      // Only the variable's presence counts, not its value.
      if (table == "big" && std::getenv("SKIP_BIG_FIXTURES")) continue;
      out.push_back({dir, table});
    }
  }
  return out;
}

class FixtureRead : public ::testing::TestWithParam<FixtureTable> {
 protected:
  void SetUp() override { xbase::engine().set_open_indexes(false); }
  void TearDown() override {
    xbase::engine().close_all();
    // The engine is shared by the whole process, so the setting must be put back for later tests.
    xbase::engine().set_open_indexes(true);
  }
};

TEST_P(FixtureRead, MatchesManifest) {
  const FixtureTable& ft = GetParam();
  testsupport::TempDir tmp;
  const std::string path = testsupport::copy_fixture_table(ft.dir, ft.name, tmp.path(), false);
  const Json m = testsupport::read_json_file(testsupport::fixture(ft.dir + "/" + ft.name + ".manifest.json"));
  xbase::WorkArea& area = xbase::engine().open(path, "T", true);
  const auto diffs = testsupport::compare_with_manifest(area, m);
  // ADD_FAILURE does not stop the test, so one run lists all differences.
  for (const auto& d : diffs) ADD_FAILURE() << ft.name << ": " << d;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRead, ::testing::ValuesIn(all_tables()),
                         [](const ::testing::TestParamInfo<FixtureTable>& info) {
                           std::string n = info.param.dir + "_" + info.param.name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           // GoogleTest takes only letters, digits and underscores here; the
                           // directory prefix keeps equal table names apart.
                           return n;
                         });

}  // namespace
