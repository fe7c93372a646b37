// Busy markers: "sincronizando_<table>.sync" in the working directory says
// that a synchronisation of that received table is under way. Nothing reads
// it; a synchronisation that ended early leaves it behind.
#pragma once

#include <string>
#include <string_view>

namespace itemfeed {

std::string busy_marker_path(std::string_view received_table);
// Writes "Sync iniciado em mm/dd/yy 'as hh:mm:ss" unless the marker exists.
void write_busy_marker(std::string_view received_table);
void erase_busy_marker(std::string_view received_table);

}  // namespace itemfeed
