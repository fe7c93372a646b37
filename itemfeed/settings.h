// The settings that itemfeed reads from "vemo_getenv.ini" (section "getenv").
#pragma once

#include <string>
#include <string_view>

namespace itemfeed {

// The live data directory ("SYNC_DIR_VOVOZI"), "\vovozi\" when absent or blank.
std::string live_directory();
// The SPED data directory ("SYNC_DIR_SPED"), "\vadod_ared\" when absent or blank.
std::string sped_directory();
// False when "SYNC_ALTERA_PRECOS_PELA_CENTRAL" begins with "N": every product
// the store has then follows the store price rule.
bool central_price_flag();
// This store's number ("LOJA"), read as a number (0 when it is no number).
// An absent key raises an error: the run cannot know which store it is.
double store_number();

}  // namespace itemfeed
