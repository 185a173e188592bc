// "go": the search limits of one command, and handing them to the search.
#pragma once

#include <iosfwd>

#include "board/position.h"
#include "search/limits.h"

namespace Brenvik {

class Engine;

struct GoRequest {
    SearchLimits limits;
    bool ponder = false;
};

// Reads the words after "go". startTime is taken before anything is read;
// "searchmoves" takes every remaining word as a move (NO_MOVE when it is not
// legal); a number that fails to read ends the reading.
GoRequest parseGoCommand(const Position& position, std::istream& words);

// The "go" handler: parses the limits and hands them to the search threads
// (which also run "perft"). acrossRanks: the GUI's "go", which every rank of
// a cluster searches; the benchmark's stay on this rank.
void goCommand(Engine& engine, Position& position, std::istream& words, StateListPtr& states, bool acrossRanks = false);

}  // namespace Brenvik
