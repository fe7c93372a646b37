/*
 * Derives the marker's name from the table name, and creates or removes that file in the working
 * directory.
 */
#include "itemfeed/busy_marker.h"

#include <cstdio>

#include "itemfeed/text_file.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace itemfeed {

std::string busy_marker_path(std::string_view received_table) {
  return "sincronizando_" + std::string(received_table) + ".sync";
}

void write_busy_marker(std::string_view received_table) {
  const std::string path = busy_marker_path(received_table);
  // A marker left by an earlier synchronisation keeps its own start time.
  if (platform::exists(path)) return;
  const platform::LocalDateTime t = platform::now();
  char text[64];
  // The month comes first; two-digit pieces make 38 characters, within the buffer.
  std::snprintf(text, sizeof text, "Sync iniciado em %02d/%02d/%02d 'as %02d:%02d:%02d", t.month,
                t.day, t.year % 100, t.hour, t.minute, t.second);
  write_text_file(path, text);
}

void erase_busy_marker(std::string_view received_table) {
  platform::remove_file(busy_marker_path(received_table));
}

}  // namespace itemfeed
