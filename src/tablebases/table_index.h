// Turning a position into the index of its value inside a table.
#pragma once

#include <cstdint>

#include "tablebases/table_entry.h"
#include "types.h"

namespace Brenvik {

class Position;

// Index tables shared by every table, built before the first registration.
namespace TableIndexTables {
extern int lowerTriangle[SQUARE_COUNT];
extern int kingTriangle[SQUARE_COUNT];
extern int kingPairIndex[10][SQUARE_COUNT];
extern uint64_t choose[6][SQUARE_COUNT];
extern int pawnSquareOrder[SQUARE_COUNT];
extern int leadPawnOffset[6][SQUARE_COUNT];
extern int leadPawnCombinations[6][4];
}  // namespace TableIndexTables

void initIndexTables();

// Fills groupSize and groupFactor of one half from its piece order and the two
// order positions; false when the order positions cannot belong to a sound file.
bool computeGroups(CompressedTable& table, const TablebaseEntry& entry, int leadOrder, int pawnOrder, int file);

struct TableLookup {
    enum Outcome { Found, OtherSide, Invalid } outcome = Invalid;
    const CompressedTable* table = nullptr;
    int file = 0;
    uint64_t index = 0;
};

// The sub-table and index of the position. OtherSide: the DTZ table stores the
// other side to move. Invalid: the table cannot index this position (a file
// whose contents disagree with its material).
TableLookup indexOf(const Position& pos, const TablebaseEntry& entry, TableKind kind);

}  // namespace Brenvik
