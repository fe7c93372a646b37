// Received records read ahead a block at a time and digested on worker
// threads: each position gives what reading it there and then gives, and a
// record that cannot be read raises its error at its own position.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "itemfeed/received_records.h"
#include "itemfeed/record_digest.h"
#include "itemfeed/record_values.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

// A table of `rows` records of every kind of field the rendering knows,
// every seventh deleted.
std::string make_received(const testsupport::TempDir& dir, std::uint32_t rows) {
  auto& engine = xbase::engine();
  const std::string path = dir / ("received" + std::to_string(rows) + ".dbf");
  engine.create_table(path, {{"PCOD", 'N', 6, 0},
                             {"PNOME", 'C', 20, 0},
                             {"PVAL", 'N', 12, 2},
                             {"PDATA", 'D', 8, 0},
                             {"ATIVO", 'L', 1, 0},
                             {"FDATAREF", '@', 8, 0},
                             {"OBS", 'M', 10, 0}});
  xbase::WorkArea& area = engine.open(path, "make", true);
  for (std::uint32_t i = 1; i <= rows; ++i) {
    area.append_blank();
    area.put(std::size_t{0}, Value(static_cast<double>(i)));
    area.put(1, Value(i % 5 == 0 ? std::string("ASPAS \" E '") : "PRODUTO " + std::to_string(i)));
    area.put(2, Value(i % 3 == 0 ? -0.5 * i : 0.25 * i));
    area.put(3, Value(xbase::Date::from_ymd(2024, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28))));
    area.put(4, Value(i % 2 == 0));
    area.put(5, Value(xbase::Timestamp{xbase::Date::from_ymd(2024, 6, 18).jdn, static_cast<std::int32_t>(i * 1000)}));
    if (i % 4 == 0) area.put(6, Value("nota " + std::to_string(i)));
    if (i % 7 == 0) area.delete_record();
  }
  engine.close("make");
  return path;
}

TEST(ReceivedRecords, EachPositionAsReadThere) {
  testsupport::TempDir dir;
  auto& engine = xbase::engine();
  // Within one block, across blocks, and large enough for worker threads.
  for (const std::uint32_t rows : {1u, 513u, 4097u, 9000u}) {
    const std::string path = make_received(dir, rows);
    xbase::WorkArea& area = engine.open(path, "ahead", true);
    const itemfeed::RecordLayout layout = itemfeed::RecordLayout::of(area);
    // Each record as read at its position, before anything is read ahead.
    struct Expected {
      bool deleted;
      std::string rendered;
      itemfeed::RecordDigester::Md5 md5;
      std::vector<Value> values;
    };
    std::vector<Expected> expected;
    itemfeed::RecordValues row(layout);
    itemfeed::RecordDigester digester;
    for (std::uint32_t n = 1; n <= rows; ++n) {
      area.go_to(n);
      Expected e{area.deleted(), row.read(area), {}, {}};
      e.md5 = digester.digest(e.rendered, e.deleted);
      for (std::size_t i = 0; i < layout.size(); ++i) e.values.push_back(area.get(i));
      expected.push_back(std::move(e));
    }
    itemfeed::ReceivedRecords records(area, layout);
    for (std::uint32_t n = 1; n <= rows; ++n) {
      itemfeed::ReceivedRecords::Record& record = records.at(n);
      const Expected& e = expected[n - 1];
      ASSERT_EQ(record.deleted, e.deleted) << rows << " " << n;
      ASSERT_EQ(record.md5, e.md5) << rows << " " << n;
      ASSERT_EQ(record.values.render(), e.rendered) << rows << " " << n;
      for (std::size_t i = 0; i < layout.size(); ++i) ASSERT_EQ(record.values.value(i), e.values[i]) << n;
    }
    engine.close("ahead");
  }
}

TEST(ReceivedRecords, AnUnreadableRecordRaisesItsErrorAtItsPosition) {
  testsupport::TempDir dir;
  auto& engine = xbase::engine();
  const std::uint32_t rows = 5000, damaged = 4500;
  const std::string path = make_received(dir, rows);
  {
    // The memo pointer of one record made no number.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char head[12];
    file.read(reinterpret_cast<char*>(head), sizeof head);
    const std::uint32_t header = head[8] | head[9] << 8, length = head[10] | head[11] << 8;
    const std::uint32_t memo_offset = 1 + 6 + 20 + 12 + 8 + 1 + 8;
    file.seekp(header + (damaged - 1) * length + memo_offset);
    file.write("ABCDEFGHIJ", 10);
  }
  xbase::WorkArea& area = engine.open(path, "ahead", true);
  const itemfeed::RecordLayout layout = itemfeed::RecordLayout::of(area);
  {
    itemfeed::ReceivedRecords records(area, layout);
    for (std::uint32_t n = 1; n < damaged; ++n) ASSERT_EQ(records.at(n).values.value(0).num(), n);
    EXPECT_THROW(records.at(damaged), xbase::Error);
  }
  engine.close("ahead");
}

}  // namespace
