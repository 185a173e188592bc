// What the owner of a position lends to the code that works on it: the
// counter that move making counts nodes on, the evaluation caches, the
// network, and the contempt that the evaluation adds. A search thread is one;
// a position without an owner is only set up, played on and looked at.
#pragma once

#include <atomic>
#include <cstdint>

#include "types.h"

namespace Brenvik {

namespace Eval {
struct PawnCache;
struct MaterialCache;
namespace NNUE {
struct RefreshCache;
struct NetworkView;
}  // namespace NNUE
}  // namespace Eval

struct PositionOwner {
    std::atomic<uint64_t> nodeCount{0};

    // Allocated and zero-filled with the owner; the evaluation of the
    // owner's positions uses only these.
    Eval::PawnCache* pawnCache = nullptr;
    Eval::MaterialCache* materialCache = nullptr;
    // The network's feature sums by king square; null for an owner that does
    // not search, whose positions refresh from the biases.
    Eval::NNUE::RefreshCache* refreshCache = nullptr;
    // The network the owner's positions are evaluated with, and whether it is
    // on. Every owner that plays moves or evaluates is handed one (the
    // network's NO_NETWORK when it has none); the view outlives the owner.
    const Eval::NNUE::NetworkView* network = nullptr;

    // Set by the root search before each iteration, read by the classical evaluation.
    TaperedScore contempt = SCORE_ZERO;
};

}  // namespace Brenvik
