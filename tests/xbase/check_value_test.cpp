// Checking a value against a field before any record is locked.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::ErrorKind;
using xbase::Value;

// Puts each value through check_value on an unlocked record and then through put on a locked one,
// and expects the same outcome from both. The helper turns a call into the kind of engine error it
// raised, or nothing if it returned; other exceptions pass through and fail the test.
std::optional<ErrorKind> error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const xbase::Error& e) {
    return e.kind();
  }
  return std::nullopt;
}

TEST(CheckValue, RaisesWhatPutWouldWithoutALock) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "fit.dbf";
  xbase::Engine& eng = xbase::engine();
  eng.create_table(path, {{"QTD", 'N', 6, 2}, {"NOME", 'C', 5, 0}, {"OBS", 'M', 10, 0}, {"DIA", 'D', 8, 0}});
  {
    xbase::WorkArea& w = eng.open(path, "W", true);
    ASSERT_TRUE(w.append_blank());
    eng.close("W");
  }
  xbase::WorkArea& w = eng.open(path, "W", false);  // shared, nothing locked
  // In a field of width 6 with 2 decimals, 999.99 just fits. 1000.00 needs seven characters, and
  // 999.995 rounds up to it. Text longer than its field is accepted.
  struct Case {
    std::size_t field;
    Value v;
    std::optional<ErrorKind> want;
  } cases[] = {
      {0, Value(999.99), std::nullopt},        {0, Value(1000.0), ErrorKind::DataWidth},
      {0, Value(999.995), ErrorKind::DataWidth}, {0, Value("1"), ErrorKind::DataType},
      {1, Value("longer than five"), std::nullopt},  {1, Value(1), ErrorKind::DataType},
      {2, Value("memo"), std::nullopt},        {2, Value(2.0), ErrorKind::DataType},
      {3, Value(true), ErrorKind::DataType},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { w.check_value(c.field, c.v); }), c.want) << c.field;
    w.go_bottom();
    ASSERT_TRUE(w.lock_record());
    EXPECT_EQ(error_of([&] { w.put(c.field, c.v); }), c.want) << c.field;
    // Drops what an accepted put left pending, so the record stays blank for the checks at the
    // end.
    w.discard_pending();
    w.unlock_all();
    w.go_to(w.rec_count() + 1);  // EOF: no current record
  }
  w.go_to(1);  // nothing was written
  EXPECT_EQ(w.get(0).num(), 0);
  EXPECT_EQ(w.get(1).text(), "     ");
  EXPECT_EQ(w.get(2).text(), "");
  eng.close_all();
}

}  // namespace
