/*
 * Values a position by recursive alpha-beta search: search handles nodes with depth left and hands
 * over to qsearch, which plays on until the position is quiet enough to evaluate. Scores are from
 * the side to move's view, so a child's result is negated and its window swapped. Both walk one
 * array of PlyFrame records, one per ply; a node reads the frames before it and prepares those
 * after it, so a frame must be filled in before its child runs. Results go to the shared table and
 * to the thread's history tables, which order and prune later moves. Once stopRequested is set,
 * the values returned mean nothing.
 */
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "search/movepick.h"
#include "search/parameters.h"
#include "search/peers.h"
#include "search/reporter.h"
#include "search/tt.h"
#include "tablebases/probe.h"
#include "tablebases/root_ranking.h"

namespace Brenvik {

namespace {

// The child's classical evaluation reads its material and pawn entries: a
// move that changes their keys starts loading them before the child probes
// the table.
inline void prefetchEvaluationEntries(const Thread* th, const Position& pos, Move move) {
    // Must run after the move is made: capturedPiece and the keys then describe the child. A
    // promoted pawn is no longer on its target square, hence the separate test of the move's kind.
    const Piece captured = pos.capturedPiece();
    if (captured != NO_PIECE) Eval::prefetchMaterialEntry(th->materialCache, pos.materialKey());
    if (typeOf(captured) == PAWN || typeOf(pos.pieceOn(moveTo(move))) == PAWN || moveKind(move) == Promotion)
        Eval::prefetchPawnEntry(th->pawnCache, pos.pawnKey());
}

constexpr Value TEMPO_PAIR = 2 * Eval::TEMPO;  // both sides' tempo, for evaluations after a null move

// A small, node-count driven spread around 0 keeps the search from
// settling into a repetition just because every draw scores the same.
inline Value drawValue(const Thread* th) { return Value(th->nodeCount.load(std::memory_order_relaxed) & 1) * 2 - 1; }

// Mate scores count plies from the root, so a later mate hurts less: mated at ply 4 is 4 -
// MATE_VALUE, at ply 6 it is two points better.
inline Value matedIn(int ply) { return ply - MATE_VALUE; }
inline Value mateIn(int ply) { return MATE_VALUE - ply; }

inline Move reversed(Move m) { return makeMove(moveTo(m), moveFrom(m)); }

// A line = move followed by the child's line, ended by NO_MOVE.
void updatePv(Move* pv, Move move, const Move* childPv) {
    *pv++ = move;
    // Null means the child left no line, and the result is the single move.
    if (childPv)
        while (*childPv != NO_MOVE) *pv++ = *childPv++;
    *pv = NO_MOVE;
}

// Adjusts how well this piece and square follow the moves made 1, 2, 4 and 6 plies earlier, the
// same distances at which the move loops read the tables.
void updateFollowUpHistories(PlyFrame* frame, Piece piece, Square to, int bonus) {
    for (int back : {1, 2, 4, 6}) {
        // In check only the two nearest plies are updated.
        if (back == 4 && frame->inCheck) break;
        const PlyFrame* earlier = frame - back;
        // A null move and the frames below the root carry the sentinel table instead of a move's
        // own, so they are passed over.
        if (isRealMove(earlier->currentMove))
            updateHistory((*earlier->followUpTable)[piece][to], bonus, FOLLOW_UP_HISTORY_BOUND);
    }
}

// Rewards a quiet move that caused a cut. The position must be the one before the move, because
// the moving piece is looked up on its starting square.
void updateQuietStats(const Position& pos, PlyFrame* frame, Move move, int bonus, Depth depth) {
    Thread* th = threadOf(pos);
    const Color us = pos.side();
    const Piece moving = pos.movedPiece(move);

    // Shifting only for a new move keeps the two killers different.
    if (frame->killers[0] != move) {
        frame->killers[1] = frame->killers[0];
        frame->killers[0] = move;
    }
    updateHistory(th->quietHistory[us][moveFromTo(move)], bonus, QUIET_HISTORY_BOUND);
    updateFollowUpHistories(frame, moving, moveTo(move), bonus);
    // Moving a piece back where it came from is rarely the same idea.
    if (typeOf(moving) != PAWN)
        updateHistory(th->quietHistory[us][moveFromTo(reversed(move))], -bonus, QUIET_HISTORY_BOUND);

    const Move previous = (frame - 1)->currentMove;
    if (isRealMove(previous)) {
        const Square prevSq = moveTo(previous);
        // The reply is filed under the piece that just moved and the square it reached.
        th->counterMoves[pos.pieceOn(prevSq)][prevSq] = move;
    }
    // Deep cuts near the root get an extra, separately kept reward.
    if (depth > NEAR_ROOT_CUT_DEPTH && frame->ply < NEAR_ROOT_PLIES)
        updateHistory(th->nearRootHistory[frame->ply][moveFromTo(move)],
                      statBonus(depth - NEAR_ROOT_CUT_BONUS_DEPTH_OFFSET), NEAR_ROOT_HISTORY_BOUND);
}

// Called when a node found a best move, with the position back at that node: the best move is
// rewarded and the moves tried without success are penalised by a similar amount.
void updateAllStats(const Position& pos, PlyFrame* frame, Move bestMove, Value bestValue, Value beta, Square prevSq,
                    const Move* quiets, int quietCount, const Move* captures, int captureCount, Depth depth) {
    Thread* th = threadOf(pos);
    const Color us = pos.side();
    const int bonus1 = statBonus(depth + 1);
    // Beating beta by more than a middlegame pawn earns the bonus of the next depth.
    const int bonus2 = bestValue > beta + PAWN_VALUE_MG ? bonus1 : std::min(bonus1, statBonus(depth));

    if (!pos.isCaptureOrPromotion(bestMove)) {
        updateQuietStats(pos, frame, bestMove, bonus2, depth);
        // Quiet moves are blamed only when another quiet move was better; a winning capture says
        // little about them.
        for (int i = 0; i < quietCount; ++i) {
            updateHistory(th->quietHistory[us][moveFromTo(quiets[i])], -bonus2, QUIET_HISTORY_BOUND);
            updateFollowUpHistories(frame, pos.movedPiece(quiets[i]), moveTo(quiets[i]), -bonus2);
        }
    } else {
        const Square to = moveTo(bestMove);
        updateHistory(th->captureHistory[pos.movedPiece(bestMove)][to][typeOf(pos.pieceOn(to))], bonus1,
                      CAPTURE_HISTORY_BOUND);
    }

    // The opponent's early or killer move was refuted: it looks worse now.
    const PlyFrame* previous = frame - 1;
    // Early means the first move, or the second when that node had a table entry.
    if ((previous->moveCount == 1 + int(previous->tableHit) || previous->currentMove == previous->killers[0]) &&
        pos.capturedPiece() == NO_PIECE)
        updateFollowUpHistories(frame - 1, pos.pieceOn(prevSq), prevSq, -bonus1);

    // Captures that failed are penalised whether the best move was a capture or not.
    for (int i = 0; i < captureCount; ++i) {
        const Square to = moveTo(captures[i]);
        updateHistory(th->captureHistory[pos.movedPiece(captures[i])][to][typeOf(pos.pieceOn(to))], -bonus1,
                      CAPTURE_HISTORY_BOUND);
    }
}

// A stored value above the point of comparison helps only as a lower bound, one below it only as
// an upper bound: 80 as a lower bound settles a beta of 50, 80 as an upper bound does not.
inline bool boundAllows(Bound stored, bool isLower) { return (stored & (isLower ? LowerBound : UpperBound)) != 0; }

}  // namespace

// Searches one node to the given depth. The caller has set frame->ply, and seven earlier frames
// must exist. A NonPvNode call gets a window one point wide and answers only whether the value
// reaches beta; the result may lie outside the window. cutNode says that a fail high is expected.
// With frame->excludedMove set, the same position is searched as if that move did not exist.
template <NodeKind NT>
Value search(Position& pos, PlyFrame* frame, Value alpha, Value beta, Depth depth, bool cutNode) {
    constexpr bool pvNode = NT == PvNode;
    Thread* const th = threadOf(pos);
    SearchContext& ctx = *th->context;
    const int ply = frame->ply;
    const bool rootNode = pvNode && ply == 0;
    if constexpr (pvNode) cutNode = false;
    const Depth maxNextDepth = rootNode ? depth : depth + 1;

    // A repetition the opponent cannot avoid is at least a draw for us.
    if (pos.halfmoveClock() >= 3 && alpha < DRAW_VALUE && !rootNode && pos.hasUpcomingRepetition(ply)) {
        // A draw is already in hand, so alpha rises to it, and if that closes the window nothing
        // is left to find.
        alpha = drawValue(th);
        if (alpha >= beta) return alpha;
    }

    if (depth <= 0) return qsearch<NT>(pos, frame, alpha, beta, 0);
    // From here on the node may update the thread's statistics.
    th->statisticsCleared = false;

    PositionState st;
    const Color us = pos.side();
    const Piece priorCapture = pos.capturedPiece();
    frame->inCheck = pos.checkers() != 0;
    frame->moveCount = 0;
    Value bestValue = -INFINITE_VALUE;
    // Lowered by a tablebase loss in a PV node and applied to the result after the move loop.
    Value maxValue = INFINITE_VALUE;

    if (th == ctx.main()) static_cast<MainThread*>(th)->checkTime();

    if (pvNode && ply >= th->maxPlyReached) th->maxPlyReached = ply + 1;

    if (!rootNode) {
        // The ply test also keeps the search inside the frame array. The root is exempt because it
        // must produce a move even in a drawn position.
        if (ctx.stopRequested.load(std::memory_order_relaxed) || pos.isDraw(ply) || ply >= PLY_MAX)
            return ply >= PLY_MAX && !frame->inCheck ? Eval::evaluatePosition(pos) : drawValue(th);

        // No line from here can beat a mate that is already shorter.
        alpha = std::max(matedIn(ply), alpha);
        // With a mate at ply 3 known, alpha is MATE_VALUE - 3. A node at ply 3 can reach
        // MATE_VALUE - 4 at best, so the window closes.
        beta = std::min(mateIn(ply + 1), beta);
        if (alpha >= beta) return alpha;
    }

    (frame + 1)->ply = ply + 1;
    (frame + 1)->pvMark = false;
    (frame + 1)->excludedMove = NO_MOVE;
    (frame + 2)->killers[0] = (frame + 2)->killers[1] = NO_MOVE;
    const Move previousMove = (frame - 1)->currentMove;
    const Square prevSq = moveTo(previousMove);
    // Cleared by the grandparent and not by the node itself, so nodes under different children of
    // this one pass their last value on to each other.
    if (!rootNode) (frame + 2)->historyScore = 0;

    // Table lookup.
    const Move excludedMove = frame->excludedMove;
    // The position without one move has another value, so it gets its own key and cannot overwrite
    // the real entry.
    const Key key = excludedMove ? pos.searchKey() ^ mixKey(Key(excludedMove)) : pos.searchKey();
    bool found;
    // The returned entry is also the slot this node saves to later, whether or not the position
    // was found.
    TableEntry* const tte = ctx.table.probe(key, found);
    frame->tableHit = found;
    const int r50 = pos.halfmoveClock();
    const Value tableValue = found ? valueFromTable(tte->storedValue(), ply, r50) : NONE_VALUE;
    // At the root the current line's own first move leads, whatever the table holds.
    const Move tableMove = rootNode ? th->rootCandidates[th->pvLineIndex].pv[0] : found ? tte->storedMove() : NO_MOVE;

    // The exclusion search runs on the same frame and must leave the mark its outer call has set.
    if (!excludedMove) frame->pvMark = pvNode || (found && tte->pvMark());
    const bool wasPv = !pvNode && frame->pvMark;

    // The frame before the root has no real move, which also keeps the index ply - 1 from going
    // below zero.
    if (frame->pvMark && depth > NEAR_ROOT_PV_DEPTH && priorCapture == NO_PIECE && ply <= NEAR_ROOT_PV_MAX_PLY &&
        isRealMove(previousMove))
        updateHistory(th->nearRootHistory[ply - 1][moveFromTo(previousMove)],
                      statBonus(depth - NEAR_ROOT_PV_BONUS_DEPTH_OFFSET), NEAR_ROOT_HISTORY_BOUND);

    // A running average: each node keeps most of the old rate and a hit adds a fixed step. With a
    // shift of 2 and a step of 100, constant hits settle at 400 * 3 / 4 + 100 = 400, and one miss
    // brings that down to 300.
    th->tableHitRate = ((((1 << HIT_RATE_WINDOW_SHIFT) - 1) * th->tableHitRate) >> HIT_RATE_WINDOW_SHIFT) +
                       (found ? HIT_RATE_ONE : 0);

    // A deep enough stored bound settles the node.
    if (!pvNode && found && tte->depth() >= depth && tableValue != NONE_VALUE &&
        boundAllows(tte->bound(), tableValue >= beta)) {
        // The stored move is treated as if it had just been searched, so that cutting here does
        // not starve the histories.
        if (tableMove) {
            if (tableValue >= beta) {
                if (!pos.isCaptureOrPromotion(tableMove))
                    updateQuietStats(pos, frame, tableMove, statBonus(depth), depth);
                if ((frame - 1)->moveCount <= 2 && priorCapture == NO_PIECE)
                    updateFollowUpHistories(frame - 1, pos.pieceOn(prevSq), prevSq, -statBonus(depth + 1));
            } else if (!pos.isCaptureOrPromotion(tableMove)) {
                const int penalty = -statBonus(depth);
                updateHistory(th->quietHistory[us][moveFromTo(tableMove)], penalty, QUIET_HISTORY_BOUND);
                updateFollowUpHistories(frame, pos.movedPiece(tableMove), moveTo(tableMove), penalty);
            }
        }
        // Close to the fifty-move limit the stored value may no longer hold.
        if (r50 < TABLE_CUT_RULE50_LIMIT) return tableValue;
    }

    // Endgame tablebases.
    if (!rootNode && ctx.tablebases.probeLimit) {
        // The depth condition applies only at the largest piece count: with a limit of 6 and a
        // probe depth of 4, five pieces are probed at any depth, six only from depth 4. Castling
        // rights and a running fifty-move counter rule a probe out.
        const int pieces = pos.countOnBoard();
        if (pieces <= ctx.tablebases.probeLimit &&
            (pieces < ctx.tablebases.probeLimit || depth >= ctx.tablebases.probeDepth) && r50 == 0 &&
            !pos.canCastle(AnyCastling)) {
            ProbeStatus status;
            const int wdl = probeWdl(*ctx.tablebaseRegistry, pos, status);
            // A probe can be slow, so the main thread's next node looks at the clock.
            if (th == ctx.main()) static_cast<MainThread*>(th)->checkCountdown = 0;
            if (status != Failed) {
                th->tablebaseHits.fetch_add(1, std::memory_order_relaxed);
                // With the fifty-move rule a wdl of 1 or -1 still counts as a draw and scores 2 or
                // -2. Without it drawScore is 0, and the same results become a win and a loss.
                const int drawScore = ctx.tablebases.useRule50 ? 1 : 0;
                // Wins and losses sit just below the mate range, nearer ones scoring higher.
                Value value = 2 * wdl * drawScore;
                Bound bound = ExactBound;
                if (wdl < -drawScore) {
                    value = ply - MATE_THRESHOLD + 1;
                    bound = UpperBound;
                } else if (wdl > drawScore) {
                    value = MATE_THRESHOLD - 1 - ply;
                    bound = LowerBound;
                }

                if (bound == ExactBound || (bound == LowerBound ? value >= beta : value <= alpha)) {
                    // Stored deeper than the node was asked for, because the result does not come
                    // from a search of this depth.
                    tte->save(key, valueToTable(value, ply), frame->pvMark, bound,
                              std::min(PLY_MAX - 1, depth + TABLEBASE_STORE_DEPTH_BONUS), NO_MOVE, NONE_VALUE,
                              ctx.table.generation());
                    return value;
                }
                // A PV node still needs a line, so it searches on with a win as its floor or a
                // loss as its ceiling.
                if (pvNode) {
                    if (bound == LowerBound) {
                        bestValue = value;
                        alpha = std::max(alpha, bestValue);
                    } else {
                        maxValue = value;
                    }
                }
            }
        }
    }

    // Static evaluation and forward pruning; a side in check skips all of it.
    bool improving = false;
    // eval guides the pruning and may be replaced by a table value; frame->staticEval keeps the
    // plain evaluation for later plies to compare with.
    Value eval = NONE_VALUE;
    if (frame->inCheck) {
        // The marker tells nodes two and four plies on that there is nothing to compare with.
        frame->staticEval = NONE_VALUE;
    } else {
        if (found) {
            eval = tte->storedEval();
            if (eval == NONE_VALUE) eval = Eval::evaluatePosition(pos);
            frame->staticEval = eval;
            if (eval == DRAW_VALUE) eval = drawValue(th);
            // The stored search result is a better guess when its bound allows.
            if (tableValue != NONE_VALUE && boundAllows(tte->bound(), tableValue > eval)) eval = tableValue;
        } else {
            // After a pass only the tempo changes hands. With a tempo of 28, an evaluation of 100
            // for the side that passed is 72 without it, so the other side has -72 + 28 = 56 - 100
            // = -44.
            eval = previousMove == NULL_MOVE ? TEMPO_PAIR - (frame - 1)->staticEval : Eval::evaluatePosition(pos);
            frame->staticEval = eval;
            // Saved at once with no bound, so that a later visit is spared the evaluation even if
            // this node is pruned.
            tte->save(key, NONE_VALUE, frame->pvMark, NoBound, DEPTH_UNSET, NO_MOVE, eval, ctx.table.generation());
        }

        // The opponent's last quiet move is judged by how it changed the evaluation.
        if (isRealMove(previousMove) && !(frame - 1)->inCheck && priorCapture == NO_PIECE) {
            // The sum is what the opponent's move cost him. With a tempo of 28, 50 for him before
            // and -20 for us now give 50 - 20 - 56 = -26: he gained 26, and the minus sign turns
            // that into a bonus.
            const int bonus = std::clamp(
                -EVAL_CHANGE_HISTORY_SCALE * depth * ((frame - 1)->staticEval + frame->staticEval - TEMPO_PAIR),
                -EVAL_CHANGE_HISTORY_LIMIT, EVAL_CHANGE_HISTORY_LIMIT);
            updateHistory(th->quietHistory[opposite(us)][moveFromTo(previousMove)], bonus, QUIET_HISTORY_BOUND);
        }

        // Compares with our previous turn, or with the one before if we were in check then. If we
        // were in check both times, the position counts as improving.
        if ((frame - 2)->staticEval == NONE_VALUE)
            improving = frame->staticEval > (frame - 4)->staticEval || (frame - 4)->staticEval == NONE_VALUE;
        else
            improving = frame->staticEval > (frame - 2)->staticEval;

        if constexpr (!pvNode) {
            // Futility at the child: far enough above beta, nothing will bring it down.
            if (depth <= CHILD_FUTILITY_MAX_DEPTH && eval - CHILD_FUTILITY_MARGIN * (depth - int(improving)) >= beta &&
                eval < KNOWN_WIN_VALUE)
                return eval;

            // Null move: if passing still fails high, a real move will too.
            if (previousMove != NULL_MOVE && (frame - 1)->historyScore <= NULL_MOVE_HISTORY_LIMIT && eval >= beta &&
                eval >= frame->staticEval &&
                frame->staticEval >= beta - NULL_MOVE_EVAL_PER_DEPTH * depth -
                                         NULL_MOVE_EVAL_IMPROVING * int(improving) +
                                         NULL_MOVE_EVAL_PV * int(frame->pvMark) + NULL_MOVE_EVAL_OFFSET &&
                !excludedMove && pos.nonPawnMaterial(us) &&
                (ply >= th->nullMoveGuardPly || us != th->nullMoveGuardColor)) {
                // The reduction grows with the depth and with the lead over beta, the latter up to
                // a cap. A remaining depth of zero or less goes straight to qsearch.
                const Depth R = (NULL_MOVE_R_BASE + NULL_MOVE_R_PER_DEPTH * depth) / NULL_MOVE_R_SCALE +
                                std::min((eval - beta) / NULL_MOVE_R_EVAL_DIVISOR, NULL_MOVE_R_EVAL_CAP);

                frame->currentMove = NULL_MOVE;
                // No piece has moved, so the child must not read the follow-up table of an earlier
                // move tried from this frame.
                frame->followUpTable = th->sentinelTable();
                pos.doNullMove(st);
                // Start loading the child's table cluster early.
                prefetchAddress(ctx.table.firstEntry(pos.searchKey()));
                Value nullValue = -search<NonPvNode>(pos, frame + 1, -beta, -beta + 1, depth - R, !cutNode);
                pos.undoNullMove();

                if (nullValue >= beta) {
                    // A mate found by passing is not a proven mate.
                    if (nullValue >= TB_WIN_THRESHOLD) nullValue = beta;
                    // A set guard means a verification is already under way above, and a second
                    // one must not start inside it.
                    if (th->nullMoveGuardPly || (std::abs(beta) < KNOWN_WIN_VALUE && depth < NULL_MOVE_VERIFY_DEPTH))
                        return nullValue;

                    // Deep down, verify with null moves disabled for us, against zugzwang.
                    th->nullMoveGuardPly = ply + NULL_MOVE_GUARD_NUMERATOR * (depth - R) / NULL_MOVE_GUARD_DENOMINATOR;
                    th->nullMoveGuardColor = us;
                    // No move is made: this is the same position on the same frame, searched again
                    // at the reduced depth.
                    const Value v = search<NonPvNode>(pos, frame, beta - 1, beta, depth - R, false);
                    // Must be reset on both outcomes, or null moves would stay restricted in
                    // unrelated parts of the tree.
                    th->nullMoveGuardPly = 0;
                    if (v >= beta) return nullValue;
                }
            }

            // A good capture that beats beta by a margin at reduced depth is trusted.
            if (depth > PROBE_CUT_MIN_DEPTH && std::abs(beta) < TB_WIN_THRESHOLD) {
                const Value probeBeta = beta + PROBE_CUT_MARGIN - PROBE_CUT_IMPROVING * int(improving);
                const bool tableDeepEnough = found && tte->depth() >= depth - PROBE_CUT_TABLE_DEPTH_SLACK &&
                                             tableValue != NONE_VALUE;
                // A stored value of enough depth below probeBeta already says that the captures
                // will fail.
                if (!(tableDeepEnough && tableValue < probeBeta)) {
                    if (tableDeepEnough && tableMove && pos.isCaptureOrPromotion(tableMove)) return probeBeta;

                    // The difference is what a capture has to win to lift the static evaluation to
                    // probeBeta.
                    MoveOrderer captures(pos, tableMove, probeBeta - frame->staticEval, &th->captureHistory);
                    const bool savedPvMark = frame->pvMark;
                    // A child that fails low takes over its parent's mark, and these trial
                    // searches must not spread it.
                    frame->pvMark = false;
                    int tried = 0;
                    Move move;
                    while ((move = captures.nextMove()) != NO_MOVE &&
                           tried < PROBE_CUT_TRIES_BASE + PROBE_CUT_TRIES_CUT_NODE * int(cutNode)) {
                        if (move == excludedMove || !pos.isLegal(move)) continue;
                        ++tried;
                        prefetchAddress(ctx.table.firstEntry(pos.keyAfter(move)));
                        frame->currentMove = move;
                        frame->followUpTable =
                            &th->followUpHistory[frame->inCheck][1][pos.movedPiece(move)][moveTo(move)];
                        pos.doMove(move, st);
                        prefetchEvaluationEntries(th, pos, move);
                        // The cheap quiescence search filters first; the reduced search runs only
                        // for captures that pass it.
                        Value value = -qsearch<NonPvNode>(pos, frame + 1, -probeBeta, -probeBeta + 1, 0);
                        if (value >= probeBeta)
                            value = -search<NonPvNode>(pos, frame + 1, -probeBeta, -probeBeta + 1,
                                                       depth - PROBE_CUT_DEPTH_CUT, !cutNode);
                        pos.undoMove(move);
                        if (value >= probeBeta) {
                            // The entry is read again here, and a result of sufficient depth is
                            // kept instead of being replaced by this one.
                            if (!(found && tte->depth() >= depth - PROBE_CUT_TABLE_DEPTH_SLACK &&
                                  tableValue != NONE_VALUE))
                                tte->save(key, valueToTable(value, ply), savedPvMark, LowerBound,
                                          depth - PROBE_CUT_TABLE_DEPTH_SLACK, move, frame->staticEval,
                                          ctx.table.generation());
                            return value;
                        }
                    }
                    frame->pvMark = savedPvMark;
                }
            }
        }

        // Without a table move a PV node is likely new ground: search it shallower first.
        if (pvNode && depth >= PV_NO_TABLE_MOVE_MIN_DEPTH && !tableMove) depth -= PV_NO_TABLE_MOVE_REDUCTION;
    }

    // The move loop.
    const bool tableMoveIsCapture = tableMove && pos.isCaptureOrPromotion(tableMove);

    if constexpr (!pvNode) {
        // In check with a deep winning capture stored, a cut is very likely.
        if (frame->inCheck && depth >= CHECK_PROBE_MIN_DEPTH && tableMoveIsCapture && (tte->bound() & LowerBound) &&
            tte->depth() >= depth - CHECK_PROBE_TABLE_DEPTH_SLACK && tableValue >= beta + CHECK_PROBE_MARGIN &&
            std::abs(tableValue) <= KNOWN_WIN_VALUE && std::abs(beta) <= KNOWN_WIN_VALUE)
            return beta + CHECK_PROBE_MARGIN;
    }

    // Taken before the loop: these are the tables of moves already made, and the moves tried here
    // do not change them.
    const PieceSquareHistory* followUps[4] = {(frame - 1)->followUpTable, (frame - 2)->followUpTable,
                                              (frame - 4)->followUpTable, (frame - 6)->followUpTable};
    const Move counterMove = th->counterMoves[pos.pieceOn(prevSq)][prevSq];
    MoveOrderer orderer(pos, tableMove, depth, &th->quietHistory, &th->nearRootHistory, &th->captureHistory, followUps,
                        counterMove, frame->killers, ply);

    // The deeper the search, the further below the table value the alternatives may stay. With a
    // base of 4 and depth 10 the bound lies 20 lower, or 25 for a node once on the PV. It is used
    // only when a table move with a lower bound exists.
    const Value singularBound = tableValue - (int(wasPv) + SINGULAR_BOUND_BASE) * depth / 2;
    const Depth singularDepth = (depth - 1 + SINGULAR_PV_DEPTH * int(wasPv)) / 2;

    // Threads announce the nodes they are working on near the root. Another thread that meets the
    // same node reduces its late moves more, which spreads the work. The stores are relaxed
    // because a race can at worst change a reduction.
    NodeMarker* marker = nullptr;
    bool owningMarker = false;
    bool markedByOther = false;
    if (ply < NODE_MARKER_PLIES) {
        // The mask picks a slot evenly only if NODE_MARKER_COUNT is a power of two.
        marker = &ctx.nodeMarkers[key & (NODE_MARKER_COUNT - 1)];
        const Thread* holder = marker->thread.load(std::memory_order_relaxed);
        if (!holder) {
            marker->thread.store(th, std::memory_order_relaxed);
            marker->key.store(key, std::memory_order_relaxed);
            owningMarker = true;
        } else if (holder != th && marker->key.load(std::memory_order_relaxed) == key) {
            markedByOther = true;
        }
    }
    auto releaseMarker = [&] {
        // Needed on every way out once the marker is owned; a slot left taken would hide later
        // nodes that share it.
        if (owningMarker) marker->thread.store(nullptr, std::memory_order_relaxed);
    };

    Move childPv[PLY_MAX + 1];
    Move capturesTried[CAPTURES_TRIED_MAX];
    Move quietsTried[QUIETS_TRIED_MAX];
    int moveCount = 0, captureCount = 0, quietCount = 0;
    Move bestMove = NO_MOVE;
    Value value = bestValue;
    bool singularQuiet = false;
    bool moveCountPrune = false;
    // Fixed for the node, so worked out once rather than divided per move.
    const int moveCountPruneLimit = (MOVE_COUNT_PRUNE_BASE + depth * depth) / (2 - int(improving));

    Move move;
    while ((move = orderer.nextMove(moveCountPrune)) != NO_MOVE) {
        if (move == excludedMove) continue;
        if (rootNode) {
            const auto first = th->rootCandidates.begin() + ptrdiff_t(th->pvLineIndex);
            const auto last = th->rootCandidates.begin() + ptrdiff_t(th->pvGroupEnd);
            // Being in the list stands in for the legality test. Starting at pvLineIndex leaves
            // out the moves that already lead earlier lines.
            if (std::find(first, last, move) == last) continue;
        } else if (!pos.isLegal(move)) {
            continue;
        }

        // Counts legal moves before any pruning, so zero after the loop really means that there
        // was no move to make.
        frame->moveCount = ++moveCount;

        if (rootNode && th == ctx.main() && ctx.time.elapsed() > CURRENT_MOVE_AFTER_MS)
            ctx.reporter->currentMove(depth, move, uint64_t(moveCount) + th->pvLineIndex, pos.isChess960());

        // The pointer may still lead to the line of an earlier move, which would then be copied
        // behind this one.
        if (pvNode) (frame + 1)->pvLine = nullptr;

        int extension = 0;
        const bool captureOrPromotion = pos.isCaptureOrPromotion(move);
        const Piece movedPiece = pos.movedPiece(move);
        const Square to = moveTo(move);
        const bool givesCheck = pos.givesCheck(move);
        Depth newDepth = depth - 1;

        // A stored upper bound well below alpha suggests this PV node will fail low.
        const bool expectFailLow = pvNode && tableMove && (tte->bound() & UpperBound) &&
                                   tableValue < alpha + EXPECT_FAIL_LOW_BASE + EXPECT_FAIL_LOW_PER_DEPTH * depth &&
                                   tte->depth() >= depth;

        // Until one move has avoided a lost score nothing is skipped, so pruning cannot turn a
        // defensible position into a loss.
        if (!rootNode && pos.nonPawnMaterial(us) && bestValue > -TB_WIN_THRESHOLD) {
            // With a base of 3 and depth 4 the limit is 19 moves when improving and 19 / 2 = 9
            // when not.
            moveCountPrune = moveCount >= moveCountPruneLimit;
            // The shallow pruning rules are measured by the depth this move would get after its
            // late-move reduction.
            const Depth reducedDepth = std::max(newDepth - ctx.reduction(improving, depth, moveCount), 0);

            if (captureOrPromotion || givesCheck) {
                if (!givesCheck && reducedDepth < 1 && th->captureHistory[movedPiece][to][typeOf(pos.pieceOn(to))] < 0)
                    continue;
                if (!pos.seeAtLeast(move, CAPTURE_SEE_MARGIN_PER_DEPTH * depth)) continue;
            } else {
                const int fu1 = (*followUps[0])[movedPiece][to];
                const int fu2 = (*followUps[1])[movedPiece][to];
                const int fu4 = (*followUps[2])[movedPiece][to];
                const int fu6 = (*followUps[3])[movedPiece][to];
                const int historyMargin = (frame - 1)->historyScore > 0 || (frame - 1)->moveCount == 1 ? 1 : 0;
                // The move has done badly as an answer to the last move and as a follow-up to our
                // own before it.
                if (reducedDepth < FOLLOW_UP_PRUNE_DEPTH + historyMargin && fu1 < 0 && fu2 < 0) continue;
                if (reducedDepth < QUIET_FUTILITY_MAX_DEPTH && !frame->inCheck &&
                    frame->staticEval + QUIET_FUTILITY_BASE + QUIET_FUTILITY_PER_DEPTH * reducedDepth <= alpha &&
                    fu1 + fu2 + fu4 + fu6 / QUIET_FUTILITY_PLY6_DIVISOR <= QUIET_FUTILITY_HISTORY_LIMIT)
                    continue;
                // The material a quiet move may lose grows with the square of the depth. With a
                // base of 30 and a cap of 18, a reduced depth of 4 allows (30 - 4) * 16 = 416.
                if (!pos.seeAtLeast(move, -(QUIET_SEE_BASE - std::min(reducedDepth, QUIET_SEE_DEPTH_CAP)) *
                                              reducedDepth * reducedDepth))
                    continue;
            }
        }

        // Singular extension: a table move far better than every alternative
        // is searched one ply deeper.
        if (depth >= SINGULAR_MIN_DEPTH && move == tableMove && !rootNode && !excludedMove &&
            std::abs(tableValue) < KNOWN_WIN_VALUE && (tte->bound() & LowerBound) &&
            tte->depth() >= depth - SINGULAR_TABLE_DEPTH_SLACK) {
            // Asks whether any other move reaches singularBound, at about half the depth and on
            // this same frame.
            frame->excludedMove = move;
            Value v = search<NonPvNode>(pos, frame, singularBound - 1, singularBound, singularDepth, cutNode);
            // The parent clears this field once and not for each move, so a value left here would
            // be excluded from the next sibling's search too.
            frame->excludedMove = NO_MOVE;

            if (v < singularBound) {
                extension = 1;
                singularQuiet = !tableMoveIsCapture;
            } else if (singularBound >= beta) {
                // Several moves beat beta: cut without searching the table move.
                releaseMarker();
                return singularBound;
            } else if (tableValue >= beta) {
                frame->excludedMove = move;
                // The bound lies below beta but the table value does not, so the alternatives are
                // tested against beta itself.
                v = search<NonPvNode>(pos, frame, beta - 1, beta, (depth + SINGULAR_BETA_DEPTH_BONUS) / 2, cutNode);
                frame->excludedMove = NO_MOVE;
                if (v >= beta) {
                    releaseMarker();
                    return beta;
                }
            }
        } else if (givesCheck &&
                   ((pos.blockersForKing(opposite(us)) & bitOf(moveFrom(move))) || pos.seeAtLeast(move, 0))) {
            // Extends a check by a piece that stood between a slider and the enemy king, or one
            // that loses no material. A table move that took the singular test does not come here.
            extension = 1;
        }
        newDepth += extension;

        prefetchAddress(ctx.table.firstEntry(pos.keyAfter(move)));
        // Both fields must be set before the child runs, because it reads them as the previous
        // move and its follow-up table.
        frame->currentMove = move;
        frame->followUpTable = &th->followUpHistory[frame->inCheck][captureOrPromotion][movedPiece][to];
        pos.doMove(move, st, givesCheck);
        prefetchEvaluationEntries(th, pos, move);

        bool fullSearch;
        bool reducedSearch = false;
        const Piece captured = pos.capturedPiece();

        // Late moves are first searched shallower. Captures take part only when something speaks
        // against them, such as too little gain to reach alpha or a poor capture history.
        if (depth >= LMR_MIN_DEPTH && moveCount > 1 + LMR_ROOT_EXTRA_MOVES * int(rootNode) &&
            (!captureOrPromotion || moveCountPrune || frame->staticEval + PIECE_VALUE_EG[captured] <= alpha ||
             cutNode ||
             (!pvNode && !wasPv && th->captureHistory[movedPiece][to][typeOf(captured)] < LMR_CAPTURE_HISTORY_LIMIT) ||
             th->tableHitRate < HIT_RATE_LOW)) {
            // From here r collects the plies to take off; lowering it makes the search deeper.
            int r = ctx.reduction(improving, depth, moveCount);

            if (th->tableHitRate >= HIT_RATE_HIGH) --r;
            if (markedByOther) ++r;
            if (frame->pvMark && !expectFailLow) r -= LMR_PV_MARK;
            if ((rootNode || !pvNode) && th->iterationDepth > LMR_STABLE_ITERATION_DEPTH &&
                th->bestMoveChangeCount.load(std::memory_order_relaxed) <= LMR_STABLE_CHANGES_MAX)
                ++r;
            if (moveCountPrune && !wasPv) ++r;
            // The opponent's move came late in his list and was probably a poor one, so the answer
            // is worth a closer look.
            if ((frame - 1)->moveCount > LMR_PARENT_MOVE_COUNT) --r;
            if (singularQuiet) --r;

            if (captureOrPromotion) {
                if (!givesCheck &&
                    frame->staticEval + PIECE_VALUE_EG[captured] + LMR_CAPTURE_FUTILITY_PER_DEPTH * depth <= alpha)
                    ++r;
            } else {
                if (tableMoveIsCapture) ++r;
                // Repeated fail highs thin out the late root moves. With a divisor of 512, four
                // fail highs at move 32 give 16 * 32 / 512 = 1 more ply.
                if (rootNode) r += th->failHighCount * th->failHighCount * moveCount / LMR_ROOT_FAIL_HIGH_DIVISOR;

                // The move is already on the board, so the reversed move asks whether the piece
                // would be lost on the square it came from.
                if (cutNode) r += LMR_CUT_NODE;
                // A move that escapes a capture deserves a closer look.
                else if (moveKind(move) == Normal && !pos.seeAtLeast(reversed(move), 0))
                    r -= LMR_ESCAPE + int(frame->pvMark) - int(typeOf(movedPiece) == PAWN);

                const int quiet = th->quietHistory[us][moveFromTo(move)];
                const int fu1 = (*followUps[0])[movedPiece][to];
                // Kept in the frame because the child weighs it for its null move and for its own
                // reductions.
                frame->historyScore = quiet + fu1 + (*followUps[1])[movedPiece][to] + (*followUps[2])[movedPiece][to] -
                                      LMR_HISTORY_OFFSET;

                if (frame->historyScore >= LMR_HISTORY_GOOD && (frame - 1)->historyScore < LMR_PARENT_HISTORY_BAD)
                    --r;
                else if ((frame - 1)->historyScore >= LMR_PARENT_HISTORY_GOOD && frame->historyScore < LMR_HISTORY_BAD)
                    ++r;

                if (frame->inCheck)
                    r -= (quiet + fu1 - LMR_CHECK_HISTORY_OFFSET) / LMR_CHECK_HISTORY_DIVISOR;
                else
                    r -= frame->historyScore / LMR_HISTORY_DIVISOR;
            }

            // A strongly negative r lets an early move go one ply beyond newDepth. With newDepth
            // 8, r = 3 searches 5, r = -1 searches 8 and r = -2 searches 9.
            const Depth deepest = newDepth + (r < -1 && moveCount <= LMR_DEEPER_MOVE_COUNT ? 1 : 0);
            const Depth d = std::max(1, std::min(newDepth - r, deepest));
            value = -search<NonPvNode>(pos, frame + 1, -(alpha + 1), -alpha, d, true);
            // Only a move that beat alpha at less than newDepth has something left to prove.
            fullSearch = value > alpha && d < newDepth;
            reducedSearch = true;
        } else {
            // The first move of a PV node skips the narrow window and gets the full one below.
            fullSearch = !pvNode || moveCount > 1;
        }

        if (fullSearch) {
            value = -search<NonPvNode>(pos, frame + 1, -(alpha + 1), -alpha, newDepth, !cutNode);
            // The repeat shows whether the reduction was right, and the follow-up histories learn
            // from it.
            if (reducedSearch && !captureOrPromotion)
                updateFollowUpHistories(frame, movedPiece, to,
                                        value > alpha ? statBonus(newDepth) : -statBonus(newDepth));
        }

        // A PV node searches its first move with the open window and later moves only after they
        // beat alpha. Outside the root, a value that reaches beta needs no exact score.
        if (pvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
            (frame + 1)->pvLine = childPv;
            // The child may return before it writes a line, and this leaves an empty one behind.
            childPv[0] = NO_MOVE;
            value = -search<PvNode>(pos, frame + 1, -beta, -alpha, std::min(maxNextDepth, newDepth), false);
        }

        pos.undoMove(move);

        // The value may come from a search that was cut off, so it must not reach the root list,
        // the histories or the table.
        if (ctx.stopRequested.load(std::memory_order_relaxed)) {
            releaseMarker();
            return 0;
        }

        if (rootNode) {
            RootCandidate& rc = *std::find(th->rootCandidates.begin(), th->rootCandidates.end(), move);
            if (moveCount == 1 || value > alpha) {
                rc.score = value;
                rc.selectiveDepth = th->maxPlyReached;
                // Keeps the candidate's own move and replaces everything behind it with the
                // child's line.
                rc.pv.resize(1);
                for (const Move* m = (frame + 1)->pvLine; m && *m != NO_MOVE; ++m) rc.pv.push_back(*m);
                if (moveCount > 1) th->bestMoveChangeCount.fetch_add(1, std::memory_order_relaxed);
            } else {
                // Searched, but only proven worse: keeps its place behind the best.
                rc.score = -INFINITE_VALUE;
            }
        }

        if (value > bestValue) {
            bestValue = value;
            if (value > alpha) {
                bestMove = move;
                if (pvNode && !rootNode) updatePv(frame->pvLine, move, (frame + 1)->pvLine);
                // With a one-point window a value above alpha has also reached beta, so only a PV
                // node carries on with a raised alpha.
                if (pvNode && value < beta) {
                    alpha = value;
                } else {
                    frame->historyScore = 0;
                    break;
                }
            }
        }

        // Moves beyond the size of the lists were searched all the same; they just escape the
        // penalty.
        if (move != bestMove) {
            if (captureOrPromotion && captureCount < CAPTURES_TRIED_MAX)
                capturesTried[captureCount++] = move;
            else if (!captureOrPromotion && quietCount < QUIETS_TRIED_MAX)
                quietsTried[quietCount++] = move;
        }
    }

    // If the excluded move was the only legal one, alpha reports that no alternative exists, which
    // makes that move singular. Otherwise the side to move is mated or stalemated.
    if (moveCount == 0)
        bestValue = excludedMove ? alpha : frame->inCheck ? matedIn(ply) : DRAW_VALUE;
    else if (bestMove)
        updateAllStats(pos, frame, bestMove, bestValue, beta, prevSq, quietsTried, quietCount, capturesTried,
                       captureCount, depth);
    else if ((depth >= FAIL_LOW_BONUS_MIN_DEPTH || pvNode) && priorCapture == NO_PIECE)
        // The opponent's move that made every reply fail low was a good one.
        updateFollowUpHistories(frame - 1, pos.pieceOn(prevSq), prevSq, statBonus(depth));

    if (pvNode) bestValue = std::min(bestValue, maxValue);

    // After a fail low the mark spreads from a marked parent at sufficient depth. In the other
    // case it stays at such depth only if the frame below is marked too.
    if (bestValue <= alpha)
        frame->pvMark = frame->pvMark || ((frame - 1)->pvMark && depth > PV_MARK_KEEP_DEPTH);
    else if (depth > PV_MARK_KEEP_DEPTH)
        frame->pvMark = frame->pvMark && (frame + 1)->pvMark;

    // The second and later root lines leave out the best moves, so saving them would replace the
    // root's true entry with a worse one.
    if (!excludedMove && !(rootNode && th->pvLineIndex != 0)) {
        // Without a best move no reply raised alpha, so the value is only a ceiling, even in a PV
        // node.
        const Bound bound = bestValue >= beta ? LowerBound : pvNode && bestMove ? ExactBound : UpperBound;
        tte->save(key, valueToTable(bestValue, ply), frame->pvMark, bound, depth, bestMove, frame->staticEval,
                  ctx.table.generation());
        // Entries are offered with the same fields as saved above; a refused offer is ignored
        // because nothing here depends on it.
        if (th->sink && depth >= SHARE_MIN_DEPTH)
            th->sink->offer(makeSharedEntry(key, valueToTable(bestValue, ply), frame->pvMark, bound, depth, bestMove,
                                            frame->staticEval));
    }

    releaseMarker();
    return bestValue;
}

// Plays on from the end of the main search until standing still is good enough or no promising
// move is left. depth starts at 0 and falls with each ply; it steers the move orderer and the
// depth label in the table. In check there is no standing still, and moves are skipped only after
// one of them has avoided a lost score.
template <NodeKind NT>
Value qsearch(Position& pos, PlyFrame* frame, Value alpha, Value beta, Depth depth) {
    constexpr bool pvNode = NT == PvNode;
    Thread* const th = threadOf(pos);
    SearchContext& ctx = *th->context;
    const int ply = frame->ply;

    Move pv[PLY_MAX + 1];
    const Value oldAlpha = alpha;
    if constexpr (pvNode) {
        (frame + 1)->pvLine = pv;
        frame->pvLine[0] = NO_MOVE;
    }

    (frame + 1)->ply = ply + 1;
    Move bestMove = NO_MOVE;
    frame->inCheck = pos.checkers() != 0;
    int moveCount = 0;

    if (pos.isDraw(ply) || ply >= PLY_MAX)
        return ply >= PLY_MAX && !frame->inCheck ? Eval::evaluatePosition(pos) : DRAW_VALUE;

    // Two labels tell a later probe how wide the stored search was. A node in check counts as the
    // wider kind.
    const Depth tableDepth = frame->inCheck || depth >= QS_DEPTH_CHECKS ? QS_DEPTH_CHECKS : QS_DEPTH_NO_CHECKS;

    const Key key = pos.searchKey();
    bool found;
    TableEntry* const tte = ctx.table.probe(key, found);
    frame->tableHit = found;
    const Value tableValue = found ? valueFromTable(tte->storedValue(), ply, pos.halfmoveClock()) : NONE_VALUE;
    const Move tableMove = found ? tte->storedMove() : NO_MOVE;
    const bool pvHit = found && tte->pvMark();

    if (!pvNode && found && tte->depth() >= tableDepth && tableValue != NONE_VALUE &&
        boundAllows(tte->bound(), tableValue >= beta))
        return tableValue;

    Value bestValue, futilityBase;
    if (frame->inCheck) {
        frame->staticEval = NONE_VALUE;
        // With no score to stand on, every evasion has to be tried before the node can be called
        // lost.
        bestValue = futilityBase = -INFINITE_VALUE;
    } else {
        if (found) {
            Value eval = tte->storedEval();
            if (eval == NONE_VALUE) eval = Eval::evaluatePosition(pos);
            frame->staticEval = bestValue = eval;
            if (tableValue != NONE_VALUE && boundAllows(tte->bound(), tableValue > bestValue)) bestValue = tableValue;
        } else {
            frame->staticEval = bestValue = (frame - 1)->currentMove == NULL_MOVE ? TEMPO_PAIR - (frame - 1)->staticEval
                                                                                  : Eval::evaluatePosition(pos);
        }

        // Standing pat: the side to move need not capture at all.
        if (bestValue >= beta) {
            // An existing entry is left alone, since this one would carry no move and the lowest
            // depth.
            if (!found)
                tte->save(key, valueToTable(bestValue, ply), false, LowerBound, DEPTH_UNSET, NO_MOVE, frame->staticEval,
                          ctx.table.generation());
            return bestValue;
        }
        if (pvNode && bestValue > alpha) alpha = bestValue;
        // The most a quiet gain is expected to add; a capture adds the value of the piece taken.
        futilityBase = bestValue + QS_FUTILITY_MARGIN;
    }

    const PieceSquareHistory* followUps[4] = {(frame - 1)->followUpTable, (frame - 2)->followUpTable,
                                              (frame - 4)->followUpTable, (frame - 6)->followUpTable};
    MoveOrderer orderer(pos, tableMove, depth, &th->quietHistory, &th->captureHistory, followUps,
                        moveTo((frame - 1)->currentMove));

    PositionState st;
    Move move;
    while ((move = orderer.nextMove()) != NO_MOVE) {
        const bool givesCheck = pos.givesCheck(move);
        const bool captureOrPromotion = pos.isCaptureOrPromotion(move);
        const Square to = moveTo(move);
        ++moveCount;

        if (bestValue > -TB_WIN_THRESHOLD && !givesCheck && futilityBase > -KNOWN_WIN_VALUE &&
            moveKind(move) != Promotion) {
            if (moveCount > QS_MOVE_COUNT_LIMIT) continue;

            const Value futilityValue = futilityBase + PIECE_VALUE_EG[pos.pieceOn(to)];
            if (futilityValue <= alpha) {
                // The skipped move might have been worth this much, so the result must not claim
                // less. With a base of 100, a piece of 200 and an alpha of 350, the move is
                // skipped and bestValue becomes at least 300.
                bestValue = std::max(bestValue, futilityValue);
                continue;
            }
            // Even with the margin the position stays below alpha, so only a capture that wins
            // material could help.
            if (futilityBase <= alpha && !pos.seeAtLeast(move, 1)) {
                bestValue = std::max(bestValue, futilityBase);
                continue;
            }
        }

        if (bestValue > -TB_WIN_THRESHOLD && !pos.seeAtLeast(move, 0)) continue;

        prefetchAddress(ctx.table.firstEntry(pos.keyAfter(move)));

        if (!pos.isLegal(move)) {
            // Legality is tested after the cheaper filters, so the count made above is taken back.
            --moveCount;
            continue;
        }

        const Piece movedPiece = pos.movedPiece(move);
        frame->currentMove = move;
        frame->followUpTable = &th->followUpHistory[frame->inCheck][captureOrPromotion][movedPiece][to];

        if (!captureOrPromotion && bestValue > -TB_WIN_THRESHOLD && (*followUps[0])[movedPiece][to] < 0 &&
            (*followUps[1])[movedPiece][to] < 0)
            continue;

        pos.doMove(move, st, givesCheck);
        prefetchEvaluationEntries(th, pos, move);
        // The child is of the same kind as this node; there is no narrow-window trial here.
        const Value value = -qsearch<NT>(pos, frame + 1, -beta, -alpha, depth - 1);
        pos.undoMove(move);

        if (value > bestValue) {
            bestValue = value;
            if (value > alpha) {
                bestMove = move;
                if (pvNode) updatePv(frame->pvLine, move, (frame + 1)->pvLine);
                if (pvNode && value < beta)
                    alpha = value;
                else
                    break;
            }
        }
    }

    // No evasion can have been skipped while bestValue was this low, so there was no legal one and
    // this is mate.
    if (frame->inCheck && bestValue == -INFINITE_VALUE) return matedIn(ply);

    // alpha may have risen since the start, so an exact value is judged against the alpha that
    // came in.
    const Bound bound = bestValue >= beta ? LowerBound : pvNode && bestValue > oldAlpha ? ExactBound : UpperBound;
    tte->save(key, valueToTable(bestValue, ply), pvHit, bound, tableDepth, bestMove, frame->staticEval,
              ctx.table.generation());
    return bestValue;
}

// The template bodies are defined here while the root search calls them from another source file,
// so the kinds in use have to be instantiated explicitly.
template Value search<PvNode>(Position&, PlyFrame*, Value, Value, Depth, bool);
template Value search<NonPvNode>(Position&, PlyFrame*, Value, Value, Depth, bool);
template Value qsearch<PvNode>(Position&, PlyFrame*, Value, Value, Depth);
template Value qsearch<NonPvNode>(Position&, PlyFrame*, Value, Value, Depth);

}  // namespace Brenvik
