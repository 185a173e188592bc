// The read-only tables that every layer looks up, built once before anything
// else runs, in the order each step needs the one before: the piece-square
// tables, the bitboards and sliding attacks, the hash keys with the cycle
// table, then the endgame functions (the KPK bitbase waits for its first
// probe). Only the first call does the work.
#pragma once

namespace Brenvik {

void initTables();

}  // namespace Brenvik
