// Field names of the business tables that both itemfeed and stockroll read
// and write by name: products, stock movements and balances per store.
#pragma once

#include <array>
#include <string_view>

namespace tables {

// se_prod: one record per product, with its stock, balance-taking figures
// and sale prices.
namespace prod {
inline constexpr std::string_view PCOD = "PCOD";
inline constexpr std::string_view PEATUAL = "PEATUAL";
inline constexpr std::string_view PEATBAL = "PEATBAL";
inline constexpr std::string_view PEAT_INF = "PEAT_INF";
inline constexpr std::string_view PDATABAL = "PDATABAL";
inline constexpr std::string_view PDATACAD = "PDATACAD";
inline constexpr std::string_view PFGLPRE = "PFGLPRE";
inline constexpr std::string_view PVLUVENDA = "PVLUVENDA";
inline constexpr std::string_view PVLUVEN3 = "PVLUVEN3";
inline constexpr std::string_view PVLUVEN4 = "PVLUVEN4";
inline constexpr std::string_view PDATAALTER = "PDATAALTER";
}  // namespace prod

// se_movnf: stock movements, one line per product moved in or out, with the
// invoice, order and counterpart it belongs to.
namespace movnf {
inline constexpr std::string_view PCOD = "PCOD";
inline constexpr std::string_view MFGES = "MFGES";
inline constexpr std::string_view MTIPOVEN = "MTIPOVEN";
inline constexpr std::string_view MQUANT = "MQUANT";
inline constexpr std::string_view MDATA = "MDATA";
inline constexpr std::string_view MCODFORC = "MCODFORC";
inline constexpr std::string_view MFNUM = "MFNUM";
inline constexpr std::string_view FNUMPED = "FNUMPED";
inline constexpr std::string_view MVALOR = "MVALOR";
inline constexpr std::string_view PVLUVENDA = "PVLUVENDA";
inline constexpr std::string_view PVLUVEN4 = "PVLUVEN4";
}  // namespace movnf

// se_prdlj: balances per product and store, with the movement sums, the
// exits by age band (SST1 to SST5) and the sales trend.
namespace prdlj {
inline constexpr std::string_view PCOD = "PCOD";
inline constexpr std::string_view FLOJA = "FLOJA";
inline constexpr std::string_view PEATUAL = "PEATUAL";
inline constexpr std::string_view PDATACAD = "PDATACAD";
inline constexpr std::string_view PDATACOMP = "PDATACOMP";
inline constexpr std::string_view FDATAREF = "FDATAREF";
inline constexpr std::string_view SE = "SE";
inline constexpr std::string_view SS = "SS";
inline constexpr std::string_view SEBAL = "SEBAL";
inline constexpr std::string_view SSBAL = "SSBAL";
inline constexpr std::string_view SETF = "SETF";
inline constexpr std::string_view SSTF = "SSTF";
inline constexpr std::array<std::string_view, 5> SST = {"SST1", "SST2", "SST3", "SST4", "SST5"};
inline constexpr std::string_view TENDENCIA = "TENDENCIA";
}  // namespace prdlj

}  // namespace tables
