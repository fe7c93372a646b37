// How stockroll writes numbers, dates and times into its console lines,
// processing files and keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/local_time.h"
#include "common/text_reading.h"
#include "platform/fileinfo.h"
#include "xbase/value.h"

namespace stockroll {

// A count in the picture "@E 999,999,999": 11 characters, right-aligned, a
// full stop between groups of three digits ("      1.234").
std::string count_text(double n);

// A whole number right-aligned in `width` characters, asterisks when it does
// not fit (the key texts of the balance and movement tables).
std::string str(double n, int width);

// "YYYY-MM-DD HH:MM:SS".
std::string timestamp_text(xbase::Timestamp t);
// "yyyy/mm/dd" and "hh:mm:ss".
using common::slash_date_text;
std::string time_text(const platform::LocalDateTime& t);

using common::date_of;
using common::seconds_between;
using common::timestamp_of;
// A date with a time text "hh:mm:ss" (to the second).
xbase::Timestamp timestamp_of(xbase::Date d, std::string_view hhmmss);

// Text without leading and trailing blanks.
std::string trim(std::string_view text);
// The system's text test: `text` begins with `given`.
bool begins(std::string_view text, std::string_view given);

}  // namespace stockroll
