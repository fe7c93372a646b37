// Reading the processing file's header and deciding whether a table changed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stockroll/processing_file.h"
#include "stockroll/report_text.h"

namespace {

using stockroll::FileEntry;
using xbase::Date;

const Date kToday = Date::from_ymd(2024, 6, 18);
// The entry that the headers below are compared with; its parts appear in a header as
// 48213|2024/06/18|07:41:09.
const FileEntry kEntry{"se_prod.dbf", 48213, kToday, "07:41:09"};

TEST(ProcessingFile, HeaderOfATableFile) {
  EXPECT_EQ(stockroll::header_line(kEntry), "48213|2024/06/18|07:41:09");
}

// Parsing never rejects a header: a part that can't be read becomes 0, an empty date or an empty
// text, and the other parts keep their values.
TEST(ProcessingFile, HeaderParsing) {
  struct Case {
    const char* content;
    double size;
    Date date;
    const char* time;
  };
  // The size is the run of leading decimal digits, so 12abc gives 12, 1e3 gives 1, and 0x1F gives
  // 0. The date needs slashes and two-digit months. The time is unchecked text up to the next bar
  // or line end.
  const std::vector<Case> cases = {
      {"48213|2024/06/18|07:41:09\r\n\r\nrest", 48213, kToday, "07:41:09"},
      {"  48213|2024/06/18|07:41:09 extra|more  ", 48213, kToday, "07:41:09 extra"},
      {"12abc|2024/6/18|07:41", 12, Date{}, "07:41"},
      {"abc|2024/06/18", 0, kToday, ""},
      {"", 0, Date{}, ""},
      {"||", 0, Date{}, ""},
      {"5|2024-06-18|07:41:09", 5, Date{}, "07:41:09"},
      {"0x1F|2024/06/18|07:41:09", 0, kToday, "07:41:09"},
      {"inf|2024/06/18|07:41:09", 0, kToday, "07:41:09"},
      {"1e3|2024/06/18|07:41:09", 1, kToday, "07:41:09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const stockroll::ProcessingHeader h = stockroll::parse_header(c.content);
    EXPECT_EQ(h.size, c.size);
    EXPECT_EQ(h.date, c.date);
    EXPECT_EQ(h.time, c.time);
  }
}

// A table counts as unchanged only if size, date and time agree with the header, the file is dated
// today and the last recorded pass did not die.
TEST(ProcessingFile, ChangeDecision) {
  const std::string same = "48213|2024/06/18|07:41:09";
  const std::string done = same + "\r\n\r\nData Hora Inicio: 2024-06-18 08:00:05\r\nTempo Gasto: 0s";
  // This content and the next carry the same header and the same finished earlier pass. Only the
  // wording of the final line differs, so that line alone has to decide between them.
  const std::string unchanged_start =
      same + "\r\n\r\n" + done + "\r\n2024-06-18 09:00:00 => Sem alteracoes em \\l02\\se_prod (recebida em x)";
  const std::string died =
      same + "\r\n\r\n" + done + "\r\n2024-06-18 09:00:00 => Processara \\l02\\se_prod (recebida em x)";
  // Differs from kEntry in its date alone. Paired with its own matching header it is still
  // expected to count as changed, because that date is not today's.
  const FileEntry yesterday_file{"se_prod.dbf", 48213, Date::from_ymd(2024, 6, 17), "07:41:09"};
  struct Case {
    const char* name;
    std::optional<std::string> content;
    FileEntry entry;
    bool changed;
  };
  // The time need not match to the end: 07:41:09xyz still agrees with 07:41:09, while the shorter
  // 07:41 does not. A missing, empty or malformed file leads to processing, not to an error.
  const std::vector<Case> cases = {
      {"no processing file", std::nullopt, kEntry, true},
      {"unchanged the same day", done, kEntry, false},
      {"unchanged after a check without change", unchanged_start, kEntry, false},
      {"recorded yesterday", "48213|2024/06/17|07:41:09", yesterday_file, true},
      {"size changed", done, FileEntry{"se_prod.dbf", 48214, kToday, "07:41:09"}, true},
      {"time changed", done, FileEntry{"se_prod.dbf", 48213, kToday, "07:41:10"}, true},
      {"date changed to an earlier day", "48213|2024/06/18|07:41:09", yesterday_file, true},
      {"time without seconds", "48213|2024/06/18|07:41", kEntry, true},
      {"extra text after the time", "48213|2024/06/18|07:41:09xyz|4", kEntry, false},
      {"malformed header", "garbage", kEntry, true},
      {"empty file", "", kEntry, true},
      {"a pass that died is run again", died, kEntry, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stockroll::table_changed(c.content, c.entry, kToday), c.changed);
  }
}

// Counts are right-aligned in 11 columns with a dot between thousands, which 999.999.999 fills
// exactly. A number too wide for str becomes asterisks: 1234567 has seven digits for six columns.
TEST(ReportText, Counts) {
  EXPECT_EQ(stockroll::count_text(0), "          0");
  EXPECT_EQ(stockroll::count_text(1234), "      1.234");
  EXPECT_EQ(stockroll::count_text(1200), "      1.200");
  EXPECT_EQ(stockroll::count_text(999999999), "999.999.999");
  EXPECT_EQ(stockroll::str(42, 6), "    42");
  EXPECT_EQ(stockroll::str(1234567, 6), "******");
}

// Joins a day and a time text into one timestamp; its text form uses dashes, whereas the
// processing file's header uses slashes.
TEST(ReportText, Timestamps) {
  const xbase::Timestamp t = stockroll::timestamp_of(kToday, "07:41:09");
  EXPECT_EQ(stockroll::timestamp_text(t), "2024-06-18 07:41:09");
  EXPECT_EQ(stockroll::slash_date_text(kToday), "2024/06/18");
}

}  // namespace
