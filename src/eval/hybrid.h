// The choice, position by position, between the network and the classical
// evaluation, and the scaling of the network's raw output.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tunable.h"
#include "types.h"

namespace Brenvik {
class Position;
}

namespace Brenvik::Eval {

// What the choice looks at, all kept incrementally by the position.
struct BlendInputs {
    int psqEndgame;       // endgame half of the piece-square score, White's view
    int nonPawnMaterial;  // both sides, midgame piece values
    int pawnCount;        // both sides
    int halfmoveClock;
    uint64_t nodeCount;    // of the searching thread
    bool oppositeBishops;  // one bishop each, on squares of different colours
};

BlendInputs blendInputsOf(const Position& pos);

// The network's raw output times ((NETWORK_SCALE_PER_PAWN x pawns + non-pawn
// material) / 32 + BASE - PER_CLOCK_PLY x halfmove clock) / DIVISOR. The
// trainer fits its labels through the same scale.
constexpr int NETWORK_SCALE_BASE = 580;
constexpr int NETWORK_SCALE_PER_PAWN = 504;
constexpr int NETWORK_SCALE_PER_CLOCK_PLY = 4;
constexpr int NETWORK_SCALE_DIVISOR = 1024;

// The network value scaled to the material left and the fifty-move
// counter, with the tempo and, in Chess960, the cornered-bishop correction.
Value scaledNetworkValue(const Position& pos);

// Chess960 bishops shut in a corner by their own pawn, side to move's view.
Value corneredBishopCorrection(const Position& pos);

// The classical evaluation takes a position whose piece-square balance,
// times 16, passes (halfmove clock + 16) x (non-pawn material / 64 + this).
TUNABLE(int, BLEND_CLASSICAL_BASE, 699, 300, 1200, 30);
// A lopsided position whose classical value, times 16, stays below
// (halfmove clock + 16) x this goes back to the network.
TUNABLE(int, BLEND_FALLBACK_BASE, 176, 50, 400, 12);
// Above this balance one position in eight goes to the classical evaluation.
TUNABLE(int, BLEND_RANDOM_CHOICE_MIN_IMBALANCE, 27, 0, 200, 6);

// The value before fifty-move damping and clamping. classical() and
// network() are called only when their value is needed.
template <class Classical, class Network>
Value blendEvaluations(const BlendInputs& in, Classical classical, Network network) {
    constexpr uint64_t NODE_MASK = 0xB;  // one position in eight by the node counter
    constexpr int LOW_MATERIAL = 2 * ROOK_VALUE_MG;

    const int imbalance = std::abs(in.psqEndgame);
    const int clockWeight = in.halfmoveClock + 16;
    const int classicalBound = clockWeight * (in.nonPawnMaterial / 64 + BLEND_CLASSICAL_BASE);
    const bool randomChoice = (in.nodeCount & NODE_MASK) == 0;

    // A piece-square balance this lopsided is better judged by hand.
    const bool preferClassical = 16 * imbalance > classicalBound;
    const bool useClassical = preferClassical || (imbalance > BLEND_RANDOM_CHOICE_MIN_IMBALANCE && randomChoice);

    // Very little material: the classical endgame knowledge decides.
    if (in.nonPawnMaterial == BISHOP_VALUE_MG || (in.nonPawnMaterial < LOW_MATERIAL && in.pawnCount <= 1))
        return classical();
    if (!useClassical) return network();

    Value v = classical();
    if (preferClassical) {
        // The imbalance promised more than the classical value delivers:
        // ask the network after all.
        const int weight = 16 * std::abs(v);
        if (weight < clockWeight * BLEND_FALLBACK_BASE ||
            (in.oppositeBishops && weight < classicalBound && randomChoice))
            v = network();
    }
    return v;
}

}  // namespace Brenvik::Eval
