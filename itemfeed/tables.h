// Field names of the business tables that table replication reads or writes
// by name, and the names of the received tables in the order they are taken.
#pragma once

#include <array>
#include <string_view>

namespace itemfeed {

// se_prod: products.
namespace prod {
inline constexpr std::string_view PCOD = "PCOD";
inline constexpr std::string_view PEATUAL = "PEATUAL";
inline constexpr std::string_view PEATBAL = "PEATBAL";
inline constexpr std::string_view PEAT_INF = "PEAT_INF";
inline constexpr std::string_view PDATABAL = "PDATABAL";
inline constexpr std::string_view PDATACAD = "PDATACAD";
inline constexpr std::string_view PFGLPRE = "PFGLPRE";
inline constexpr std::string_view PVLUVENDA = "PVLUVENDA";
inline constexpr std::string_view PDATAALTER = "PDATAALTER";
}  // namespace prod

// se_movnf: stock movements.
namespace movnf {
inline constexpr std::string_view PCOD = "PCOD";
inline constexpr std::string_view MFGES = "MFGES";
inline constexpr std::string_view MTIPOVEN = "MTIPOVEN";
inline constexpr std::string_view MQUANT = "MQUANT";
inline constexpr std::string_view MDATA = "MDATA";
}  // namespace movnf

// se_prdlj: balances per product and store.
namespace prdlj {
inline constexpr std::string_view PCOD = "PCOD";
inline constexpr std::string_view FLOJA = "FLOJA";
inline constexpr std::string_view PDATACAD = "PDATACAD";
inline constexpr std::string_view PDATACOMP = "PDATACOMP";
inline constexpr std::string_view FDATAREF = "FDATAREF";
inline constexpr std::string_view SE = "SE";
inline constexpr std::string_view SS = "SS";
inline constexpr std::string_view SEBAL = "SEBAL";
inline constexpr std::string_view SSBAL = "SSBAL";
inline constexpr std::string_view SETF = "SETF";
inline constexpr std::string_view SSTF = "SSTF";
}  // namespace prdlj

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
