// Numbers, pieces and dates in texts (settings values, stamp and
// processing-file headers, documents and keys).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace common {

// The number formed by the text's leading characters after leading blanks:
// an optional sign, digits and an optional decimal point with more
// digits ("12abc" -> 12, "-3.5 kg" -> -3.5). 0 when the text does not begin
// with one; no exponent, hexadecimal or "inf" is taken.
double leading_number(std::string_view text);

// The pieces of the text between the separators; as many pieces as
// separators plus one (an empty text gives one empty piece).
std::vector<std::string_view> split(std::string_view text, char sep);

// "yyyy/mm/dd" (exactly ten characters) as a date; the empty date for any
// other text or an impossible day.
xbase::Date slash_date(std::string_view text);
// A date as "yyyy/mm/dd" ("0000/00/00" for the empty date).
std::string slash_date_text(xbase::Date date);

// What a stamp line "size|yyyy/mm/dd|time" records of a table file, as the
// table-change tests of the programs keep it beside the table.
struct FileStamp {
  double size = 0;   // the first piece's leading number
  xbase::Date date;  // empty when missing or not "yyyy/mm/dd"
  std::string time;  // the third piece as it stands; empty when missing
};
FileStamp read_file_stamp(std::string_view line);
std::string file_stamp_text(long long size, xbase::Date date, std::string_view time);

}  // namespace common
