/*
 * Deepens a root position step by step until a limit ends the search, then reports the best move.
 * MainThread::search sets up the clock and the table, wakes the other threads and joins them in
 * Thread::search, where each thread repeats the recursive search at growing depth inside a window
 * around the last score. The threads share the context's stopRequested flag: checkTime, called
 * from the recursive search, or the end of an iteration sets it, and the loops leave when they see
 * it. The main thread waits for the others before it compares their root lists, since those change
 * until then.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "network/accumulator.h"
#include "network/architecture.h"
#include "network/loader.h"
#include "random.h"
#include "search/parameters.h"
#include "search/reporter.h"
#include "search/search.h"
#include "search/tt.h"
#include "search/vote.h"

namespace Brenvik {

namespace {

// A root that finds a best move may update the follow-up histories of the frame before it, and
// that update looks six frames further back: 1 + 6 = 7.
constexpr int FRAMES_BELOW_ROOT = 7;
// The highest index written is 7 + PLY_MAX + 1, by a node that prepares a frame beyond the last
// ply.
constexpr int FRAME_COUNT = PLY_MAX + 10;

// The result is seen from White's side, so Black's contempt is negated. The second part is half of
// the first, rounded towards zero: 25 for Black gives (-25, -12).
TaperedScore contemptFor(int ct, Color us) { return us == WHITE ? makeScore(ct, ct / 2) : makeScore(-ct, -(ct / 2)); }

// The strength limiter's move: the better candidates get a random push that
// grows with the weakness, so that worse moves are sometimes preferred.
Move pickWeakMove(const RootCandidates& candidates, size_t multiPV, int level) {
    // Seeded on first use only; later calls continue the same sequence.
    static XorShiftRandom generator{uint64_t(now())};

    const Value top = candidates[0].score;
    // The list must be sorted and multiPV at least 1, so that this is the gap between the best and
    // the last searched line.
    const int delta = std::min(top - candidates[multiPV - 1].score, WEAK_DELTA_CAP);
    const unsigned weakness = unsigned(WEAK_BASE - WEAK_PER_LEVEL * level);
    Value maxScore = -INFINITE_VALUE;
    Move chosen = NO_MOVE;
    for (size_t i = 0; i < multiPV; ++i) {
        const unsigned r = uint32_t(generator.next()) % weakness;
        // The first term makes up part of a candidate's gap to the top, the second is the random
        // part. Were the scale 128, a weakness of 100, a gap of 40, a delta of 60 and r = 50 would
        // give (4000 + 3000) / 128 = 54, which lifts a move 40 below the top to 14 above its plain
        // score.
        const unsigned push = (weakness * unsigned(top - candidates[i].score) + unsigned(delta) * r) / WEAK_PUSH_SCALE;
        // With equal sums the later, lower-ranked candidate wins.
        if (candidates[i].score + int(push) >= maxScore) {
            maxScore = candidates[i].score + int(push);
            chosen = candidates[i].pv[0];
        }
    }
    return chosen;
}

// The thread whose result is reported.
Thread* voteBestThread(const SearchContext& ctx) {
    std::vector<VoteEntry> entries;
    entries.reserve(ctx.size());
    // The entries follow the order of the threads, so the index that wins the vote is also the
    // index of the thread.
    for (Thread* th : ctx)
        entries.push_back({th->rootCandidates[0].pv[0], th->rootCandidates[0].score, th->completedDepth});
    return ctx[voteBest(entries)];
}

// Puts another peer's result first in the main thread's root list, so that
// it is reported as the main thread's own.
void adoptResult(Thread& th, const PeerResult& result) {
    RootCandidates& candidates = th.rootCandidates;
    auto it = std::find(candidates.begin(), candidates.end(), result.pv[0]);
    // Every peer searches the same root list; a move outside it is ignored.
    if (it == candidates.end()) return;
    // Moves the found candidate to the front and keeps the order of the rest: A B C D with C
    // chosen becomes C A B D.
    std::rotate(candidates.begin(), it, it + 1);
    RootCandidate& first = candidates[0];
    first.score = result.score;
    first.selectiveDepth = result.selectiveDepth;
    first.pv = result.pv;
}

}  // namespace

// Finds a reply to expect when the line holds just one move: it plays that move, looks the new
// position up in the table and appends the stored move. The position is restored before returning,
// and true means that pv[1] exists.
bool extractPonderMove(RootCandidate& candidate, Position& pos) {
    const Move first = candidate.pv[0];
    if (first == NO_MOVE) return false;

    PositionState st;
    pos.doMove(first, st);
    bool found;
    const TableEntry* tte = threadOf(pos)->context->table.probe(pos.searchKey(), found);
    if (found) {
        const Move reply = tte->storedMove();
        // An entry can match by key and still come from another position, so its move counts only
        // when it is legal here.
        if (MoveList<Legal>(pos).contains(reply)) candidate.pv.push_back(reply);
    }
    pos.undoMove(first);
    return candidate.pv.size() > 1;
}

void MainThread::checkTime() {
    if (--checkCountdown > 0) return;
    SearchContext& ctx = *context;
    const SearchLimits& limits = ctx.limits;
    // A node limit is checked more often so that it is not overrun by much. If CHECK_TIME_NODES
    // were 1024, a limit of 50000 would give a check every 48 nodes, and one of 500 gives 0, which
    // makes the next call check again.
    checkCountdown = limits.nodes ? int(std::min<uint64_t>(CHECK_TIME_NODES, limits.nodes / CHECK_TIME_NODES))
                                  : CHECK_TIME_NODES;

    const int64_t elapsedNow = ctx.time.elapsed();
    ctx.reporter->clockTick(limits.startTime + elapsedNow);

    if (pondering) return;

    // stopAfterPonderhit is set when an iteration used up its time while pondering; the first
    // check after pondering ends then stops the search.
    const bool outOfTime = limits.usesTimeManagement() &&
                           (elapsedNow > ctx.time.maximum() - MAXIMUM_TIME_SAFETY_MS || stopAfterPonderhit);
    if (outOfTime || (ctx.time.moveTimeStop() && elapsedNow >= ctx.time.moveTimeStop()) ||
        (limits.nodes && ctx.nodesSearched() >= limits.nodes))
        ctx.stopRequested = true;
}

// Runs on every thread. Helpers deepen until stopRequested is set or PLY_MAX is reached; the depth
// limit, the clock and the reports belong to the main thread.
void Thread::search() {
    SearchContext& ctx = *context;
    PlyFrame frames[FRAME_COUNT];
    PlyFrame* const root = frames + FRAMES_BELOW_ROOT;
    Move pv[PLY_MAX + 1];
    // Clears the frames below the root, the root and the two above it, which also gives the root
    // ply 0. Nodes prepare the frames further on as the search descends.
    std::memset(static_cast<void*>(root - FRAMES_BELOW_ROOT), 0, (FRAMES_BELOW_ROOT + 3) * sizeof(PlyFrame));
    // Nodes near the root read the follow-up tables of earlier plies without a null test, so the
    // frames below the root need a table to point at.
    for (int i = 1; i <= FRAMES_BELOW_ROOT; ++i) (root - i)->followUpTable = sentinelTable();
    root->pvLine = pv;

    MainThread* const mainThread = this == ctx.main() ? ctx.main() : nullptr;
    // Only the main thread of a context that talks to a GUI writes lines.
    const bool reports = mainThread != nullptr;
    Value bestValue = -INFINITE_VALUE, delta = -INFINITE_VALUE;
    Value alpha = -INFINITE_VALUE, beta = INFINITE_VALUE;
    Move lastBestMove = NO_MOVE;
    int lastBestMoveDepth = 0;
    double timeReduction = 1.0, totBestMoveChanges = 0.0;
    int iterIdx = 0;
    const Color us = rootPosition.side();

    if (mainThread) {
        // INFINITE_VALUE means there was no earlier search to compare with.
        const Value seed = mainThread->previousBestScore == INFINITE_VALUE ? 0 : mainThread->previousBestScore;
        std::fill(std::begin(mainThread->recentScores), std::end(mainThread->recentScores), seed);
    }

    // The two plies below the last root become the first two of this one.
    std::memcpy(nearRootHistory[0], nearRootHistory[2], 2 * sizeof(nearRootHistory[0]));
    std::memset(nearRootHistory[2], 0, 2 * sizeof(nearRootHistory[0]));

    // Every walk back to an earlier ply's sums ends at the root at the latest;
    // built here once, they keep a root whose evaluation comes from the table
    // from sending each of those walks to a refresh.
    if (network->enabled && network->features) {
        Eval::NNUE::syncAccumulator(*network, rootPosition, WHITE);
        Eval::NNUE::syncAccumulator(*network, rootPosition, BLACK);
    }

    size_t multiPV = ctx.options.multiPV;

    const double floatLevel = ctx.options.limitStrength
                                  ? std::clamp(std::pow((ctx.options.elo - ELO_LEVEL_BASE) / ELO_LEVEL_SCALE,
                                                        1 / ELO_LEVEL_EXPONENT),
                                               0.0, double(SKILL_LEVEL_MAX))
                                  : double(ctx.options.skillLevel);
    XorShiftRandom levelRandom{uint64_t(now())};
    const uint64_t r = levelRandom.next() % 1024;
    // A fractional level is rounded at random in proportion: 5.25 becomes 6 when r is below 256, a
    // quarter of the cases, and 5 otherwise.
    const int level = int(floatLevel) + ((floatLevel - int(floatLevel)) * 1024 > double(r) ? 1 : 0);
    const bool limiterActive = level < SKILL_LEVEL_MAX;
    Move chosenMove = NO_MOVE;

    // The limiter picks among several lines, so it needs them searched.
    if (limiterActive) multiPV = std::max<size_t>(multiPV, WEAK_MULTIPV_MIN);
    multiPV = std::min(multiPV, rootCandidates.size());

    tableHitRate = HIT_RATE_START;

    int ct = ctx.options.contempt * PAWN_VALUE_EG / 100;
    if (ctx.limits.infinite || ctx.options.analyseMode) {
        // ct is relative to the side to move. For White it is flipped when Black moves, and
        // contemptFor flips it back: 30 becomes -30 and then (30, 15), the same as with White to
        // move.
        switch (ctx.options.analysisContempt) {
        case AnalysisContempt::Off: ct = 0; break;
        case AnalysisContempt::White:
            if (us == BLACK) ct = -ct;
            break;
        case AnalysisContempt::Black:
            if (us == WHITE) ct = -ct;
            break;
        case AnalysisContempt::Both: break;
        }
    }
    contempt = contemptFor(ct, us);

    int searchAgainCounter = 0;
    while (++iterationDepth < PLY_MAX && !ctx.stopRequested &&
           !(mainThread && ctx.limits.depth && iterationDepth > ctx.limits.depth)) {
        if (mainThread) totBestMoveChanges /= 2;

        for (RootCandidate& rc : rootCandidates) rc.previousScore = rc.score;

        size_t pvFirst = 0;
        pvGroupEnd = 0;
        // The counter is subtracted from the depth below, so the thread repeats a depth rather
        // than going deeper: iteration 20 with counter 0 and iteration 21 with counter 1 both
        // search 20 plies.
        if (!ctx.deepenAllowed) ++searchAgainCounter;

        for (pvLineIndex = 0; pvLineIndex < multiPV && !ctx.stopRequested; ++pvLineIndex) {
            if (pvLineIndex == pvGroupEnd) {
                // Each PV line searches only moves of the same tablebase rank.
                pvFirst = pvGroupEnd;
                // Relies on candidates of equal rank standing together. Ranks 9, 9, 4 give a first
                // group ending at 2, and the line with index 2 opens the next.
                for (pvGroupEnd = pvFirst + 1;
                     pvGroupEnd < rootCandidates.size() &&
                     rootCandidates[pvGroupEnd].tablebaseRank == rootCandidates[pvFirst].tablebaseRank;
                     ++pvGroupEnd) {
                }
            }
            maxPlyReached = 0;

            if (iterationDepth >= ASPIRATION_MIN_DEPTH) {
                const Value prev = rootCandidates[pvLineIndex].previousScore;
                delta = ASPIRATION_DELTA;
                // A previous score of 30 and a delta of 20 give the window 10 to 50. Shallower
                // iterations keep the full window and so never fail.
                alpha = std::max(prev - ASPIRATION_DELTA, -INFINITE_VALUE);
                beta = std::min(prev + ASPIRATION_DELTA, INFINITE_VALUE);
                // Contempt grows with the advantage: keep playing when ahead.
                const int dct = ct +
                                (DYNAMIC_CONTEMPT_BASE - ct / 2) * prev / (std::abs(prev) + DYNAMIC_CONTEMPT_SOFTNESS);
                contempt = contemptFor(dct, us);
            }

            failHighCount = 0;
            while (true) {
                // After a fail high the repeat is one ply shallower each time; the floor of 1
                // keeps the root out of the quiescence search.
                const Depth adjustedDepth = std::max(1, iterationDepth - failHighCount - searchAgainCounter);
                bestValue = Brenvik::search<PvNode>(rootPosition, root, alpha, beta, adjustedDepth, false);

                // Lines before pvLineIndex are already settled and stay where they are. A stopped
                // search leaves the scores it did not finish untouched, so sorting before the stop
                // test is sound.
                sortCandidates(rootCandidates.begin() + ptrdiff_t(pvLineIndex),
                               rootCandidates.begin() + ptrdiff_t(pvGroupEnd));
                if (ctx.stopRequested) break;

                if (reports && multiPV == 1 && (bestValue <= alpha || bestValue >= beta) &&
                    ctx.time.elapsed() > INFO_AFTER_MS)
                    ctx.reporter->iteration(rootPosition, iterationDepth, alpha, beta);

                if (bestValue <= alpha) {
                    // From the window 10 to 50 with delta 20, a result of 5 gives -15 to 30. The
                    // full depth returns, and a pending stop on ponderhit is dropped because the
                    // falling score calls for more time.
                    beta = (alpha + beta) / 2;
                    alpha = std::max(bestValue - delta, -INFINITE_VALUE);
                    failHighCount = 0;
                    if (mainThread) mainThread->stopAfterPonderhit = false;
                } else if (bestValue >= beta) {
                    beta = std::min(bestValue + delta, INFINITE_VALUE);
                    ++failHighCount;
                } else {
                    break;
                }
                delta += delta / 4 + ASPIRATION_GROWTH;
            }

            // The finished lines of this group are ordered among themselves; earlier groups keep
            // their place whatever their scores.
            sortCandidates(rootCandidates.begin() + ptrdiff_t(pvFirst),
                           rootCandidates.begin() + ptrdiff_t(pvLineIndex + 1));

            if (reports && (ctx.stopRequested || pvLineIndex + 1 == multiPV || ctx.time.elapsed() > INFO_AFTER_MS))
                ctx.reporter->iteration(rootPosition, iterationDepth, alpha, beta);
        }

        // An interrupted iteration does not count, since the vote weighs threads by this depth.
        if (!ctx.stopRequested) completedDepth = iterationDepth;

        if (rootCandidates[0].pv[0] != lastBestMove) {
            lastBestMove = rootCandidates[0].pv[0];
            lastBestMoveDepth = iterationDepth;
        }

        // The limit counts moves and the score counts plies: a mate in 3 is 5 plies away, which is
        // within 2 * 3.
        if (ctx.limits.mate && bestValue >= MATE_THRESHOLD && MATE_VALUE - bestValue <= 2 * ctx.limits.mate)
            ctx.stopRequested = true;

        if (mainThread && ctx.limits.softNodes && ctx.nodesSearched() >= ctx.limits.softNodes) ctx.stopRequested = true;

        if (!mainThread) continue;

        // A lower level picks after a shallower iteration. The search itself goes on.
        if (limiterActive && iterationDepth == level + 1) chosenMove = pickWeakMove(rootCandidates, multiPV, level);

        if (ctx.limits.usesTimeManagement() && !ctx.stopRequested && !mainThread->stopAfterPonderhit) {
            // Reading and clearing in one step counts each change once, even while the other
            // threads keep adding.
            for (Thread* th : ctx) totBestMoveChanges += double(th->bestMoveChangeCount.exchange(0));
            const IterationTimeTarget target = iterationTimeTarget(
                ctx.time.optimum(), mainThread->previousBestScore, mainThread->recentScores[iterIdx], bestValue,
                lastBestMoveDepth, completedDepth, mainThread->lastTimeReduction, totBestMoveChanges, ctx.size(),
                rootCandidates.size());
            timeReduction = target.timeReduction;

            if (double(ctx.time.elapsed()) > target.totalTime) {
                // While pondering the clock is not ours yet: stop on "ponderhit".
                if (mainThread->pondering)
                    mainThread->stopAfterPonderhit = true;
                else
                    ctx.stopRequested = true;
            } else if (ctx.deepenAllowed && !mainThread->pondering &&
                       double(ctx.time.elapsed()) > DEEPEN_STOP_SHARE * target.totalTime) {
                ctx.deepenAllowed = false;
            } else {
                ctx.deepenAllowed = true;
            }
        }

        // The slot was read above before being overwritten, so each iteration is compared with the
        // one RECENT_SCORE_COUNT earlier.
        mainThread->recentScores[iterIdx] = bestValue;
        iterIdx = (iterIdx + 1) % RECENT_SCORE_COUNT;
    }

    if (!mainThread) return;

    mainThread->lastTimeReduction = timeReduction;
    if (limiterActive) {
        // chosenMove is still empty when the search ended before the iteration that picks. The
        // pick is swapped to the front because reporting reads the first candidate.
        const Move weak = chosenMove ? chosenMove : pickWeakMove(rootCandidates, multiPV, level);
        const auto it = std::find(rootCandidates.begin(), rootCandidates.end(), weak);
        if (it != rootCandidates.end()) std::swap(rootCandidates[0], *it);
    }
}

void MainThread::search() {
    SearchContext& ctx = *context;
    if (ctx.limits.perft > 0) {
        const bool chess960 = rootPosition.isChess960();
        const uint64_t total = perft(
            rootPosition, ctx.limits.perft,
            [&](Move m, uint64_t leaves) { ctx.reporter->perftMove(m, leaves, chess960); }, &ctx.stopRequested);
        nodeCount = total;
        // A count that "stop" (or a command that ends searches) cut short is no total.
        if (!ctx.stopRequested) ctx.reporter->perftTotal(total);
        return;
    }

    const Color us = rootPosition.side();
    ctx.time.init(ctx.limits, us, rootPosition.gamePlyCount(), ctx.options.time);
    ctx.table.newSearch();
    if (ctx.loadedNetwork) ctx.loadedNetwork->check();

    if (rootCandidates.empty()) {
        // An empty candidate lets the code below read rootCandidates[0] without a test; its
        // NO_MOVE also rules out the vote.
        rootCandidates.emplace_back(NO_MOVE);
        ctx.reporter->noLegalMove(rootPosition.checkers() != 0);
    } else {
        for (Thread* th : ctx)
            if (th != this) th->startSearching();
        Thread::search();
    }

    // An infinite or pondering search reports only after "stop" or "ponderhit".
    if (!ctx.stopRequested && (pondering || ctx.limits.waitsForStop())) ctx.waitWhileAnalysing();

    // Set after the wait above, so helpers that are still running search on until the answer is
    // due.
    ctx.stopRequested = true;
    for (Thread* th : ctx)
        if (th != this) th->waitForSearchFinished();

    if (ctx.limits.nodesPerMillisecond) ctx.time.nodeBudget += ctx.limits.increment[us] - int64_t(ctx.nodesSearched());

    Thread* bestThread = this;
    // The limiter's pick and the order of several lines exist in the main thread's list alone, so
    // another thread's result must not replace them.
    const bool vote = ctx.options.multiPV == 1 && !ctx.limits.depth && !ctx.options.strengthLimited() &&
                      rootCandidates[0].pv[0] != NO_MOVE;
    if (vote) bestThread = voteBestThread(ctx);

    Depth reportedDepth = bestThread->completedDepth;
    // The chosen thread's lines have not been shown when it is not this one.
    bool lineDue = bestThread != this;
    if (ctx.acrossRanks) {
        const RootCandidate& own = bestThread->rootCandidates[0];
        PeerResult chosen;
        bool fromPeer = false;
        const bool answers = ctx.peers->settleSearch(
            {own.score, bestThread->completedDepth, own.selectiveDepth, own.pv}, vote, chosen, fromPeer);
        if (!answers) {
            // Another process answers the GUI; this one only remembers its result.
            previousBestScore = own.score;
            return;
        }
        if (fromPeer) {
            adoptResult(*this, chosen);
            bestThread = this;
            reportedDepth = chosen.depth;
        }
        // Shown once more in any case: the last line before "bestmove" holds
        // every peer's final count, which the earlier lines could not.
        reportedDepth = std::max(reportedDepth, 1);
        lineDue = bestThread->rootCandidates[0].pv[0] != NO_MOVE;
    }

    previousBestScore = bestThread->rootCandidates[0].score;

    if (lineDue) ctx.reporter->iteration(bestThread->rootPosition, reportedDepth, -INFINITE_VALUE, INFINITE_VALUE);

    RootCandidate& best = bestThread->rootCandidates[0];
    // The short circuit keeps a line that already has a reply; otherwise the reply is appended, so
    // pv[1] is valid whenever ponder is true.
    const bool ponder = best.pv.size() > 1 || extractPonderMove(best, bestThread->rootPosition);
    ctx.reporter->bestMove(best.pv[0], ponder ? best.pv[1] : NO_MOVE, rootPosition.isChess960());
}

}  // namespace Brenvik
