/*
 * Holds what the threads of one search share, from set-up to the final wait. prepareSearch resets
 * the flags and copies the limits, and rankRoot fills the tablebase settings. Totals are summed
 * from per-thread counters, with the peers' figures added when acrossRanks is set. requestStop and
 * ponderhit change a flag under analysisLock and then signal waitWhileAnalysing, which rechecks
 * both.
 */
#include "search/context.h"

#include <cmath>

#include "search/thread.h"
#include "tablebases/registry.h"

namespace Brenvik {

SearchReporter& SearchReporter::silent() {
    static SearchReporter nobody;
    return nobody;
}

uint64_t SearchContext::nodesSearched() const {
    uint64_t total = 0;
    // Relaxed loads are enough for a figure that is only a snapshot while the threads still count.
    for (const Thread* th : threads) total += th->nodeCount.load(std::memory_order_relaxed);
    return acrossRanks ? total + peers->nodes() : total;
}

uint64_t SearchContext::tablebaseHitsTotal() const {
    uint64_t total = 0;
    for (const Thread* th : threads) total += th->tablebaseHits.load(std::memory_order_relaxed);
    return acrossRanks ? total + peers->tablebaseHits() : total;
}

int SearchContext::hashfull() const { return acrossRanks ? peers->meanHashfull(table.hashfull()) : table.hashfull(); }

void SearchContext::requestStop() {
    {
        // Taking the lock keeps the change from falling between the waiter's test and its sleep,
        // where the wake-up would be lost.
        std::lock_guard<std::mutex> guard(analysisLock);
        stopRequested = true;
    }
    analysisSignal.notify_all();
}

void SearchContext::ponderhit() {
    if (threads.empty()) return;
    {
        std::lock_guard<std::mutex> guard(analysisLock);
        main()->pondering = false;
    }
    analysisSignal.notify_all();
}

void SearchContext::waitWhileAnalysing() {
    std::unique_lock<std::mutex> guard(analysisLock);
    // A ponderhit alone does not end the wait when limits.waitsForStop() holds; only a stop does
    // then.
    analysisSignal.wait(guard, [this] { return stopRequested || !(main()->pondering || limits.waitsForStop()); });
}

void SearchContext::prepareSearch(const SearchLimits& request, bool ponder) {
    stopRequested = false;
    mainThread->stopAfterPonderhit = false;
    deepenAllowed = true;
    mainThread->pondering = ponder;
    limits = request;
}

void SearchContext::clear() {
    time.nodeBudget = 0;
    // The count passed is at least 1, even before any thread exists.
    table.clear(threads.empty() ? 1 : threads.size());
    clearStatistics();
}

void SearchContext::clearStatistics() {
    for (Thread* th : threads) th->clearStatistics();
    if (threads.empty()) return;
    mainThread->checkCountdown = 0;
    mainThread->previousBestScore = INFINITE_VALUE;
    mainThread->lastTimeReduction = 1.0;
}

SearchContext::SearchContext() : tablebaseRegistry(&TablebaseRegistry::none()) { time.nodeSource = this; }

void SearchContext::rankRoot(Position& pos, std::vector<RootCandidate>& root, const TablebaseSettings& rules) {
    if (root.empty()) return;
    tablebases.useRule50 = rules.useRule50;
    tablebases.probeDepth = rules.probeDepth;
    tablebases.probeLimit = rules.probeLimit;
    rankRootMoves(*tablebaseRegistry, pos, root, tablebases);
}

void SearchContext::initReductions(size_t threadCount) {
    // Index 0 is set by hand because its logarithm is not finite. Index 1 also comes out as 0,
    // since log(1) is 0 in both places.
    reductionTable[0] = 0;
    const double scale = REDUCTION_BASE + REDUCTION_PER_LOG_THREADS * std::log(double(threadCount));
    for (int i = 1; i < 256; ++i)
        reductionTable[i] = int(scale * std::log(i + REDUCTION_LOG_LOG_WEIGHT * std::log(double(i))));
}

}  // namespace Brenvik
