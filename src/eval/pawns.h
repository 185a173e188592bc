// Pawn structure terms, cached per thread by pawn key, with the king shelter
// that depends on the pawns plus the king square and castling rights.
#pragma once

#include <cstdint>

#include "types.h"

namespace Brenvik {
class Position;
}

namespace Brenvik::Eval {

struct PawnInfo {
    Key key;
    TaperedScore pawnScore[COLOR_COUNT];
    Bitboard passers[COLOR_COUNT];
    Bitboard pawnAttackSquares[COLOR_COUNT];
    Bitboard pawnAttackReach[COLOR_COUNT];
    int shelterKingSquare[COLOR_COUNT];
    TaperedScore shelterScore[COLOR_COUNT];
    int shelterCastling[COLOR_COUNT];
    int blockedPawnCount;

    TaperedScore score(Color c) const { return pawnScore[c]; }
    Bitboard passedPawns(Color c) const { return passers[c]; }
    Bitboard attackSquares(Color c) const { return pawnAttackSquares[c]; }
    Bitboard attackReach(Color c) const { return pawnAttackReach[c]; }
    int blockedCount() const { return blockedPawnCount; }
    int passedCount() const { return __builtin_popcountll(passers[WHITE] | passers[BLACK]); }
};

constexpr size_t PAWN_CACHE_SIZE = 131072;

struct PawnCache {
    PawnInfo entries[PAWN_CACHE_SIZE];

    PawnInfo& entryFor(Key k) { return entries[k & (PAWN_CACHE_SIZE - 1)]; }
};

// Lets the caller start loading an entry that an evaluation will soon read.
inline void prefetchPawnEntry(PawnCache* cache, Key k) {
    if (cache) __builtin_prefetch(&cache->entryFor(k));
}

// The calling thread's entry for the position, recomputed on a key mismatch.
PawnInfo& probePawns(const Position& pos);

// Shelter and storm for us as if its king stood on k.
TaperedScore shelterAt(const Position& pos, PawnInfo& info, Color us, Square k);

// Shelter, storm and pawn distance of us's king, cached in the entry until the
// king square or castling rights change.
TaperedScore kingShelterScore(PawnInfo& info, const Position& pos, Color us);

}  // namespace Brenvik::Eval
