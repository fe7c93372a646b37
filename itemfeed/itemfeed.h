// itemfeed: brings the tables the central sends into a store's live and SPED
// data directories, then adds the store's new incoming purchase invoices.
#pragma once

namespace itemfeed {

// The whole run: settings, run date, shared opening, table replication, the
// two purchase replications (SPED, then live) and the closing line.
void MAIN();

}  // namespace itemfeed
