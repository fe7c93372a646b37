// Index tags on "mem:" temporary tables, and soft seeks: a tag built on such
// a table orders equal keys by record number, also after further appends and
// key changes; a soft seek that misses stops on the next greater key.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "xbase/engine.h"

namespace {

using xbase::Value;

class MemIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    eng.create_table("mem:_ix", {{"K", 'C', 3, 0}, {"N", 'N', 4, 0}});
    a = &eng.open("mem:_ix", "M", true);
  }
  void TearDown() override {
    eng.set_hide_deleted(false);
    eng.close_all();
    eng.drop_table("mem:_ix");
  }
  void append(const std::string& k, int n) {
    a->append_blank();
    a->put("K", Value(k));
    a->put("N", Value(n));
  }
  // (key, recno) in the controlling order.
  std::vector<std::pair<std::string, std::uint32_t>> walk() {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (a->go_top(); !a->eof(); a->skip()) out.emplace_back(a->get("K").text(), a->recno());
    return out;
  }

  xbase::Engine& eng = xbase::engine();
  xbase::WorkArea* a = nullptr;
};

TEST_F(MemIndex, TiesKeepRecordOrderAfterAppendsAndChanges) {
  const char* keys[] = {"C", "A", "C", "B", "A", "C"};
  for (int i = 0; i < 6; ++i) append(keys[i], i + 1);
  a->create_tag("BYK", "K");
  a->set_order("BYK");
  using W = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(walk(), (W{{"A  ", 2}, {"A  ", 5}, {"B  ", 4}, {"C  ", 1}, {"C  ", 3}, {"C  ", 6}}));

  append("B", 7);  // maintained: after the older B
  a->go_to(1);
  a->put("K", Value("A"));  // record 1 joins the A keys, ahead of 2 and 5
  a->commit();
  EXPECT_EQ(walk(), (W{{"A  ", 1}, {"A  ", 2}, {"A  ", 5}, {"B  ", 4}, {"B  ", 7}, {"C  ", 3}, {"C  ", 6}}));
  EXPECT_TRUE(a->seek(Value("C")));
  EXPECT_EQ(a->recno(), 3u);
  EXPECT_FALSE(a->seek(Value("D")));
  EXPECT_TRUE(a->eof());
}

TEST_F(MemIndex, SoftSeekStopsOnTheNextGreaterKey) {
  const char* keys[] = {"F", "D", "B", "D"};
  for (int i = 0; i < 4; ++i) append(keys[i], i + 1);
  a->create_tag("BYK", "K");
  a->set_order("BYK");
  struct Case {
    const char* key;
    bool hide_deleted;
    bool soft;
    bool found;
    std::uint32_t recno;  // 5 = EOF
  };
  const Case cases[] = {
      {"D", false, true, true, 2},   {"C", false, true, false, 2},  {"C", false, false, false, 5},
      {"A", false, true, false, 3},  {"G", false, true, false, 5},  {"DX", false, true, false, 1},
      // Records 2 and 4 (both D) deleted and hidden.
      {"C", true, true, false, 1},   {"D", true, true, false, 1},   {"D", true, false, false, 5},
      {"B", true, true, true, 3},
  };
  bool deletes_done = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.hide_deleted ? " hidden" : "") + (c.soft ? " soft" : ""));
    if (c.hide_deleted && !deletes_done) {
      for (std::uint32_t r : {2u, 4u}) {
        a->go_to(r);
        a->delete_record();
      }
      a->commit();
      deletes_done = true;
    }
    eng.set_hide_deleted(c.hide_deleted);
    EXPECT_EQ(a->seek(Value(std::string(c.key)), c.soft), c.found);
    EXPECT_EQ(a->recno(), c.recno);
    EXPECT_EQ(a->eof(), c.recno == 5);
  }
}

}  // namespace
