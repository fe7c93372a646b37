// The message log line: "YYYY/MM/DD HH:MM text" (the run date and the time
// of day) on the console and appended to the executable's message log.
#include "output/output.h"

#include <cstdio>
#include <string>

#include "common/run_date.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/textfile.h"

void MSGCGI(std::string_view text) {
  char stamp[32];
  const platform::LocalDateTime now = platform::now();
  const xbase::Date run_date = S_DATUAL();
  if (run_date.empty()) {
    std::snprintf(stamp, sizeof stamp, "    /  /   %02d:%02d ", now.hour, now.minute);
  } else {
    int y = 0, m = 0, d = 0;
    run_date.to_ymd(y, m, d);
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d ", y, m, d, now.hour, now.minute);
  }
  std::string line = stamp;
  line += text;
  platform::console_line(line);

  // The log is opened in append mode for this one line and closed again; a
  // log that cannot be written loses the line without a word.
  try {
    line += "\r\n";
    platform::append_to_file(platform::executable_path() + ".log", line);
  } catch (...) {
  }
}
