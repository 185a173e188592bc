// Search threads: each owns its caches, statistics and root data and shares
// only the transposition table and a few atomic flags with the others.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "types.h"

namespace Brenvik {

namespace Eval {
struct PawnCache;
struct MaterialCache;
}  // namespace Eval

class Thread {
public:
    explicit Thread(size_t index);
    virtual ~Thread();
    virtual void search();

    // Per-thread evaluation caches, allocated and zero-filled with the thread.
    Eval::PawnCache* pawnCache = nullptr;
    Eval::MaterialCache* materialCache = nullptr;

    size_t threadIndex = 0;
    std::atomic<uint64_t> nodeCount{0};
    std::atomic<uint64_t> tablebaseHits{0};
    std::atomic<uint64_t> bestMoveChangeCount{0};

    // Set by the root search before each iteration, read by the classical evaluation.
    TaperedScore contempt = SCORE_ZERO;
};

}  // namespace Brenvik
