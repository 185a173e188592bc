#include "network/accumulator.h"

#include "board/position.h"
#include "board/position_owner.h"
#include "network/features.h"
#include "network/kernels.h"
#include "network/refresh_cache.h"

namespace Brenvik::Eval::NNUE {

namespace {

const FeatureChanges NO_CHANGES{};

bool ownKingMoved(const PositionState& st, Color perspective) {
    return st.changed.piece[0] == makePiece(perspective, KING);
}

constexpr bool isPieceCode(Piece p) { return (p >= W_PAWN && p <= W_KING) || (p >= B_PAWN && p <= B_KING); }

// Moves made while the network was switched off leave their entries
// unfilled (zeroed records show piece 0). Such a ply cannot be bridged; it
// forces a refresh instead of reading columns that do not exist.
bool changesRecorded(const PositionState& st) {
    const ChangedPieces& c = st.changed;
    if (c.count < 0 || c.count > 3) return false;
    for (int e = 0; e < c.count; ++e)
        if (!isPieceCode(c.piece[e]) || c.from[e] < 0 || c.from[e] > SQUARE_NONE || c.to[e] < 0 ||
            c.to[e] > SQUARE_NONE)
            return false;
    return true;
}

// Features removed and added by the move that led to st. Kings are never
// features; the own king did not move (or we would be refreshing).
void collectChanges(const PositionState& st, Color perspective, Square ownKing, FeatureChanges& out) {
    for (int e = 0; e < st.changed.count; ++e) {
        Piece p = st.changed.piece[e];
        if (typeOf(p) == KING) continue;
        if (st.changed.from[e] != SQUARE_NONE)
            out.removed.push(uint32_t(featureIndex(perspective, st.changed.from[e], p, ownKing)));
        if (st.changed.to[e] != SQUARE_NONE)
            out.added.push(uint32_t(featureIndex(perspective, st.changed.to[e], p, ownKing)));
    }
}

void collectAllPieces(const Position& pos, Color perspective, Square ownKing, FeatureList& added) {
    for (Bitboard b = pos.pieces() & ~pos.pieces(KING); b;) {
        Square s = popLsb(b);
        added.push(uint32_t(featureIndex(perspective, s, pos.pieceOn(s), ownKing)));
    }
}

// Recomputes the sums of st from scratch. With the owner's cache the sums last
// built for this king square are the base and only the pieces that differ
// from the placement they were built for are applied; the wrapping 16-bit
// sums do not depend on the order of the columns, so the result is exactly
// that of adding every piece to the biases.
template <class Kernels>
void refresh(const NetworkView& net, const Position& pos, Color perspective, PositionState& st) {
    const FeatureLayer& featureLayer = *net.features;
    const Square ownKing = pos.kingSquare(perspective);
    int16_t* sums = st.accumulator.sums[perspective];
    st.accumulator.status[perspective] = Ready;
    FeatureChanges changes;
    RefreshCache* cache = pos.owner() ? pos.owner()->refreshCache : nullptr;
    if (!cache) {
        collectAllPieces(pos, perspective, ownKing, changes.added);
        Kernels::updateSums(featureLayer, featureLayer.biases, sums, changes, nullptr, nullptr);
        return;
    }

    RefreshEntry& entry = cache->entryFor(perspective, ownKing, net.epoch);
    const int16_t* base = featureLayer.biases;
    if (entry.valid) {
        int differing = 0;
        for (Color c : {WHITE, BLACK})
            for (int t = 0; t < CACHED_PIECE_TYPES; ++t)
                differing += popcount(entry.pieces[c][t] ^ pos.pieces(c, PieceType(PAWN + t)));
        // Past the number of pieces on the board, a recount is cheaper.
        if (differing <= pos.countOnBoard() - 2) {
            base = entry.sums;
            for (Color c : {WHITE, BLACK})
                for (int t = 0; t < CACHED_PIECE_TYPES; ++t) {
                    const Piece p = makePiece(c, PieceType(PAWN + t));
                    const Bitboard now = pos.pieces(c, PieceType(PAWN + t));
                    for (Bitboard gone = entry.pieces[c][t] & ~now; gone;)
                        changes.removed.push(uint32_t(featureIndex(perspective, popLsb(gone), p, ownKing)));
                    for (Bitboard come = now & ~entry.pieces[c][t]; come;)
                        changes.added.push(uint32_t(featureIndex(perspective, popLsb(come), p, ownKing)));
                }
        }
    }
    if (base == featureLayer.biases) collectAllPieces(pos, perspective, ownKing, changes.added);

    // The entry and the ply get the same sums in one pass.
    Kernels::updateSums(featureLayer, base, entry.sums, changes, sums, &NO_CHANGES);
    for (Color c : {WHITE, BLACK})
        for (int t = 0; t < CACHED_PIECE_TYPES; ++t) entry.pieces[c][t] = pos.pieces(c, PieceType(PAWN + t));
    entry.valid = true;
}

// base has valid sums and next is the ply right after it on the way to cur.
// Both next and cur end up valid, so the next evaluation a ply deeper
// usually finds cur as its base.
template <class Kernels>
void update(const FeatureLayer& featureLayer, const Position& pos, Color perspective, const PositionState& base,
            PositionState& next, PositionState& cur) {
    Square ownKing = pos.kingSquare(perspective);
    FeatureChanges first;
    collectChanges(next, perspective, ownKing, first);
    if (&next == &cur) {
        Kernels::updateSums(featureLayer, base.accumulator.sums[perspective], cur.accumulator.sums[perspective], first,
                            nullptr, nullptr);
    } else {
        FeatureChanges rest;
        for (const PositionState* st = &cur; st != &next; st = st->prev)
            collectChanges(*st, perspective, ownKing, rest);
        Kernels::updateSums(featureLayer, base.accumulator.sums[perspective], next.accumulator.sums[perspective], first,
                            cur.accumulator.sums[perspective], &rest);
        next.accumulator.status[perspective] = Ready;
    }
    cur.accumulator.status[perspective] = Ready;
}

}  // namespace

template <class Kernels>
void syncAccumulatorWith(const NetworkView& net, const Position& pos, Color perspective) {
    PositionState& cur = *pos.currentState();
    AccumulatorStatus status = cur.accumulator.status[perspective];
    if (status == Ready) return;
    if (status == NeedsRefresh || ownKingMoved(cur, perspective) || !changesRecorded(cur))
        return refresh<Kernels>(net, pos, perspective, cur);

    // A refresh adds one column per non-king piece; an update walking back
    // costs about (changes + 1) per ply, so it may not cost more than that.
    int budget = pos.countOnBoard() - 2 - (cur.changed.count + 1);
    PositionState* next = &cur;
    while (budget >= 0) {
        PositionState* prev = next->prev;
        if (!prev || prev->accumulator.status[perspective] == NeedsRefresh) break;
        if (prev->accumulator.status[perspective] == Ready)
            return update<Kernels>(*net.features, pos, perspective, *prev, *next, cur);
        if (ownKingMoved(*prev, perspective) || !changesRecorded(*prev)) break;
        budget -= prev->changed.count + 1;
        next = prev;
    }
    refresh<Kernels>(net, pos, perspective, cur);
}

template void syncAccumulatorWith<ScalarKernels>(const NetworkView&, const Position&, Color);
#if defined(BRENVIK_SIMD_X86)
template void syncAccumulatorWith<Avx2Kernels>(const NetworkView&, const Position&, Color);
template void syncAccumulatorWith<Ssse3Kernels>(const NetworkView&, const Position&, Color);

void syncAccumulator(const NetworkView& net, const Position& pos, Color perspective) {
    if (processorHasAvx2())
        syncAccumulatorWith<Avx2Kernels>(net, pos, perspective);
    else
        syncAccumulatorWith<Ssse3Kernels>(net, pos, perspective);
}
#elif defined(BRENVIK_SIMD_NEON)
template void syncAccumulatorWith<NeonKernels>(const NetworkView&, const Position&, Color);

void syncAccumulator(const NetworkView& net, const Position& pos, Color perspective) {
    syncAccumulatorWith<NeonKernels>(net, pos, perspective);
}
#else
void syncAccumulator(const NetworkView& net, const Position& pos, Color perspective) {
    syncAccumulatorWith<ScalarKernels>(net, pos, perspective);
}
#endif

}  // namespace Brenvik::Eval::NNUE
