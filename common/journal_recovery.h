// Start-up recovery: what the units of killed or powered-off runs left
// behind is finished before a program opens its first table.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/journal.h"

namespace common {

// Raised by an undo that could not take everything back now (a record that
// another program keeps locked): what it did is noted in the entry, which
// stays for a later run; recovery goes on with the other entries.
class UndoPending : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecoverySteps {
  // Makes a table whole from its records (header count, index tags), under
  // the table's locks; raises an error naming the table when they cannot
  // be had or the table cannot be mended. `records_before` is the fewest
  // records any interrupted entry noted for it: those were whole before.
  std::function<void(const std::string& table_path, std::uint32_t records_before)> mend_table;
  // Takes back what a unit that is undone rather than redone wrote (its
  // tables are whole by then); nothing for the others.
  std::function<void(const JournalEntry&)> undo;
  // A line for the run's log.
  std::function<void(const std::string&)> log;
};

// For the interrupted entries of this place: first every table they name is
// mended (once, logged as "recuperada tabela <path> interrompida na
// execucao anterior"); then, newest entry first, the undo step, every mark
// removed (and the removals synced), and the entry ended; an undo that
// raises UndoPending keeps its entry (logged, the others go on). An error
// stops at
// once, the entries not yet ended left for the next run; it is logged as
// "nao foi possivel recuperar <what>: <reason>" and re-raised. Returns the
// number of entries finished or kept pending.
int finish_interrupted_units(Journal& journal, const RecoverySteps& steps);

}  // namespace common
