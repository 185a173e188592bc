// Win/draw/loss and distance-to-zeroing probes. A table knows neither castling
// rights nor en passant captures, so captures (and, for distances, pawn moves)
// are searched here and the table is asked only about what remains.
#pragma once

#include "types.h"

namespace Brenvik {

class Position;
class TablebaseRegistry;

enum WdlScore : int {
    Loss = -2,
    BlessedLoss = -1,  // lost, but drawn under the fifty-move rule
    Draw = 0,
    CursedWin = 1,  // won, but drawn under the fifty-move rule
    Win = 2
};

enum ProbeStatus : int {
    OpponentSide = -1,  // the DTZ table stores the other side to move
    Failed = 0,         // a needed table is missing or unusable; the value means nothing
    Success = 1,
    ZeroingBestMove = 2  // the best move is a capture or pawn move, or every move was searched
};

// Probes look up the tables of the given registry. The position is changed
// while probing and restored before returning.
WdlScore probeWdl(const TablebaseRegistry& tables, Position& pos, ProbeStatus& status);
// Signed plies to the next capture or pawn move under best play: positive
// when the side to move wins, negative when it loses, 0 for a draw.
int probeDtz(const TablebaseRegistry& tables, Position& pos, ProbeStatus& status);
// The distance of a zeroing move that reaches the given result.
int zeroingDtz(int wdl);

}  // namespace Brenvik
