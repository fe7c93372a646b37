// The tables that table replication receives: their names in the order it
// takes them, where it finds them and the names it keeps them under.
#pragma once

#include <array>
#include <string_view>

namespace itemfeed {

// The tables the central sends, in the order table replication takes them.
inline constexpr std::array<std::string_view, 11> RECEIVED_TABLES = {
    "se_prod", "se_prdlj", "se_und",       "se_undv", "se_r",    "se_rm",
    "sccpfab", "sccpfor",  "www_sessions", "sf_vend", "cadcdbar"};

// The receive directory, relative to the working directory.
inline constexpr std::string_view RECEIVE_DIR = "ftp\\rec\\";

// The destination name of a received table (sccpfor is kept as dp_forn).
inline std::string_view destination_table(std::string_view received) {
  return received == "sccpfor" ? std::string_view("dp_forn") : received;
}

}  // namespace itemfeed
