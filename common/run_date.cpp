/*
 * Keeps one date for the whole process, empty until SET_S_DATUAL stores one.
 */
#include "common/run_date.h"

namespace {
xbase::Date g_run_date;
}  // namespace

void SET_S_DATUAL(const xbase::Date& d) { g_run_date = d; }

xbase::Date S_DATUAL() { return g_run_date; }
