// What a killed or powered-off run of stockroll left unfinished, finished at
// the start of the next run, before its first table is opened.
#pragma once

namespace stockroll {

// For every pass the journal shows interrupted: the balance table is made
// whole and the processing file of the store table the pass consolidated is
// removed, so the store's check finds that table to process again. A table
// whose locks cannot be had stops the run with an error, before anything
// else is changed.
void finish_interrupted_work();

}  // namespace stockroll
