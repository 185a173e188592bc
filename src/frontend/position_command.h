// "position": set the loop's position from the start position or a FEN and
// play a list of moves on it; and the reading of moves in coordinate text.
#pragma once

#include <iosfwd>
#include <string>

#include "board/position.h"
#include "types.h"

namespace Brenvik {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The legal move written as text (e2e4, e7e8q; castling as e1g1, or e1h1 in
// Chess960), or NO_MOVE. A promotion letter may be in either case.
Move parseMove(const Position& position, std::string text);

// The words after "position". Replaces states with a fresh list; an unknown
// first word changes nothing, and a FEN that cannot describe a position is
// refused with an "info string" message, keeping the previous position. A FEN
// is read in Chess960 mode when chess960 is set ("UCI_Chess960").
void positionCommand(Position& position, std::istream& words, StateListPtr& states, PositionOwner* owner,
                     bool chess960);

}  // namespace Brenvik
