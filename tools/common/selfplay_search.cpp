/*
 * Picks a move and a score within a node budget by iterative deepening. search() runs alphaBeta at
 * growing depth, from depth 4 on in a narrow window around the previous score, and alphaBeta hands
 * over to quiescence when no depth is left. The recursion shares the hash table, killers, history,
 * node counter and the aborted flag; once that flag is set, returned values mean nothing and each
 * caller must test it before using one. An unfinished depth is thrown away and the last finished
 * one stands.
 */
#include "common/selfplay_search.h"

#include <algorithm>
#include <cstring>

#include "board/movegen.h"
#include "eval/evaluate.h"

namespace Brenvik::Training {

namespace {

constexpr int MAX_PLY = PLY_MAX - 10;
constexpr Value ASPIRATION_WINDOW = 40;
constexpr Value FUTILITY_MARGIN = 90;  // per ply of remaining depth
constexpr int NULL_MOVE_MIN_DEPTH = 3;
constexpr int HISTORY_LIMIT = 1 << 14;

Value mateIn(int ply) { return MATE_VALUE - ply; }
Value matedIn(int ply) { return -MATE_VALUE + ply; }

// Mate scores are stored relative to the node, not the root.
Value toTable(Value v, int ply) { return v >= MATE_THRESHOLD ? v + ply : v <= -MATE_THRESHOLD ? v - ply : v; }
// A mate at ply 7 seen from a node at ply 3 is MATE_VALUE - 7 and is stored as MATE_VALUE - 4;
// read back at ply 5 it becomes MATE_VALUE - 9.
Value fromTable(Value v, int ply) { return v >= MATE_THRESHOLD ? v - ply : v <= -MATE_THRESHOLD ? v + ply : v; }

// 0 is left free to mark an empty table slot, which probe() reports as not found.
enum : uint8_t { BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

// Ranks by the most valuable victim first, then by the attacker with the lowest type number. An en
// passant victim is named directly because the target square is empty.
int captureOrder(const Position& pos, Move m) {
    const Piece victim = moveKind(m) == EnPassant ? PAWN : pos.pieceOn(moveTo(m));
    const int promotion = moveKind(m) == Promotion ? PIECE_VALUE_MG[promotionType(m)] : 0;
    return 8 * PIECE_VALUE_MG[victim] + promotion - int(typeOf(pos.movedPiece(m)));
}

}  // namespace

SelfPlaySearcher::SelfPlaySearcher(Thread* owner, int tableBits)
    : thread(owner), table(size_t(1) << tableBits), mask((uint64_t(1) << tableBits) - 1) {
    clear();
}

// Forgets what earlier searches learned. search() itself resets only the killers, so table and
// history otherwise carry over from call to call.
void SelfPlaySearcher::clear() {
    std::fill(table.begin(), table.end(), Entry{});
    std::memset(killers, 0, sizeof killers);
    std::memset(history, 0, sizeof history);
    age = 0;
}

SelfPlaySearcher::Entry* SelfPlaySearcher::probe(Key key, bool& found) {
    Entry* e = &table[key & mask];
    found = e->check == uint32_t(key >> 32) && e->bound != 0;
    return e;
}

void SelfPlaySearcher::store(Key key, Value v, Move m, int depth, int bound, int ply) {
    Entry* e = &table[key & mask];
    const bool same = e->check == uint32_t(key >> 32);
    // Keep deeper results of this search; anything older or shallower goes.
    if (same && e->age == age && e->depth > depth && bound != BOUND_EXACT) return;
    if (!same || m != NO_MOVE) e->move = uint16_t(m);
    e->check = uint32_t(key >> 32);
    e->value = int16_t(toTable(v, ply));
    e->depth = int8_t(std::clamp(depth, -1, 127));
    e->bound = uint8_t(bound);
    e->age = age;
}

SearchOutcome SelfPlaySearcher::search(Position& pos, uint64_t nodeBudget, int maxDepth) {
    SearchOutcome out;
    nodes = 0;
    budget = std::max<uint64_t>(nodeBudget, 1);
    aborted = false;
    ++age;
    // Killers are indexed by distance from the root, so those of an earlier root would not fit.
    for (auto& k : killers) k[0] = k[1] = NO_MOVE;

    const MoveList<Legal> legal(pos);
    if (legal.size() == 0) {
        out.score = pos.checkers() ? matedIn(0) : DRAW_VALUE;
        return out;
    }
    // Gives a move to return even if the budget runs out before depth 1 is finished.
    out.best = legal.begin()->move;
    Value previous = 0;
    for (int depth = 1; depth <= std::min(maxDepth, MAX_PLY - 1); ++depth) {
        Value alpha = -INFINITE_VALUE, beta = INFINITE_VALUE;
        // After a score of 25 the window is -15 to 65; a fail low then lowers alpha by 160 to -175
        // and searches the same depth again.
        if (depth >= 4) alpha = previous - ASPIRATION_WINDOW, beta = previous + ASPIRATION_WINDOW;
        Value v;
        for (;;) {
            rootBest = NO_MOVE;
            v = alphaBeta(pos, depth, 0, alpha, beta, false);
            if (aborted) break;
            if (v <= alpha)
                alpha = std::max<Value>(alpha - 4 * ASPIRATION_WINDOW, -INFINITE_VALUE);
            else if (v >= beta)
                beta = std::min<Value>(beta + 4 * ASPIRATION_WINDOW, INFINITE_VALUE);
            else
                break;
            if (alpha <= -MATE_THRESHOLD) alpha = -INFINITE_VALUE;
            if (beta >= MATE_THRESHOLD) beta = INFINITE_VALUE;
        }
        if (aborted) break;
        if (rootBest != NO_MOVE) out.best = rootBest;
        out.score = v;
        out.depth = depth;
        previous = v;
        if (outOfNodes() || std::abs(v) >= MATE_THRESHOLD) break;
    }
    out.nodes = nodes;
    return out;
}

Value SelfPlaySearcher::alphaBeta(Position& pos, int depth, int ply, Value alpha, Value beta, bool allowNull) {
    const bool root = ply == 0;
    const bool inCheck = pos.checkers() != 0;
    if (inCheck && depth < 1) depth = 1;  // never stand pat in check
    if (depth <= 0) return quiescence(pos, ply, alpha, beta);
    if (aborted || (!root && outOfNodes())) {
        aborted = true;
        return 0;
    }
    ++nodes;
    if (!root) {
        // Tested before the table probe, because repetition depends on the path and a stored score
        // knows nothing of it.
        if (pos.isDraw(ply)) return DRAW_VALUE;
        if (ply >= MAX_PLY) return inCheck ? DRAW_VALUE : Eval::evaluatePosition(pos);
        // Mate distance: no line from here beats a mate already found nearer the root.
        alpha = std::max(alpha, matedIn(ply));
        beta = std::min(beta, mateIn(ply + 1));
        if (alpha >= beta) return alpha;
    }

    const bool pvNode = beta - alpha > 1;
    bool found = false;
    const Key key = pos.key();
    Entry* entry = probe(key, found);
    const Move tableMove = found ? Move(entry->move) : NO_MOVE;
    // Table scores end the node only in zero-width windows; a lower bound must reach beta, an
    // upper bound must not exceed alpha.
    if (found && !pvNode && entry->depth >= depth) {
        const Value v = fromTable(entry->value, ply);
        if ((entry->bound == BOUND_EXACT) || (entry->bound == BOUND_LOWER && v >= beta) ||
            (entry->bound == BOUND_UPPER && v <= alpha))
            return v;
    }

    const Color us = pos.side();
    const Value staticEval = inCheck ? -INFINITE_VALUE : Eval::evaluatePosition(pos);
    if (!pvNode && !inCheck && std::abs(beta) < MATE_THRESHOLD) {
        // A position this far above beta will not fall below it in a few plies.
        if (depth <= 6 && staticEval - FUTILITY_MARGIN * depth >= beta) return staticEval;
        // Passing the move and still reaching beta suggests that a real move would too. That fails
        // in zugzwang, common with only pawns left, hence the material test; allowNull prevents
        // two passes in a row.
        if (allowNull && depth >= NULL_MOVE_MIN_DEPTH && staticEval >= beta && pos.nonPawnMaterial(us) > 0) {
            PositionState st;
            pos.doNullMove(st);
            const Value v = -alphaBeta(pos, depth - 3 - depth / 4, ply + 1, -beta, -beta + 1, false);
            pos.undoNullMove();
            if (aborted) return 0;
            // A mate found after a pass is not proven, so only beta is returned.
            if (v >= beta) return v >= MATE_THRESHOLD ? beta : v;
        }
    }

    // Order: table move, good captures, killers, quiets by history, bad captures.
    ScoredMove moves[MOVE_LIST_CAPACITY];
    ScoredMove* last = inCheck ? generate<Evasions>(pos, moves) : generate<NonEvasions>(pos, moves);
    // The score tiers are spaced so that quiets cannot overtake killers: history stops at 1 << 14,
    // far below 1 << 27.
    for (ScoredMove* m = moves; m != last; ++m) {
        if (m->move == tableMove)
            m->score = 1 << 30;
        else if (pos.isCaptureOrPromotion(m->move))
            m->score = (pos.seeAtLeast(m->move, 0) ? 1 << 28 : -(1 << 28)) + captureOrder(pos, m->move);
        else if (m->move == killers[ply][0])
            m->score = (1 << 27) + 1;
        else if (m->move == killers[ply][1])
            m->score = 1 << 27;
        else
            m->score = history[us][moveFromTo(m->move)];
    }
    std::stable_sort(moves, last, [](const ScoredMove& a, const ScoredMove& b) { return a.score > b.score; });

    Value best = -INFINITE_VALUE;
    Move bestMove = NO_MOVE;
    int legalCount = 0;
    const Value originalAlpha = alpha;
    for (ScoredMove* m = moves; m != last; ++m) {
        const Move move = m->move;
        // The generated list can hold illegal moves, so mate and stalemate are recognised by
        // legalCount, not by an empty list.
        if (!pos.isLegal(move)) continue;
        ++legalCount;
        const bool quiet = !pos.isCaptureOrPromotion(move);
        const bool givesCheck = pos.givesCheck(move);
        PositionState st;
        pos.doMove(move, st, givesCheck);
        Value v;
        const int newDepth = depth - 1 + (givesCheck ? 1 : 0);
        if (legalCount == 1) {
            v = -alphaBeta(pos, newDepth, ply + 1, -beta, -alpha, true);
        } else {
            // Late quiet moves are searched shallower first.
            int reduction = 0;
            // At depth 9 the twelfth move gets 1 + 1 + 1 = 3 and is searched at depth 5 instead of
            // 8.
            if (quiet && depth >= 3 && legalCount > 3 && !inCheck && !givesCheck)
                reduction = 1 + (legalCount > 10) + (depth > 8);
            v = -alphaBeta(pos, std::max(newDepth - reduction, 0), ply + 1, -alpha - 1, -alpha, true);
            // A reduced move that beats alpha is searched again at full depth, and once more with
            // the full window if it lands between alpha and beta.
            if (v > alpha && reduction) v = -alphaBeta(pos, newDepth, ply + 1, -alpha - 1, -alpha, true);
            if (v > alpha && v < beta) v = -alphaBeta(pos, newDepth, ply + 1, -beta, -alpha, true);
        }
        // Undone before the abort test, so the caller's position is restored on an abort too.
        pos.undoMove(move);
        if (aborted) return 0;
        if (v > best) {
            best = v;
            bestMove = move;
            if (root) rootBest = move;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) {
                    if (quiet) {
                        if (killers[ply][0] != move) killers[ply][1] = killers[ply][0], killers[ply][0] = move;
                        int& h = history[us][moveFromTo(move)];
                        h = std::min(h + depth * depth, HISTORY_LIMIT);
                    }
                    break;
                }
            }
        }
    }
    if (legalCount == 0) return inCheck ? matedIn(ply) : DRAW_VALUE;
    const int bound = best >= beta ? BOUND_LOWER : best > originalAlpha ? BOUND_EXACT : BOUND_UPPER;
    store(key, best, bestMove, depth, bound, ply);
    return best;
}

// Plays out captures so that the static evaluation is not taken in the middle of an exchange. Out
// of check the side may decline them all, so the evaluation is a floor; in check there is no such
// choice and the evasions are searched instead.
Value SelfPlaySearcher::quiescence(Position& pos, int ply, Value alpha, Value beta) {
    if (aborted || outOfNodes()) {
        aborted = true;
        return 0;
    }
    ++nodes;
    if (pos.isDraw(ply)) return DRAW_VALUE;
    const bool inCheck = pos.checkers() != 0;
    if (ply >= MAX_PLY) return inCheck ? DRAW_VALUE : Eval::evaluatePosition(pos);

    Value best = -INFINITE_VALUE;
    if (!inCheck) {
        best = Eval::evaluatePosition(pos);
        if (best >= beta) return best;
        alpha = std::max(alpha, best);
    }
    ScoredMove moves[MOVE_LIST_CAPACITY];
    ScoredMove* last = inCheck ? generate<Evasions>(pos, moves) : generate<Captures>(pos, moves);
    for (ScoredMove* m = moves; m != last; ++m)
        m->score = pos.isCaptureOrPromotion(m->move) ? captureOrder(pos, m->move) : -(1 << 20);
    std::stable_sort(moves, last, [](const ScoredMove& a, const ScoredMove& b) { return a.score > b.score; });
    int legalCount = 0;
    for (ScoredMove* m = moves; m != last; ++m) {
        const Move move = m->move;
        if (!pos.isLegal(move)) continue;
        ++legalCount;
        // Captures that lose material cannot raise alpha here.
        if (!inCheck && !pos.seeAtLeast(move, 0)) continue;
        PositionState st;
        pos.doMove(move, st);
        const Value v = -quiescence(pos, ply + 1, -beta, -alpha);
        pos.undoMove(move);
        if (aborted) return 0;
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) break;
            }
        }
    }
    // Evasions cover every way out of check, so no legal move means mate; out of check it may just
    // mean there is no capture.
    if (inCheck && legalCount == 0) return matedIn(ply);
    return best;
}

}  // namespace Brenvik::Training
