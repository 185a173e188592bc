// Staged move picking: the moves most likely to cut a node come first, and
// each group is generated only when the ones before it did not cut.
#pragma once

#include "search/history.h"
#include "types.h"

namespace Brenvik {

class Position;

// The stages of a picker, in the order they run.
namespace Stage {
enum : int {
    TableMove,
    InitCaptures,
    GoodCaptures,
    Refutations,
    InitQuiets,
    Quiets,
    BadCaptures,
    EvasionTableMove,
    InitEvasions,
    Evasions,
    ProbeTableMove,
    InitProbeCaptures,
    ProbeCaptures,
    QuiescenceTableMove,
    InitQuiescenceCaptures,
    QuiescenceCaptures,
    InitQuietChecks,
    QuietChecks
};
}  // namespace Stage

// Orders quiet moves by descending score down to limit; moves below it keep
// their order behind the sorted part. The first move is always in the sorted part.
void partialInsertionSort(ScoredMove* begin, ScoredMove* end, int limit);

class MoveOrderer {
public:
    // The main search. followUps holds the tables selected 1, 2, 4 and 6 plies back.
    MoveOrderer(const Position& pos, Move tableMove, Depth depth, const QuietHistory* quiet,
                const NearRootHistory* nearRoot, const CaptureHistory* captures,
                const PieceSquareHistory* const* followUps, Move counterMove, const Move* killers, int ply);
    // The quiescence search.
    MoveOrderer(const Position& pos, Move tableMove, Depth depth, const QuietHistory* quiet,
                const CaptureHistory* captures, const PieceSquareHistory* const* followUps, Square recaptureSquare);
    // Captures that win at least threshold by static exchange.
    MoveOrderer(const Position& pos, Move tableMove, Value threshold, const CaptureHistory* captures);

    MoveOrderer(const MoveOrderer&) = delete;
    MoveOrderer& operator=(const MoveOrderer&) = delete;

    // The next move, or NO_MOVE when none is left. Once skipQuiets has been
    // passed as true no further quiet move is returned.
    Move nextMove(bool skipQuiets = false);

    int currentStage() const { return stage; }

private:
    enum ScoreKind { CaptureScores, QuietScores, EvasionScores };
    template <ScoreKind K>
    void score();
    // Brings the best remaining move to the cursor and returns it.
    ScoredMove& selectBest();

    const Position& pos;
    const QuietHistory* quietHistory = nullptr;
    const NearRootHistory* nearRootHistory = nullptr;
    const CaptureHistory* captureHistory = nullptr;
    const PieceSquareHistory* followUp[4] = {nullptr, nullptr, nullptr, nullptr};
    Move tableMove;
    ScoredMove refutations[3] = {{NO_MOVE, 0}, {NO_MOVE, 0}, {NO_MOVE, 0}};
    ScoredMove* cur = moves;
    ScoredMove* endMoves = moves;
    ScoredMove* endBadCaptures = moves;
    ScoredMove* endRefutations = refutations;
    int stage = Stage::TableMove;
    Square recaptureSquare = SQUARE_NONE;
    Value threshold = 0;
    Depth depth = 0;
    int ply = 0;
    bool quietsSkipped = false;
    ScoredMove moves[MOVE_LIST_CAPACITY];
};

}  // namespace Brenvik
