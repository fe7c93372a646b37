// stockroll: consolidates the stock and movement balances of every registered
// store into the central table se_prdlj.
#include "common/run_program.h"
#include "stockroll/stockroll.h"

int main() { return common::run_program("stockroll", stockroll::MAIN); }
