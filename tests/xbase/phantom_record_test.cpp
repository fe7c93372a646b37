// The phantom record at end of file gives the blank value of every field
// type, however the area got there and whatever record it was on before.
#include <gtest/gtest.h>

#include "support/manifest.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

void expect_blank(xbase::WorkArea& a, const std::string& how) {
  ASSERT_TRUE(a.eof()) << how;
  // Goes through the table's own fields, so the types covered are those the fixture holds.
  for (std::size_t i = 0; i < a.field_count(); ++i) {
    const xbase::FieldDef& f = a.field(i);
    SCOPED_TRACE(how + ": field " + f.name + " type " + std::string(1, f.type));
    const Value v = a.get(i);
    switch (f.type) {
      // A blank character field keeps its full width, three spaces for length 3, while a blank
      // memo is empty text.
      case 'C': EXPECT_EQ(v.text(), std::string(static_cast<std::size_t>(f.length), ' ')); break;
      case 'M': EXPECT_EQ(v.text(), ""); break;
      case 'N': case 'F': case 'I': case 'B': case 'Y': EXPECT_EQ(v.num(), 0); break;
      case 'D': EXPECT_TRUE(v.date().empty()); break;
      case 'L': EXPECT_FALSE(v.logical()); break;
      case 'T': case '@': EXPECT_TRUE(v.timestamp().empty()); break;
      // A fixture field of a type not listed fails here instead of passing unchecked.
      default: ADD_FAILURE() << "type not covered";
    }
  }
}

TEST(PhantomRecord, BlankValuesOfEveryType) {
  for (const char* name : {"types", "vfp"}) {
    SCOPED_TRACE(name);
    testsupport::TempDir tmp;
    xbase::Engine& eng = xbase::engine();
    const std::string path = testsupport::copy_fixture_table("engine", name, tmp.path());
    xbase::WorkArea& a = eng.open(path, "T", false);
    a.go_bottom();
    a.skip();
    expect_blank(a, "skip past the last record");
    // Lands on a real record first, so values left over from it would show up as non-blank.
    a.go_to(2);
    a.go_to(a.rec_count() + 5);
    expect_blank(a, "go_to beyond the count");
    // The seek needs a controlling order; the assertion below makes sure its key is really absent.
    a.set_order(a.tag_names().front());
    a.go_to(1);
    ASSERT_FALSE(a.seek(Value(-987654321.5)));
    expect_blank(a, "seek not found");
    {
      testsupport::ScopedHideDeleted hidden(true);
      // Back to record order, so the last visible record is the last one not deleted.
      a.set_order("");
      a.go_bottom();
      a.skip();
      expect_blank(a, "skip past the last visible record");
    }
    // Must come before tmp goes out of scope, and frees the alias T for the next table.
    eng.close_all();
  }
}

}  // namespace
