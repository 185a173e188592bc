#include "tablebases/root_ranking.h"

#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"
#include "root_candidate.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace Brenvik {

namespace {

// Reported score of a move that wins (or loses) within the tables' reach.
constexpr Value TABLEBASE_WIN_SCORE = MATE_THRESHOLD - 1;  // 31753
// Ranks at or beyond this win or lose under the fifty-move rule.
constexpr int RULE50_RANK_BOUND = 900;
constexpr int TOP_RANK = 1000;

// Whether some position has repeated since the last capture or pawn move.
bool repeatedSinceZeroing(const Position& pos) {
    const PositionState* st = pos.currentState();
    for (int plies = std::min(st->halfmoveClock, st->pliesSinceNull); plies >= 4 && st; --plies) {
        if (st->repetitionDistance) return true;
        st = st->prev;
    }
    return false;
}

bool isMated(Position& pos) { return pos.checkers() && MoveList<Legal>(pos).size() == 0; }

// Ranks from the distance to zeroing after each move; a win that the
// fifty-move counter would spoil ranks lower the closer it gets to the limit.
bool rankByDistance(const TablebaseRegistry& tables, Position& pos, std::vector<RootCandidate>& candidates,
                    bool useRule50) {
    const int clock = pos.halfmoveClock();
    const bool repeated = repeatedSinceZeroing(pos);
    const int bound = useRule50 ? RULE50_RANK_BOUND : 1;

    for (RootCandidate& c : candidates) {
        const Move m = c.pv[0];
        PositionState st;
        pos.doMove(m, st);
        ProbeStatus status = Success;
        int dtz;
        if (pos.halfmoveClock() == 0) {
            dtz = zeroingDtz(-probeWdl(tables, pos, status));
        } else {
            dtz = -probeDtz(tables, pos, status);
            dtz += (dtz > 0) - (dtz < 0);  // one ply further from zeroing
        }
        if (dtz == 2 && isMated(pos)) dtz = 1;
        pos.undoMove(m);
        if (status == Failed) return false;

        int rank = 0;
        if (dtz > 0)
            rank = dtz + clock <= 99 && !repeated ? TOP_RANK : TOP_RANK - (dtz + clock);
        else if (dtz < 0)
            rank = clock - 2 * dtz < 100 ? -TOP_RANK : -TOP_RANK + (clock - dtz);
        c.tablebaseRank = rank;

        // Inside the bound the score stays a small edge of at least 3, like a
        // fraction of a pawn, growing as the win comes safely within reach.
        if (rank >= bound)
            c.tablebaseScore = TABLEBASE_WIN_SCORE;
        else if (rank > 0)
            c.tablebaseScore = std::max(3, rank - 800) * PAWN_VALUE_EG / 200;
        else if (rank == 0)
            c.tablebaseScore = DRAW_VALUE;
        else if (rank > -bound)
            c.tablebaseScore = std::min(-3, rank + 800) * PAWN_VALUE_EG / 200;
        else
            c.tablebaseScore = -TABLEBASE_WIN_SCORE;
    }
    return true;
}

// Without DTZ tables only the result after each move is known.
bool rankByResult(const TablebaseRegistry& tables, Position& pos, std::vector<RootCandidate>& candidates,
                  bool useRule50) {
    static constexpr int RANK_OF[5] = {-1000, -899, 0, 899, 1000};  // loss .. win
    static constexpr Value SCORE_OF[5] = {-TABLEBASE_WIN_SCORE, -2, 0, 2, TABLEBASE_WIN_SCORE};
    for (RootCandidate& c : candidates) {
        const Move m = c.pv[0];
        PositionState st;
        pos.doMove(m, st);
        ProbeStatus status = Success;
        int wdl = -probeWdl(tables, pos, status);
        pos.undoMove(m);
        if (status == Failed) return false;
        c.tablebaseRank = RANK_OF[wdl + 2];
        if (!useRule50) wdl = wdl > 0 ? Win : wdl < 0 ? Loss : Draw;
        c.tablebaseScore = SCORE_OF[wdl + 2];
    }
    return true;
}

}  // namespace

void rankRootMoves(const TablebaseRegistry& tables, Position& pos, std::vector<RootCandidate>& candidates,
                   TablebaseSettings& limits) {
    if (candidates.empty()) return;

    limits.rootInTables = false;
    if (limits.probeLimit > tables.maxPieces()) {
        limits.probeLimit = tables.maxPieces();
        limits.probeDepth = 0;
    }

    bool rankedByDistance = true;
    if (limits.probeLimit >= pos.countOnBoard() && !pos.castlingRights()) {
        limits.rootInTables = rankByDistance(tables, pos, candidates, limits.useRule50);
        if (!limits.rootInTables) {
            rankedByDistance = false;
            limits.rootInTables = rankByResult(tables, pos, candidates, limits.useRule50);
        }
    }

    if (limits.rootInTables) {
        std::stable_sort(candidates.begin(), candidates.end(), [](const RootCandidate& a, const RootCandidate& b) {
            return a.tablebaseRank > b.tablebaseRank;
        });
        // Exact distances make probing inside the search pointless, and so
        // does a root that the tables show is not won.
        if (rankedByDistance || candidates[0].tablebaseScore <= 0) limits.probeLimit = 0;
    } else {
        for (RootCandidate& c : candidates) c.tablebaseRank = 0;
    }
}

}  // namespace Brenvik
