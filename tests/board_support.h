// A position with its own list of per-ply records, driven by move texts.
#pragma once

#include <deque>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "test_init.h"

namespace Brenvik::Testing {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct Game {
    Position pos;
    std::deque<PositionState> states;

    explicit Game(const std::string& fen = START_FEN, bool chess960 = false, PositionOwner* owner = nullptr) {
        initEngineTables();
        states.emplace_back();
        pos.setFromFen(fen, chess960, &states.back(), owner);
    }

    // The legal move written as text, or NO_MOVE.
    Move legal(const std::string& text) const {
        for (const ScoredMove& m : MoveList<Legal>(pos))
            if (moveToText(m.move, pos.isChess960()) == text) return m.move;
        return NO_MOVE;
    }

    // Plays space-separated moves; false at the first one that is not legal.
    bool play(const std::string& moves) {
        size_t at = 0;
        while (at < moves.size()) {
            size_t end = moves.find(' ', at);
            if (end == std::string::npos) end = moves.size();
            Move m = legal(moves.substr(at, end - at));
            if (m == NO_MOVE) return false;
            states.emplace_back();
            pos.doMove(m, states.back());
            at = end + 1;
        }
        return true;
    }
};

}  // namespace Brenvik::Testing
