// What the tests of two networks in one process share: the positions, a board
// owned by a search thread, and the searches of an instance in text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/movegen.h"
#include "board/position.h"
#include "frontend/search_info.h"
#include "search/instance.h"

namespace BrenvikTest::NetworkPair {

inline const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "6k1/pp3ppp/4p3/2P5/1P1r4/P3K3/5PPP/3R4 b - - 0 30",
};

// A position and the records of its plies, owned by a thread (or by nobody).
struct Board {
    Brenvik::Position pos;
    Brenvik::StateListPtr states = std::make_unique<Brenvik::StateList>(1);

    Board(const std::string& fen, Brenvik::PositionOwner* owner) { pos.setFromFen(fen, false, &states->back(), owner); }

    // The legal move a quarter of the way down the generated list: the same
    // on every board of the same position, and not always a pawn move.
    void playNextMove() {
        const Brenvik::MoveList<Brenvik::Legal> moves(pos);
        ASSERT_GT(moves.size(), 0u) << pos.toFen();
        states->emplace_back();
        pos.doMove(moves.begin()[moves.size() / 4].move, states->back());
    }
};

inline std::string describe(const Brenvik::InstanceResult& r) {
    return "bestmove " + Brenvik::moveToText(r.best, false) + " score " + Brenvik::scoreText(r.score) + " depth " +
           std::to_string(r.depth) + " nodes " + std::to_string(r.nodes);
}

// Each position searched to depth from a cleared instance.
inline std::vector<std::string> instanceSearches(Brenvik::SearchInstance& instance, int depth) {
    std::vector<std::string> out;
    for (const char* fen : FENS) {
        instance.clear();
        Board board(fen, nullptr);
        out.push_back(describe(instance.search(board.pos, 0, depth)));
    }
    return out;
}

}  // namespace BrenvikTest::NetworkPair
