// One game on the engine's own board code: moves checked for legality,
// the rules that end a game, and the notation a PGN file needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "types.h"

namespace Brenvik {
class Thread;
}

namespace Brenvik::Tools {

enum class GameEnd { None, Checkmate, Stalemate, Repetition, FiftyMoves, InsufficientMaterial };

const char* gameEndText(GameEnd end);

class GameBoard {
public:
    // The thread is the one move making counts nodes on; it must outlive the board.
    explicit GameBoard(Thread* owner);

    // False (board unchanged) for a FEN the engine refuses.
    bool setStart(const std::string& fen, bool chess960);
    // Plays a legal move; false (and nothing played) for anything else.
    bool play(Move m);
    // The legal move with this UCI text, or NO_MOVE.
    Move parseMove(const std::string& text) const;

    // How the game stands after the moves played so far. Mate and stalemate
    // come before the fifty-move rule (a mate on the hundredth ply counts).
    GameEnd end() const;
    bool insufficientMaterial() const;
    // Occurrences of the current position among those since the last capture or pawn move.
    int repetitions() const;

    // Standard algebraic notation of a legal move in the current position.
    std::string san(Move m) const;

    Position& position() { return pos; }
    const Position& position() const { return pos; }
    const std::string& startFen() const { return start; }
    const std::vector<Move>& moves() const { return played; }
    Color sideToMove() const { return pos.side(); }

private:
    Thread* thread;
    Position pos;
    StateListPtr states;
    std::vector<Key> keys;  // key of every position of the game, the start included
    std::vector<Move> played;
    std::string start;
    bool chess960 = false;
};

}  // namespace Brenvik::Tools
