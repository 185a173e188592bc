// The lines the search sends the GUI: principal variations with their
// scores, the move being searched, and the answer for a root without moves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types.h"

namespace Brenvik {

class Position;
struct RootCandidate;

// "cp N" in hundredths of an endgame pawn, or "mate N" in moves (negative
// when the side to move is being mated).
std::string scoreText(Value v);

// Expected score in permille for a value at the given game ply.
int winRate(Value v, int ply);

// Everything besides the root list that a principal-variation line shows.
struct SearchInfoInputs {
    int64_t elapsed = 0;  // milliseconds, or nodes in nodes-as-time mode
    uint64_t nodes = 0;
    uint64_t tablebaseHits = 0;
    int hashfull = 0;
    bool rootInTables = false;
    size_t multiPV = 1;
    bool showWdl = false;
    int gamePly = 0;
    bool chess960 = false;
    size_t pvLineIndex = 0;
};

// One line per PV shown, separated by "\n", without the final newline.
std::string formatPvInfo(const std::vector<RootCandidate>& candidates, const SearchInfoInputs& in, Depth depth,
                         Value alpha, Value beta);

// The same for a thread's root position with the search-wide figures.
std::string pvInfo(const Position& root, Depth depth, Value alpha, Value beta);

std::string currentMoveLine(Depth depth, Move move, uint64_t moveNumber, bool chess960);
std::string emptyRootLine(bool inCheck);

}  // namespace Brenvik
