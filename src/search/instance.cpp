/*
 * Runs a complete search inside one object: a context with its own table, limits and stop flag,
 * and a thread record bound to it. A search copies the position to the thread, ranks the root
 * moves, prepares the context, then iterates in place when already on that thread, or else wakes
 * it and waits. The answer is read from the thread's root candidates afterwards. Nothing here
 * takes a lock around these steps, so calls from different threads on one instance must not
 * overlap.
 */
#include "search/instance.h"

#include <algorithm>
#include <cstdlib>

#include "board/movegen.h"
#include "board/position.h"
#include "search/context.h"
#include "search/thread.h"
#include "search/timeman.h"

namespace Brenvik {

class InstanceContext final : public SearchContext {
public:
    InstanceContext(size_t tableMegabytes, const Eval::NNUE::LoadedNetwork& network, const TablebaseRegistry& tables) {
        loadedNetwork = &network;
        tablebaseRegistry = &tables;
        initReductions(1);
        table.resize(tableMegabytes, 1);
    }
    // The thread's constructor already needs the context, so the link back is made in this second
    // step. The context only borrows th; SearchInstance owns it.
    void adopt(MainThread* th) {
        mainThread = th;
        threads.assign(1, th);
    }
};

// The main thread of a context of its own: what the UCI main thread does
// around the iterative deepening, minus the reporting and the helpers.
class InstanceThread final : public MainThread {
public:
    explicit InstanceThread(SearchContext* owner) : MainThread(0, owner) {}
    // What the idle loop runs when woken: a caller's job or one search.
    void search() override {
        if (job)
            (*job)();
        else
            searchRoot();
    }
    void searchRoot();
    bool isCurrent() const { return nativeThread.isCurrent(); }

    const std::function<void()>* job = nullptr;
};

// Needs at least one root candidate, since the first is read at the end; search() returns early
// when there is no legal move.
void InstanceThread::searchRoot() {
    SearchContext& ctx = *context;
    ctx.time.init(ctx.limits, rootPosition.side(), rootPosition.gamePlyCount(), ctx.options.time);
    ctx.table.newSearch();
    Thread::search();
    ctx.stopRequested = true;
    previousBestScore = rootCandidates[0].score;
}

// The context is declared before the searcher, so it is built first and destroyed last, and the
// thread never outlives what it points to.
SearchInstance::SearchInstance(size_t tableMegabytes, const Eval::NNUE::LoadedNetwork& network,
                               const TablebaseRegistry& tablebases)
    : context(std::make_unique<InstanceContext>(tableMegabytes, network, tablebases)),
      searcher(std::make_unique<InstanceThread>(context.get())) {
    context->adopt(searcher.get());
}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header only declares those.
SearchInstance::~SearchInstance() = default;

Thread* SearchInstance::thread() const { return searcher.get(); }

const TablebaseRegistry& SearchInstance::tablebases() const { return *context->tablebaseRegistry; }

void SearchInstance::run(const std::function<void()>& job) {
    InstanceThread& th = *searcher;
    // Waiting here for its own thread would never end.
    if (th.isCurrent()) {
        job();
        return;
    }
    th.job = &job;
    th.startSearching();
    th.waitForSearchFinished();
    // A stale pointer would make the next wake-up run this job instead of a search.
    th.job = nullptr;
}

void SearchInstance::clear() { context->clear(); }

InstanceResult SearchInstance::search(const Position& pos, uint64_t nodeBudget, int depth, uint64_t softNodes) {
    InstanceThread& th = *searcher;
    SearchContext& ctx = *context;

    th.setRootPosition(pos.toFen(), pos.isChess960(), *pos.currentState());

    RootCandidates root;
    for (const ScoredMove& m : MoveList<Legal>(th.rootPosition)) root.emplace_back(m.move);
    InstanceResult result;
    if (root.empty()) {
        result.score = th.rootPosition.checkers() ? -MATE_VALUE : DRAW_VALUE;
        return result;
    }
    ctx.options.contempt = contempt;
    ctx.rankRoot(th.rootPosition, root, tablebaseSettings);

    SearchLimits limits;
    limits.nodes = nodeBudget;
    limits.softNodes = softNodes;
    // With all three at 0 the depth becomes 1; with 5000 nodes and depth 0 it stays 0, no depth
    // limit.
    limits.depth = nodeBudget == 0 && softNodes == 0 && depth <= 0 ? 1 : std::max(depth, 0);
    limits.startTime = now();
    ctx.prepareSearch(limits, false);

    th.beginSearch(std::move(root));

    if (th.isCurrent()) {
        th.searchRoot();
    } else {
        th.startSearching();
        th.waitForSearchFinished();
    }

    // The score the UCI search would report for its best line.
    const RootCandidate& best = th.rootCandidates[0];
    // Without a finished score the previous one is used, then 0.
    Value v = best.score != -INFINITE_VALUE ? best.score : best.previousScore;
    if (v == -INFINITE_VALUE) v = 0;
    // A mate score found by the search is kept.
    if (ctx.tablebases.rootInTables && std::abs(v) < MATE_THRESHOLD) v = best.tablebaseScore;

    result.best = best.pv[0];
    result.score = v;
    result.depth = th.completedDepth;
    result.nodes = ctx.nodesSearched();
    return result;
}

}  // namespace Brenvik
