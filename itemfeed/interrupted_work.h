// What a killed or powered-off run of itemfeed left unfinished, finished at
// the start of the next run, before its first table is opened.
#pragma once

namespace itemfeed {

// For every unit of work the journal shows interrupted: its tables are made
// whole; a table synchronisation forgets the day's record digests of its
// destination and the change stamp of its received table, so the table is
// synchronised again in full; a purchase invoice is taken back out of its
// destination, to be taken again whole. A table whose locks cannot be had
// stops the run with an error, before anything else is changed.
void finish_interrupted_work();

}  // namespace itemfeed
