// The movement pass: one store's movement balances, exits by age, entry
// dates and sales trend, recomputed into the central se_prdlj.
#pragma once

#include <cstddef>
#include <string_view>

#include "stockroll/run_values.h"

namespace stockroll {

// Recomputes the current store's se_prdlj rows from store_dir's se_movnf;
// ends with the closing bookkeeping of the store's se_movnf check.
void SINCRONIZAMOVIMENTOS(const RunValues& run, std::string_view store_dir);

// Test seam: makes gathering the movement lines in memory fail, before the
// copy or after it (when the store's se_movnf is already closed), so that the
// pass takes its fallback on disk.
enum class MemoryTableFault { none, before_copy, after_open };
void set_memory_table_fault(MemoryTableFault fault);
// Test seam: the bound in bytes on the movement lines held in memory (0
// restores the program's own).
void set_memory_lines_bound(std::size_t bytes);

}  // namespace stockroll
