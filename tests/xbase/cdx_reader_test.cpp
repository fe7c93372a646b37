// Every fixture index read by our reader: tag attributes and the complete
// ordered key lists equal the manifests; seeking each key finds the first
// record that holds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/json.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/error.h"

namespace {

using testsupport::Json;
namespace fs = std::filesystem;

// Turns fixture manifests into expectations for the index reader. The field list becomes the
// record layout that opening an index needs, and each listed key becomes both an expected entry
// and a value to seek. One checking routine does this for a single manifest; the tests run it over
// the ordinary fixtures with every key sought, and over the big table with a sample of keys. The
// last test goes the other way, altering a good index and expecting an error.
xbase::RecordLayout layout_of(const Json& m) {
  xbase::RecordLayout l;
  for (const Json& f : m["fields"].array()) {
    xbase::FieldDef d;
    d.name = f["name"].str();
    d.type = f["type"].str()[0];
    d.length = static_cast<int>(f["len"].number());
    d.decimals = static_cast<int>(f["dec"].number());
    d.flags = static_cast<std::uint8_t>(f["flags"].number());
    l.fields.push_back(d);
    l.offsets.push_back(static_cast<int>(f["offset"].number()));
  }
  l.record_length = static_cast<int>(m["header"]["record_length"].number());
  // Both ends count: version 0x30 or 0x32 sets the flag, while 0x03 leaves it off.
  l.vfp = m["header"]["version"].number() >= 0x30 && m["header"]["version"].number() <= 0x32;
  return l;
}

std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  // The unsigned type matters. As a negative char, 0xF5 would be widened to fffffff5, and the
  // three-byte buffer would keep only "ff".
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// The manifest's canonical key as the value a caller would seek.
xbase::Value seek_value(const Json& key, char type) {
  if (type == 'N') return xbase::Value(key.number());
  if (type == 'L') return xbase::Value(key.boolean());
  const std::string& s = key.str();
  if (type == 'D') {
    // An empty string in the manifest stands for a blank date, and std::stoi would throw on it.
    if (s.empty()) return xbase::Value(xbase::Date{});
    // Date keys have no separators: "20240315" is cut into 2024, 03 and 15.
    return xbase::Value(xbase::Date::from_ymd(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)),
                                              std::stoi(s.substr(6, 2))));
  }
  if (type == 'T') {
    if (s.empty()) return xbase::Value(xbase::Timestamp{});
    // Timestamp keys have one separator character between parts, which the offsets skip.
    // "2024-03-15 10:20:30.500" gives the date and ((10 * 60 + 20) * 60 + 30) * 1000 + 500 =
    // 37230500 milliseconds of the day.
    xbase::Date d = xbase::Date::from_ymd(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)));
    int ms = ((std::stoi(s.substr(11, 2)) * 60 + std::stoi(s.substr(14, 2))) * 60 + std::stoi(s.substr(17, 2))) * 1000 +
             std::stoi(s.substr(20, 3));
    return xbase::Value(xbase::Timestamp{d.jdn, ms});
  }
  return xbase::Value(s);
}

std::vector<std::string> indexed_manifests() {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(FIXTURES_DIR)) {
    std::string p = e.path().string();
    // The suffix is 14 characters long. The size test must come first, since for a shorter path
    // the unsigned subtraction would wrap and substr would throw.
    if (p.size() < 14 || p.substr(p.size() - 14) != ".manifest.json") continue;
    if (p.find("/big.") != std::string::npos) continue;  // the slow test reads it
    std::string base = p.substr(0, p.size() - 14);
    if (fs::exists(base + ".cdx")) out.push_back(p);
  }
  // Directory iteration has no defined order; sorting makes the tests visit the files in the same
  // order on each run.
  std::sort(out.begin(), out.end());
  return out;
}

// The stride thins out only the seeks; tag attributes and entries are compared in full whatever
// its value. It must not be zero, or the seek loop would never advance.
void check_index(const std::string& manifest_path, std::size_t seek_stride) {
  SCOPED_TRACE(manifest_path);
  Json m = testsupport::read_json_file(manifest_path);
  std::string base = manifest_path.substr(0, manifest_path.size() - 14);
  testsupport::TempDir dir;
  testsupport::copy_file(base + ".cdx", dir / "t.cdx");
  xbase::RecordLayout layout = layout_of(m);
  auto opened = xbase::CdxIndex::open(dir / "t.cdx", false, layout, "T");
  // The tag and entry calls used below belong to the concrete class. The cast to a reference
  // throws std::bad_cast if open returned some other kind of index.
  auto& ix = dynamic_cast<xbase::cdx::Index&>(*opened);
  const auto& tags = m["index"]["tags"].array();
  ASSERT_EQ(static_cast<std::size_t>(ix.tag_count()), tags.size());
  EXPECT_EQ(ix.write_refusal(), "");
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const Json& mt = tags[i];
    const xbase::cdx::Tag& t = ix.tag(static_cast<int>(i));
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.name, mt["name"].str());
    EXPECT_EQ(t.key_text, mt["key"].str());
    EXPECT_EQ(t.for_text, mt["for"].str());
    EXPECT_EQ(t.descending, mt["descending"].boolean());
    EXPECT_EQ(t.unique, mt["unique"].boolean());
    EXPECT_EQ(t.key_length, static_cast<int>(mt["key_length"].number()));
    EXPECT_EQ(std::string(1, t.type), mt["key_type"].str());
    EXPECT_EQ(t.header, static_cast<std::uint32_t>(mt["header_offset"].number()));
    EXPECT_EQ(ix.tag_index(mt["name"].str()), static_cast<int>(i));

    std::vector<xbase::cdx::Entry> got = ix.entries(static_cast<int>(i));
    const auto& keys = mt["keys"].array();
    ASSERT_EQ(got.size(), keys.size());
    // Where the manifest carries stored keys, the third element of each one is the raw key in hex
    // and the comparison is byte for byte. Otherwise the first element, the logical value, is
    // compared.
    bool stored = mt["stored_included"].boolean();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const Json& want = keys[k];
      ASSERT_EQ(got[k].recno, static_cast<std::uint32_t>(want[1].number())) << "entry " << k;
      if (stored) {
        ASSERT_EQ(hex(got[k].key), want[2].str()) << "entry " << k;
      } else if (t.type == 'N') {
        ASSERT_EQ(xbase::cdx::decode_double(got[k].key), want[0].number()) << "entry " << k;
      } else {
        ASSERT_EQ(got[k].key, want[0].str()) << "entry " << k;
      }
    }
    // Seeks: the first entry in walk order holding each key.
    for (std::size_t k = 0; k < keys.size(); k += seek_stride) {
      // Equal keys are neighbours, so stepping back reaches the first of them. If entries 4, 5 and
      // 6 share a key, k = 6 ends at 4, and the seek must return that entry's record number.
      std::size_t first = k;
      while (first > 0 && got[first - 1].key == got[k].key) --first;
      xbase::Value v = seek_value(keys[k][0], t.type);
      ASSERT_EQ(ix.seek(static_cast<int>(i), v), got[first].recno) << "seek of entry " << k;
    }
  }
}

TEST(CdxReader, EveryFixtureIndexMatchesItsManifest) {
  auto manifests = indexed_manifests();
  // Without this a missing or emptied fixture folder would leave the loop nothing to do, and the
  // test would pass.
  ASSERT_GT(manifests.size(), 10u);
  for (const std::string& p : manifests) check_index(p, 1);
}

TEST(CdxReader, DeepTreesOfTheBigTable) {
  // With a stride of 97 the seeks take entries 0, 97, 194 and so on, which keeps the run short on
  // a large table.
  check_index(std::string(FIXTURES_DIR) + "/engine/big.manifest.json", 97);
}

TEST(CdxReader, DamagedFilesGiveClearErrors) {
  Json m = testsupport::read_json_file(std::string(FIXTURES_DIR) + "/engine/tags.manifest.json");
  xbase::RecordLayout layout = layout_of(m);
  std::string good = testsupport::read_file(std::string(FIXTURES_DIR) + "/engine/tags.cdx");
  struct Case {
    const char* what;
    std::size_t off;
    // The cases give these strings an explicit length because their bytes include zeros, and a
    // plain literal would end at the first one.
    std::string bytes;
    std::size_t truncate;
  };
  // Offset of a tag's header in the good file. The cases overwrite its first four bytes, the root
  // page offset, and the key length 12 bytes in. Cutting the file to 1024 bytes removes this
  // header altogether.
  const std::uint32_t tag1 = 1536;
  const Case cases[] = {
      {"truncated to its header", 0, "", 1024},
      {"truncated in the middle", 0, "", good.size() / 2},
      {"tag root beyond the file", tag1, std::string("\x00\x00\xF0\x7F", 4), 0},
      {"impossible key length", tag1 + 12, std::string("\xF5\x00", 2), 0},
      {"directory root beyond the file", 0, std::string("\x00\x00\x00\x10", 4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    // Zero means no truncation. The truncating cases have no replacement bytes, so the replace
    // after this changes nothing for them.
    if (c.truncate) bytes.resize(c.truncate);
    bytes.replace(c.off, c.bytes.size(), c.bytes);
    testsupport::TempDir dir;
    testsupport::write_file(dir / "t.cdx", bytes);
    try {
      auto ix = xbase::CdxIndex::open(dir / "t.cdx", false, layout, "T");
      // Opening may succeed on a damaged file, so every tag is also read in full; the error may
      // come from either step.
      for (int t = 0; t < static_cast<int>(ix->tag_names().size()); ++t) {
        auto& cx = dynamic_cast<xbase::cdx::Index&>(*ix);
        cx.entries(t);
      }
      ADD_FAILURE() << "no error";
    } catch (const xbase::Error& e) {
      EXPECT_EQ(e.kind(), xbase::ErrorKind::Damaged);
      // The message has to name the file, so that a user with many tables can tell which index is
      // damaged.
      EXPECT_NE(std::string(e.what()).find("t.cdx"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
