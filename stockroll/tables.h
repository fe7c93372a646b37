// Names of the tables, files and fields that stockroll reads and writes; the
// fields of se_prod, se_movnf and se_prdlj are named with the other business
// tables.
#pragma once

namespace stockroll::names {

// Tables.
inline constexpr const char* kRegistry = "ve_sync";
inline constexpr const char* kLog = "sync_log";
inline constexpr const char* kBalances = "se_prdlj";
inline constexpr const char* kProducts = "se_prod";
inline constexpr const char* kMovements = "se_movnf";

// The kind of the journal entries of the stock and movement passes.
inline constexpr const char* kPassUnit = "pass";
// ... of the creation of the registry and the processing log: the table is
// built beside its place, and one whose building was interrupted is removed
// (the table itself is not there yet), to be created again ...
inline constexpr const char* kCreateUnit = "create";
// ... and of the writes of single rows of the registry and the processing
// log (their tables are mended when interrupted).
inline constexpr const char* kRowUnit = "row";

// Temporary movement table: in memory, or on disk below the working directory.
inline constexpr const char* kMovMemory = "mem:_mov";
inline constexpr const char* kMovDisk = "tmp\\_mov";
inline constexpr const char* kMovAlias = "_mov";
inline constexpr const char* kMovTag = "_mov";
inline constexpr const char* kMovKey = "str(pcod,6)+mfges+dtos(mData)";

// Tag of se_prdlj: product code and store number.
inline constexpr const char* kBalanceTag = "se_prdlj";
inline constexpr const char* kBalanceKey = "Str(pcod,6)+str(fLoja,4)";

// ve_sync and sync_log.
inline constexpr const char* kStore = "FLOJA";
inline constexpr const char* kDirectory = "DIRETORIO";
inline constexpr const char* kStamp = "FDATAREF";
inline constexpr const char* kTableName = "TABELA";
inline constexpr const char* kState = "SITUACAO";
inline constexpr const char* kOpened = "DATAOPEN";
inline constexpr const char* kClosed = "DATAFECH";
inline constexpr const char* kRecords = "REGISTROS";
inline constexpr const char* kAdditions = "ADICOES";
inline constexpr const char* kUpdates = "UPDATES";

}  // namespace stockroll::names
