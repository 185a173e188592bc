// The registry's record of one material combination and one kind of table.
#pragma once

#include <atomic>
#include <cstdint>

#include "tablebases/compressed_table.h"
#include "types.h"

namespace Brenvik {

enum class TableKind { Wdl, Dtz };

struct TablebaseEntry {
    TablebaseEntry() = default;
    TablebaseEntry(const TablebaseEntry&) = delete;
    TablebaseEntry& operator=(const TablebaseEntry&) = delete;
    ~TablebaseEntry();

    TableKind kind = TableKind::Wdl;
    std::atomic<bool> ready{false};
    void* mapAddress = nullptr;       // start of the mapped file, null when unusable
    const uint8_t* dtzMap = nullptr;  // DTZ only: start of the value maps
    uint64_t mapLength = 0;
    Key key = 0;   // material with White as the first-listed side
    Key key2 = 0;  // material with Black as the first-listed side
    int pieceCount = 0;
    bool hasPawns = false;
    bool hasUniquePieces = false;
    uint8_t pawnCount[2] = {};  // leading colour's pawns, then the other colour's
    // The pieces of the combination as written in the name, White first-listed,
    // used to check that a file's piece order belongs to this table.
    int materialCount[PIECE_CODE_COUNT] = {};
    // WDL: [side to move][file]; DTZ uses row 0 only.
    CompressedTable items[2][4];

    int halves() const { return kind == TableKind::Wdl && key != key2 ? 2 : 1; }
    int files() const { return hasPawns ? 4 : 1; }
    bool pawnsOnBothSides() const { return hasPawns && pawnCount[1] > 0; }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(mapAddress); }
};

}  // namespace Brenvik
