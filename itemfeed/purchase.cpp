#include "itemfeed/purchase.h"

// Placeholder until purchase replication lands.
bool REPLICARTFS_E_COMPRASXML(std::string_view, std::optional<std::string>, std::optional<std::string>, bool) {
  return true;
}
