// One self-play game for training data: a varied, balanced start, a fixed
// node budget per move, and adjudication of games whose outcome is clear.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/game_board.h"
#include "common/game_record.h"
#include "common/rng.h"
#include "search/instance.h"

namespace Brenvik::Training {

struct SelfPlaySettings {
    uint64_t nodesPerMove = 2500;       // a label's search finishes the iteration that passes this ...
    uint64_t nodeCapMultiple = 4;       // ... but never runs past this many times it (1: stop at the target)
    std::vector<std::string> openings;  // FENs; empty means the start position
    int randomPliesFromBook = 4;
    int randomPliesFromStart = 8;
    double chess960Share = 0.1;  // share of games from a random Chess960 start
    uint64_t balanceNodes = 20000;
    int balanceBound = 250;      // start positions scored beyond this are drawn again
    int winBound = 1000;         // both sides agree on a score this large ...
    int winPlies = 4;            // ... for this many plies: decided
    int drawBound = 12;          // scores this close to zero ...
    int drawPlies = 12;          // ... for this many plies ...
    int drawStartPly = 80;       // ... after this ply: a draw
    int maxPlies = 400;          // a game still running here is a draw
    bool useTablebases = false;  // end games the searcher's tables can decide
    int contempt = 0;            // labels must not lean toward the side to move
};

enum class Adjudication { None, ScoreWin, ScoreDraw, LengthDraw, Tablebase };

struct SelfPlayGame {
    Tools::GameRecord record;
    Tools::GameEnd end = Tools::GameEnd::None;
    Adjudication adjudication = Adjudication::None;
    uint64_t nodes = 0;
    uint64_t depthSum = 0;  // completed search depth over the recorded moves
};

// A random Chess960 start (one of the 960) as a FEN with file-letter castling.
std::string randomChess960Fen(Tools::SplitMix64& rng);

// Plays one game; false when stop was raised before it finished.
bool playSelfPlayGame(const SelfPlaySettings& s, Tools::SplitMix64& rng, Tools::GameBoard& board,
                      SearchInstance& searcher, const std::atomic<bool>& stop, SelfPlayGame& out);

}  // namespace Brenvik::Training
