// What a search tells whoever watches it. The UCI front end turns each call
// into protocol lines; a search that nobody watches keeps the defaults,
// which say nothing.
#pragma once

#include <cstdint>

#include "types.h"

namespace Brenvik {

class Position;

class SearchReporter {
public:
    virtual ~SearchReporter() = default;

    // The lines of a thread's root after an iteration, a fail low or a fail
    // high; alpha and beta are the window that was searched.
    virtual void iteration(const Position& /*root*/, Depth /*depth*/, Value /*alpha*/, Value /*beta*/) {}
    // The root move the main thread has started on.
    virtual void currentMove(Depth /*depth*/, Move /*move*/, uint64_t /*moveNumber*/, bool /*chess960*/) {}
    // The root has no legal move.
    virtual void noLegalMove(bool /*inCheck*/) {}
    // The end of every search; ponder is NO_MOVE when there is none.
    virtual void bestMove(Move /*best*/, Move /*ponder*/, bool /*chess960*/) {}
    // "go perft": one root move with its leaf count, then the total.
    virtual void perftMove(Move /*move*/, uint64_t /*leaves*/, bool /*chess960*/) {}
    virtual void perftTotal(uint64_t /*leaves*/) {}
    // Polled with the clock by the main thread while it searches; tick is
    // the search's start plus its elapsed time.
    virtual void clockTick(int64_t /*tick*/) {}

    // The reporter that says nothing.
    static SearchReporter& silent();
};

}  // namespace Brenvik
