// The feature sums a refresh last built for each own-king square, one set per
// search thread. A refresh for a king square seen before starts from those
// sums and applies only the pieces that changed since, which after a king
// move is a handful of columns instead of one per piece on the board.
#pragma once

#include <cstdint>

#include "network/accumulator_state.h"
#include "types.h"

namespace Brenvik {
struct PositionOwner;
}

namespace Brenvik::Eval::NNUE {

// The non-king piece kinds a set of sums was built from, by colour and type.
constexpr int CACHED_PIECE_TYPES = 5;  // pawn to queen

struct alignas(64) RefreshEntry {
    int16_t sums[FEATURE_LAYER_SIZE];
    Bitboard pieces[COLOR_COUNT][CACHED_PIECE_TYPES];
    // False until the first refresh for this king square: the sums are then
    // the biases and the placement is empty.
    bool valid;
};

struct RefreshCache {
    RefreshEntry entries[COLOR_COUNT][SQUARE_COUNT];
    // The parameter epoch the entries were built under (below).
    uint32_t epoch;

    // Every entry back to "nothing built yet".
    void clear();
    // The entry for a perspective's king square, after clearing the whole
    // cache if the parameters or the network switch changed since it was built.
    RefreshEntry& entryFor(Color perspective, Square ownKing) {
        if (epoch != currentEpoch()) {
            clear();
            epoch = currentEpoch();
        }
        return entries[perspective][ownKing];
    }

    static uint32_t currentEpoch();
};

// Makes every cache out of date: new parameters were installed, or the network
// was switched on or off. Called only while no search runs.
void forgetRefreshCaches();

// Allocated zero-filled (every entry invalid) for the owner; released with it.
void allocateRefreshCache(PositionOwner& owner);
void releaseRefreshCache(PositionOwner& owner);

}  // namespace Brenvik::Eval::NNUE
