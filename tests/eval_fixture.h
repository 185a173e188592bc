// Shared set-up for the evaluation tests: the start-up tables, one search
// thread with its caches, and positions that live as long as the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/trace.h"
#include "search/thread.h"
#include "test_init.h"

namespace Brenvik::EvalTesting {


class EvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::initEngineTables();
        thread = std::make_unique<Thread>(0);
        // The thread may already own its caches; only what is made here is freed here.
        ownsCaches = !thread->pawnCache && !thread->materialCache;
        if (ownsCaches) Eval::allocateCaches(*thread);
    }

    void TearDown() override {
        if (ownsCaches) Eval::releaseCaches(*thread);
        boards.clear();
        thread.reset();
    }

    Position& setup(const std::string& fen, bool chess960 = false) {
        Board& b = boards.emplace_back();
        b.pos.setFromFen(fen, chess960, &b.states.emplace_back(), thread.get());
        return b.pos;
    }

    // The colour-flipped twin of pos, as a separate position.
    Position& flipped(const Position& pos) {
        Position& twin = setup(pos.toFen(), pos.isChess960());
        twin.flip();
        return twin;
    }

    struct Board {
        Position pos;
        std::deque<PositionState> states;
    };

    std::unique_ptr<Thread> thread;
    std::deque<Board> boards;
    // What traced evaluations record their terms in.
    Eval::EvalTraceTable traceTable{};
    bool ownsCaches = false;
};

}  // namespace Brenvik::EvalTesting
