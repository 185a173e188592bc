/*
 * Builds the text of the search's info lines. pvInfo gathers the search-wide figures from the
 * root's thread and its context into a SearchInfoInputs; formatPvInfo turns these and the root
 * list into lines, taking the score text from scoreText and the win and loss shares from winRate.
 * Nothing here writes output: the strings go back to the caller.
 */
#include "frontend/search_info.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "board/position.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/root_ranking.h"

namespace Brenvik {

namespace {

// Scores are shown in hundredths of an endgame pawn.
constexpr int DISPLAY_PAWN = PAWN_VALUE_EG;
constexpr int64_t HASHFULL_AFTER_MS = 1000;

}  // namespace

std::string scoreText(Value v) {
    if (v > -MATE_THRESHOLD && v < MATE_THRESHOLD) return "cp " + std::to_string(v * 100 / DISPLAY_PAWN);
    // Halving turns plies into moves. A value four plies above -MATE_VALUE gives -4 / 2, so "mate
    // -2", and -MATE_VALUE itself gives "mate 0", which emptyRootLine uses for a checkmated root.
    const int moves = v > 0 ? (INFINITE_VALUE - v) / 2 : (-MATE_VALUE - v) / 2;
    return "mate " + std::to_string(moves);
}

int winRate(Value v, int ply) {
    // A logistic curve whose centre and width follow the game's progress.
    const double m = std::min(ply, 240) / 64.0;
    const double a = ((-8.24404295 * m + 64.23892342) * m - 95.73056462) * m + 153.86478679;
    const double b = ((-3.37154371 * m + 28.44489198) * m - 56.67657741) * m + 72.05858751;
    const double x = std::clamp(double(100 * v) / double(DISPLAY_PAWN), -1000.0, 1000.0);
    // Where x equals a, the exponential is 1 and the result 500. The added 0.5 makes the cast
    // round to the nearest permille.
    return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string formatPvInfo(const std::vector<RootCandidate>& candidates, const SearchInfoInputs& in, Depth depth,
                         Value alpha, Value beta) {
    // One is added so that the nps division below has a divisor of at least 1 when no time has
    // passed yet.
    const int64_t elapsed = in.elapsed + 1;
    const size_t lines = std::min(in.multiPV, candidates.size());
    const uint64_t tbHits = in.tablebaseHits + (in.rootInTables ? candidates.size() : 0);

    std::ostringstream out;
    bool first = true;
    for (size_t i = 0; i < lines; ++i) {
        const RootCandidate& c = candidates[i];
        // A score still at -INFINITE_VALUE has no result at this depth, so the line falls back to
        // the previous score and to depth - 1. At depth 1 such lines after the first are left out.
        const bool updated = c.score != -INFINITE_VALUE;
        if (depth == 1 && !updated && i > 0) continue;

        const Depth d = updated ? depth : std::max(1, depth - 1);
        Value v = updated ? c.score : c.previousScore;
        if (v == -INFINITE_VALUE) v = 0;
        // With the root in the tables, the table score replaces the search's value, except that a
        // mate score is kept.
        const bool fromTables = in.rootInTables && std::abs(v) < MATE_THRESHOLD;
        if (fromTables) v = c.tablebaseScore;

        if (!first) out << '\n';
        first = false;
        out << "info depth " << d << " seldepth " << c.selectiveDepth << " multipv " << i + 1 << " score "
            << scoreText(v);
        if (in.showWdl) {
            const int win = winRate(v, in.gamePly);
            const int loss = winRate(-v, in.gamePly);
            // The draw share is the remainder, so the three add up to 1000: 300 won and 100 lost
            // leave 600.
            out << " wdl " << win << ' ' << 1000 - win - loss << ' ' << loss;
        }
        // The window belongs to the line being searched, so the others get no bound mark, and
        // neither does a score taken from the tables.
        if (!fromTables && i == in.pvLineIndex) {
            if (v >= beta)
                out << " lowerbound";
            else if (v <= alpha)
                out << " upperbound";
        }
        out << " nodes " << in.nodes << " nps " << in.nodes * 1000 / uint64_t(elapsed);
        if (elapsed > HASHFULL_AFTER_MS) out << " hashfull " << in.hashfull;
        out << " tbhits " << tbHits << " time " << elapsed << " pv";
        for (Move m : c.pv) out << ' ' << moveToText(m, in.chess960);
    }
    return out.str();
}

std::string pvInfo(const Position& root, Depth depth, Value alpha, Value beta) {
    // The root must belong to a search thread, since that thread supplies the context and the root
    // list.
    const Thread* th = threadOf(root);
    const SearchContext& ctx = *th->context;
    SearchInfoInputs in;
    in.elapsed = ctx.time.elapsed();
    in.nodes = ctx.nodesSearched();
    in.tablebaseHits = ctx.tablebaseHitsTotal();
    in.hashfull = ctx.hashfull();
    in.rootInTables = ctx.tablebases.rootInTables;
    in.multiPV = ctx.options.multiPV;
    in.showWdl = ctx.options.showWdl;
    in.gamePly = root.gamePlyCount();
    in.chess960 = root.isChess960();
    in.pvLineIndex = th->pvLineIndex;
    return formatPvInfo(th->rootCandidates, in, depth, alpha, beta);
}

std::string currentMoveLine(Depth depth, Move move, uint64_t moveNumber, bool chess960) {
    return "info depth " + std::to_string(depth) + " currmove " + moveToText(move, chess960) + " currmovenumber " +
           std::to_string(moveNumber);
}

std::string emptyRootLine(bool inCheck) { return "info depth 0 score " + scoreText(inCheck ? -MATE_VALUE : 0); }

}  // namespace Brenvik
