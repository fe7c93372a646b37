// Purchase replication: adds this store's new incoming purchase invoices, with
// their movements, products, payables and suppliers, to one destination
// directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// mode: "Compras". source_dir: the central's purchase tables
// (default "c:\vovozi\ftp\rec\"); dest_dir: default the SPED data directory.
// orders_without_key: also take orders that carry no NF-e access key.
bool REPLICARTFS_E_COMPRASXML(std::string_view mode,
                              std::optional<std::string> source_dir = std::nullopt,
                              std::optional<std::string> dest_dir = std::nullopt,
                              bool orders_without_key = false);
