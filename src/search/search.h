// The node searches and what the root search shares with them.
#pragma once

#include <cstddef>

#include "search/history.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "types.h"

namespace Brenvik {

class Position;

enum NodeKind { PvNode, NonPvNode };

enum class AnalysisContempt { Off, White, Black, Both };

// Option values copied when a search starts, so that a "setoption" arriving
// meanwhile never races with the threads reading them.
struct SearchOptions {
    size_t multiPV = 1;
    int skillLevel = 20;
    bool limitStrength = false;
    int elo = 1350;
    int contempt = 24;
    AnalysisContempt analysisContempt = AnalysisContempt::Both;
    bool analyseMode = false;
    bool showWdl = false;
    TimeSettings time;

    static SearchOptions fromOptions();
    // Whether "Skill Level" or "UCI_LimitStrength" weakens the play.
    bool strengthLimited() const { return skillLevel < 20 || limitStrength; }
};

extern SearchOptions SearchConfig;

// Fail-soft alpha-beta; the PV kind searches the root and principal lines.
template <NodeKind NT>
Value search(Position& pos, PlyFrame* frame, Value alpha, Value beta, Depth depth, bool cutNode);

template <NodeKind NT>
Value qsearch(Position& pos, PlyFrame* frame, Value alpha, Value beta, Depth depth);

// Late-move reduction in plies.
inline int reduction(bool improving, Depth depth, int moveCount) {
    const int r = reductionTable[depth] * reductionTable[moveCount];
    return (r + 503) / 1024 + (!improving && r > 915 ? 1 : 0);
}

// Appends a reply from the table to a one-move line; true when the line
// then holds a move to ponder on.
bool extractPonderMove(RootCandidate& candidate, Position& pos);

}  // namespace Brenvik
