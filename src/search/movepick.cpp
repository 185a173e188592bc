/*
 * Hands out a node's moves one at a time through a state machine. Each constructor picks the first
 * stage for its kind of search and steps over the table move when it is absent or unusable.
 * nextMove() resumes at the current stage, and a group is generated and scored only when its stage
 * is reached. The groups share one array, with cur and endMoves bounding the one being read; in
 * the main search the losing captures are packed at its front and the quiet moves are generated
 * behind them. Later groups filter out moves that earlier stages have dealt with.
 */
#include "search/movepick.h"

#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"
#include "search/parameters.h"

namespace Brenvik {

namespace {

// Evasions that do not capture go after every capture.
constexpr int QUIET_EVASION_OFFSET = 1 << 28;

}  // namespace

// With limit 0, the scores 5, -2, 7, -1 become 7, 5, -2, -1.
void partialInsertionSort(ScoredMove* begin, ScoredMove* end, int limit) {
    if (end - begin < 2) return;
    // The moves below the limit wait in a buffer, in their order, and follow
    // the sorted part once every move has been seen; the sorted part grows in
    // place, never past the move being read. The first move always belongs
    // to the sorted part.
    ScoredMove below[MOVE_LIST_CAPACITY];
    int belowCount = 0;
    ScoredMove* sortedEnd = begin + 1;
    for (ScoredMove* p = begin + 1; p < end; ++p) {
        if (p->score < limit) {
            below[belowCount++] = *p;
            continue;
        }
        // Copied first, because shifting the sorted part may overwrite the slot p points to.
        const ScoredMove moving = *p;
        ScoredMove* q = sortedEnd++;
        // Insert behind every score at least as high, so that ties keep their order.
        for (; q > begin && (q - 1)->score < moving.score; --q) *q = *(q - 1);
        *q = moving;
    }
    // The buffered moves exactly fill the gap between the sorted part and end.
    std::copy(below, below + belowCount, sortedEnd);
}

MoveOrderer::MoveOrderer(const Position& p, Move tm, Depth d, const QuietHistory* quiet,
                         const NearRootHistory* nearRoot, const CaptureHistory* captures,
                         const PieceSquareHistory* const* followUps, Move counterMove, const Move* killers,
                         int plyFromRoot)
    : pos(p),
      quietHistory(quiet),
      nearRootHistory(nearRoot),
      captureHistory(captures),
      // Element by element: a loop may overlap for all the compiler knows,
      // and becomes a call to memmove.
      followUp{followUps[0], followUps[1], followUps[2], followUps[3]},
      tableMove(tm),
      depth(d),
      ply(plyFromRoot) {
    refutations[0] = {killers[0], 0};
    refutations[1] = {killers[1], 0};
    refutations[2] = {counterMove, 0};
    stage = pos.checkers() ? Stage::EvasionTableMove : Stage::TableMove;
    // A stored move may come from another position with a colliding key, so it is tested before
    // use. Stepping on by one works because each table-move stage is directly followed by its
    // generating stage.
    if (tableMove == NO_MOVE || !pos.isPseudoLegal(tableMove)) ++stage;
}

MoveOrderer::MoveOrderer(const Position& p, Move tm, Depth d, const QuietHistory* quiet, const CaptureHistory* captures,
                         const PieceSquareHistory* const* followUps, Square recapture)
    : pos(p),
      quietHistory(quiet),
      captureHistory(captures),
      followUp{followUps[0], followUps[1], followUps[2], followUps[3]},
      tableMove(tm),
      recaptureSquare(recapture),
      depth(d) {
    // In check the evasion stages run, and they ignore recaptureSquare.
    if (pos.checkers()) {
        stage = Stage::EvasionTableMove;
        if (tableMove == NO_MOVE || !pos.isPseudoLegal(tableMove)) ++stage;
    } else {
        stage = Stage::QuiescenceTableMove;
        // Deep in quiescence only recaptures are searched, the table move included.
        if (tableMove == NO_MOVE || !pos.isPseudoLegal(tableMove) ||
            !(depth > QS_DEPTH_RECAPTURES || moveTo(tableMove) == recaptureSquare))
            ++stage;
    }
}

MoveOrderer::MoveOrderer(const Position& p, Move tm, Value th, const CaptureHistory* captures)
    : pos(p), captureHistory(captures), tableMove(tm), stage(Stage::ProbeTableMove), threshold(th) {
    // The same exchange test is applied to the generated moves in ProbeCaptures, so the table move
    // gets no easier terms.
    if (tableMove == NO_MOVE || !pos.isCapture(tableMove) || !pos.isPseudoLegal(tableMove) ||
        !pos.seeAtLeast(tableMove, threshold))
        ++stage;
}

// Rates the moves in [cur, endMoves), so both ends must be set by the generating stage first.
template <MoveOrderer::ScoreKind K>
void MoveOrderer::score() {
    const Color us = pos.side();
    for (ScoredMove* m = cur; m < endMoves; ++m) {
        const Square to = moveTo(m->move);
        const Piece moving = pos.movedPiece(m->move);
        if constexpr (K == CaptureScores) {
            const Piece victim = pos.pieceOn(to);
            // At the default weight of 6, a history entry of 600 counts as much as 100 points of
            // victim value.
            m->score = CAPTURE_VICTIM_WEIGHT * PIECE_VALUE_MG[victim] + (*captureHistory)[moving][to][typeOf(victim)];
        } else if constexpr (K == QuietScores) {
            const int fromTo = moveFromTo(m->move);
            m->score = (*quietHistory)[us][fromTo] + FOLLOW_UP_PLY1_WEIGHT * (*followUp[0])[moving][to] +
                       (*followUp[1])[moving][to] + (*followUp[2])[moving][to] + (*followUp[3])[moving][to];
            // The test also keeps the index inside the table, which has only NEAR_ROOT_PLIES rows.
            // With the defaults, depth 9 gives weight 3, and depth 15 gives 4 instead of 5 because
            // of the cap.
            if (ply < NEAR_ROOT_PLIES)
                m->score += std::min(NEAR_ROOT_ORDER_WEIGHT_CAP, depth / NEAR_ROOT_ORDER_DEPTH_DIVISOR) *
                            (*nearRootHistory)[ply][fromTo];
        } else {
            // Among captures of the same victim, the attacker with the lower type number goes
            // first. The int16_t histories add up to far less than the offset, so a quiet evasion
            // cannot climb above a capture.
            if (pos.isCapture(m->move))
                m->score = PIECE_VALUE_MG[pos.pieceOn(to)] - int(typeOf(moving));
            else
                m->score = (*quietHistory)[us][moveFromTo(m->move)] +
                           FOLLOW_UP_PLY1_WEIGHT * (*followUp[0])[moving][to] - QUIET_EVASION_OFFSET;
        }
    }
}

// One selection step instead of a full sort, which saves work when an early move cuts. Needs cur <
// endMoves.
ScoredMove& MoveOrderer::selectBest() {
    ScoredMove* best = cur;
    for (ScoredMove* m = cur + 1; m < endMoves; ++m)
        if (m->score > best->score) best = m;
    std::swap(*best, *cur);
    return *cur++;
}

Move MoveOrderer::nextMove(bool skipQuiets) {
    // Latched: a later call with false, such as the recursive one below, does not bring the quiet
    // moves back.
    if (skipQuiets) quietsSkipped = true;

    switch (stage) {
    case Stage::TableMove:
    case Stage::EvasionTableMove:
    case Stage::ProbeTableMove:
    case Stage::QuiescenceTableMove: ++stage; return tableMove;

    case Stage::InitCaptures:
    case Stage::InitProbeCaptures:
    case Stage::InitQuiescenceCaptures:
        // Three stages share this code; the recursive call dispatches to whichever capture stage
        // follows the current one.
        cur = endBadCaptures = moves;
        endMoves = generate<Captures>(pos, moves);
        score<CaptureScores>();
        ++stage;
        return nextMove(false);

    case Stage::GoodCaptures:
        while (cur < endMoves) {
            const ScoredMove& m = selectBest();
            if (m.move == tableMove) continue;
            // With the default -69, a score of 3000 gives a threshold of -202, so a loss of up to
            // 202 still passes, while a score of -1024 demands a gain of 69. Failing captures are
            // written at or before the slot just read, so no unread move is lost.
            if (pos.seeAtLeast(m.move, GOOD_CAPTURE_SEE_PER_1024 * m.score / 1024)) return m.move;
            *endBadCaptures++ = m;
        }
        // The counter move is tried once only, even when it is also a killer.
        endRefutations = refutations + 2;
        if (refutations[2].move != refutations[0].move && refutations[2].move != refutations[1].move) ++endRefutations;
        cur = refutations;
        ++stage;
        [[fallthrough]];

    case Stage::Refutations:
        // Killers and the counter move were remembered from other positions, so each must prove to
        // be a playable quiet move here. Captures are left to the capture stages.
        while (cur < endRefutations) {
            const Move m = (cur++)->move;
            if (m != NO_MOVE && m != tableMove && !pos.isCapture(m) && pos.isPseudoLegal(m)) return m;
        }
        ++stage;
        [[fallthrough]];

    case Stage::InitQuiets:
        if (!quietsSkipped) {
            // The captures beyond endBadCaptures have been used up, so their slots can be
            // overwritten.
            cur = endBadCaptures;
            endMoves = generate<Quiets>(pos, cur);
            score<QuietScores>();
            // At depth 5 the default limit is -15000: the deeper the node, the more of the quiet
            // moves are sorted.
            partialInsertionSort(cur, endMoves, QUIET_SORT_LIMIT_PER_DEPTH * depth);
        }
        ++stage;
        [[fallthrough]];

    case Stage::Quiets:
        if (!quietsSkipped) {
            while (cur < endMoves) {
                const Move m = (cur++)->move;
                if (m != tableMove && m != refutations[0].move && m != refutations[1].move && m != refutations[2].move)
                    return m;
            }
        }
        // Back to the front of the array for the captures set aside. They were stored in the order
        // selectBest() chose them, so they need no new sorting.
        cur = moves;
        endMoves = endBadCaptures;
        ++stage;
        [[fallthrough]];

    case Stage::BadCaptures:
        while (cur < endMoves) {
            const Move m = (cur++)->move;
            if (m != tableMove) return m;
        }
        return NO_MOVE;

    case Stage::InitEvasions:
        cur = moves;
        endMoves = generate<Evasions>(pos, moves);
        score<EvasionScores>();
        ++stage;
        [[fallthrough]];

    case Stage::Evasions:
        while (cur < endMoves) {
            const Move m = selectBest().move;
            if (m != tableMove) return m;
        }
        return NO_MOVE;

    case Stage::ProbeCaptures:
        while (cur < endMoves) {
            const Move m = selectBest().move;
            if (m != tableMove && pos.seeAtLeast(m, threshold)) return m;
        }
        return NO_MOVE;

    case Stage::QuiescenceCaptures:
        while (cur < endMoves) {
            const Move m = selectBest().move;
            if (m != tableMove && (depth > QS_DEPTH_RECAPTURES || moveTo(m) == recaptureSquare)) return m;
        }
        // Quiet checks are added at this one depth; at any other the captures end the list.
        if (depth != QS_DEPTH_CHECKS) return NO_MOVE;
        ++stage;
        [[fallthrough]];

    case Stage::InitQuietChecks:
        // The captures are all consumed, so the array is reused from its start. These moves get no
        // scores and come out in generation order.
        cur = moves;
        endMoves = generate<QuietChecks>(pos, moves);
        ++stage;
        [[fallthrough]];

    case Stage::QuietChecks:
        while (cur < endMoves) {
            const Move m = (cur++)->move;
            if (m != tableMove) return m;
        }
        return NO_MOVE;
    }
    return NO_MOVE;
}

}  // namespace Brenvik
