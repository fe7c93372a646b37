// Names of the tables, aliases, tags and fields that purchase replication
// reads and writes: the invoices (sf_fatf), payables (SCCPPED) and suppliers
// (sccpfor) with their fields, and the product (se_prod) and movement
// (se_movnf) tables, whose fields are named with the other business tables.
#pragma once

namespace purchase::names {

// Invoices.
inline constexpr const char* kInvoiceTable = "sf_fatf";
inline constexpr const char* kInvoiceAlias = "SF_FATF";
inline constexpr const char* kReceivedInvoiceAlias = "fatf_new";
inline constexpr const char* kInvoiceTag = "sf_fatfn";
inline constexpr const char* kInvoiceKey = "fChaveNfe";
inline constexpr const char* FCHAVENFE = "FCHAVENFE";
inline constexpr const char* FNUM = "FNUM";
inline constexpr const char* FLOJA = "FLOJA";
inline constexpr const char* FCNPJCPF = "FCNPJCPF";
inline constexpr const char* PFDATAEMI = "PFDATAEMI";
inline constexpr const char* PFFOR = "PFFOR";
inline constexpr const char* PFNUM = "PFNUM";
inline constexpr const char* PFNUMPED = "PFNUMPED";
inline constexpr const char* FCLI = "FCLI";
// Fields that the temporary invoice table adds to the received structure.
inline constexpr const char* RECNO = "RECNO";
inline constexpr const char* FG_SYNC = "FG_SYNC";

// Payables.
inline constexpr const char* kPayableTable = "SCCPPED";
inline constexpr const char* kPayableAlias = "SCCPPED";
inline constexpr const char* kPayableTag = "SCCPNPF";
inline constexpr const char* kPayableKey = "CP_NUM_PED";
inline constexpr const char* CP_NUM_PED = "CP_NUM_PED";
inline constexpr const char* CP_COD_FOR = "CP_COD_FOR";

// Suppliers.
inline constexpr const char* kSupplierTable = "sccpfor";
inline constexpr const char* kSupplierAlias = "sccpfor";
inline constexpr const char* kSupplierTag = "sccpcgc";
inline constexpr const char* kSupplierKey = "cp_cgc";
inline constexpr const char* CP_CGC = "CP_CGC";

// Products.
inline constexpr const char* kProductTable = "se_prod";
inline constexpr const char* kProductAlias = "se_prod";
inline constexpr const char* kProductTag = "seip_c";
inline constexpr const char* kProductKey = "pcod";

// Movement lines.
inline constexpr const char* kMovementTable = "se_movnf";
inline constexpr const char* kMovementDestTable = "Se_MovNf";
inline constexpr const char* kMovementDestAlias = "Se_MovNf";
inline constexpr const char* kMovementTag = "seim_p";
inline constexpr const char* kMovementKey = "fnumped";

// Temporary tables of one call, with their aliases and index keys.
inline constexpr const char* kTempInvoices = "mem:_fatf";
inline constexpr const char* kTempInvoicesAlias = "_fatf";
inline constexpr const char* kTempLines = "mem:_mov";
inline constexpr const char* kTempLinesAlias = "_mov";
inline constexpr const char* kTempLinesKey = "fnumped";
inline constexpr const char* kTempProducts = "mem:_prod";
inline constexpr const char* kTempProductsAlias = "_prod";
inline constexpr const char* kTempProductsKey = "pcod";
inline constexpr const char* kTempPayables = "mem:_cpped";
inline constexpr const char* kTempPayablesAlias = "_cpped";
inline constexpr const char* kTempPayablesKey = "cp_num_ped";
inline constexpr const char* kTempSuppliers = "mem:_for";
inline constexpr const char* kTempSuppliersAlias = "_for";
inline constexpr const char* kTempSuppliersKey = "cp_cod_for";

}  // namespace purchase::names
