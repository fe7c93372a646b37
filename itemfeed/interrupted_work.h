// What a killed or powered-off run of itemfeed left unfinished, finished at
// the start of the next run, before its first table is opened.
#pragma once

namespace itemfeed {

// For every unit of work the journal shows interrupted: its tables are made
// whole; table replication forgets the day's record digests and the change
// stamps it names, so those tables are synchronised again in full; purchase
// invoices are taken back out of their destination, to be taken again whole.
// A table whose locks cannot be had stops the run with an error, before
// anything else is changed.
void finish_interrupted_work();

}  // namespace itemfeed
