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
    // The epoch of the network view the entries were built with.
    uint32_t epoch;

    // Every entry back to "nothing built yet".
    void clear();
    // The entry for a perspective's king square, after clearing the whole
    // cache if it was built with other parameters (another network, or the
    // same one since changed or switched).
    RefreshEntry& entryFor(Color perspective, Square ownKing, uint32_t networkEpoch) {
        if (epoch != networkEpoch) {
            clear();
            epoch = networkEpoch;
        }
        return entries[perspective][ownKing];
    }
};

// An epoch no network view has had before in this process, for a view whose
// parameters or switch change. Never 0, the epoch of a fresh cache.
uint32_t newRefreshEpoch();

// Allocated zero-filled (every entry invalid) for the owner; released with it.
void allocateRefreshCache(PositionOwner& owner);
void releaseRefreshCache(PositionOwner& owner);

}  // namespace Brenvik::Eval::NNUE
