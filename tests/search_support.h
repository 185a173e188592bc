// In-process searches for the tests: the engine's tables, options and one
// pool of threads, with a position set up the way "position" does it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "frontend/engine.h"
#include "frontend/options.h"
#include "frontend/settings.h"
#include "network/loader.h"
#include "search/limits.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "test_init.h"

namespace Brenvik::SearchTesting {

// The test process's engine, made on first use: the tables, the options with
// the classical evaluation, and a one-thread pool.
inline Engine& engine() {
    static Engine theEngine;
    static const bool ready = [] {
        theEngine.options.assign("Use NNUE", "false");
        theEngine.pool.setThreadCount(1, Settings::hashMegabytes(theEngine.options));
        theEngine.searchClear();
        return true;
    }();
    (void)ready;
    return theEngine;
}

inline void initEngine() { engine(); }

// A game position: the FEN, then moves in coordinate text.
struct Game {
    Position pos;
    StateListPtr states = std::make_unique<StateList>(1);

    explicit Game(const std::string& fen, const std::vector<std::string>& moves = {}) {
        pos.setFromFen(fen, false, &states->back(), engine().pool.main());
        for (const std::string& text : moves) play(text);
    }

    bool play(const std::string& text) {
        for (const ScoredMove& m : MoveList<Legal>(pos))
            if (moveToText(m.move, false) == text) {
                play(m.move);
                return true;
            }
        return false;
    }

    void play(Move m) {
        states->emplace_back();
        pos.doMove(m, states->back());
    }
};

inline SearchLimits depthLimit(int depth) {
    SearchLimits limits;
    limits.startTime = now();
    limits.depth = depth;
    return limits;
}

inline SearchLimits nodeLimit(uint64_t nodes) {
    SearchLimits limits;
    limits.startTime = now();
    limits.nodes = nodes;
    return limits;
}

// Runs one search to its end and returns the reported root list.
inline const RootCandidates& think(Game& game, const SearchLimits& limits) {
    engine().pool.startThinking(game.pos, game.states, limits, false, Settings::search(engine().options),
                                Settings::tablebaseRules(engine().options));
    engine().pool.waitForSearchFinished();
    return engine().pool.main()->rootCandidates;
}

inline const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace Brenvik::SearchTesting
