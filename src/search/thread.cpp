#include "search/thread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/movegen.h"
#include "eval/evaluate.h"
#include "network/loader.h"
#include "network/refresh_cache.h"
#include "output.h"
#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/root_ranking.h"

namespace Brenvik {

namespace {

constexpr size_t THREAD_STACK_SIZE = size_t(8) << 20;

void runIdleLoop(void* thread) { static_cast<Thread*>(thread)->idleLoop(); }

// Zero-filled memory holds every statistic at its cleared value except the
// tables that stand for a missing predecessor.
void markMissingPredecessors(FollowUpHistory& followUps) {
    // A missing predecessor counts as slightly unfavourable in every table.
    for (auto& byCheck : followUps)
        for (auto& byCapture : byCheck)
            for (auto& row : byCapture[NO_PIECE][0].entry) std::fill(std::begin(row), std::end(row), int16_t(-1));
}

}  // namespace

void* Thread::operator new(size_t bytes) { return operator new(bytes, std::align_val_t(alignof(Thread))); }

// calloc does not clear a block the system has just mapped for it, and the
// allocator and the sanitizers still see the record (and what it points to).
// The block's own start is kept in the word before the aligned record.
void* Thread::operator new(size_t bytes, std::align_val_t alignment) {
    const size_t align = size_t(alignment) < sizeof(void*) ? sizeof(void*) : size_t(alignment);
    void* block = std::calloc(1, bytes + align + sizeof(void*));
    if (!block) throw std::bad_alloc();
    uintptr_t record = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + align - 1) / align * align;
    reinterpret_cast<void**>(record)[-1] = block;
    return reinterpret_cast<void*>(record);
}

void Thread::operator delete(void* record, size_t) {
    if (record) std::free(static_cast<void**>(record)[-1]);
}

void Thread::operator delete(void* record, size_t bytes, std::align_val_t) { operator delete(record, bytes); }

Thread::Thread(size_t index, SearchContext* owner) : threadIndex(index), context(owner) {
    network = context && context->loadedNetwork ? &context->loadedNetwork->view() : &Eval::NNUE::NO_NETWORK;
    Eval::allocateCaches(*this);
    Eval::NNUE::allocateRefreshCache(*this);
    markMissingPredecessors(followUpHistory);

    // The node search keeps its per-ply states and move lists on the stack.
    // Without its native thread the record would wait for it forever.
    if (!nativeThread.start(runIdleLoop, this, THREAD_STACK_SIZE)) fatalExit({}, "Could not start a search thread");

    waitForSearchFinished();
}

Thread::~Thread() {
    {
        std::lock_guard<std::mutex> guard(lock);
        exitRequested = true;
    }
    startSearching();
    nativeThread.join();
    Eval::releaseCaches(*this);
    Eval::NNUE::releaseRefreshCache(*this);
}

void Thread::idleLoop() {
    while (true) {
        std::unique_lock<std::mutex> guard(lock);
        searchActive = false;
        wakeSignal.notify_all();
        wakeSignal.wait(guard, [this] { return searchActive; });
        if (exitRequested) return;
        guard.unlock();
        search();
    }
}

void Thread::startSearching() {
    std::lock_guard<std::mutex> guard(lock);
    searchActive = true;
    wakeSignal.notify_all();
}

bool Thread::searching() {
    std::lock_guard<std::mutex> guard(lock);
    return searchActive;
}

void Thread::waitForSearchFinished() {
    std::unique_lock<std::mutex> guard(lock);
    wakeSignal.wait(guard, [this] { return !searchActive; });
}

void Thread::setRootPosition(const std::string& fen, bool chess960, const PositionState& gameState) {
    rootPosition.setFromFen(fen, chess960, &rootState, this);
    rootState = gameState;
    // The game's records are shared by every thread: sums not already valid
    // are rebuilt on the thread's own record rather than from earlier plies.
    for (Color c : {WHITE, BLACK})
        if (rootState.accumulator.status[c] != Eval::NNUE::Ready)
            rootState.accumulator.status[c] = Eval::NNUE::NeedsRefresh;
}

void Thread::beginSearch(RootCandidates root) {
    nodeCount = 0;
    tablebaseHits = 0;
    bestMoveChangeCount = 0;
    nullMoveGuardPly = 0;
    iterationDepth = 0;
    completedDepth = 0;
    rootCandidates = std::move(root);
    // Copies keep only the length; the search appends lines without allocating.
    for (RootCandidate& rc : rootCandidates) rc.pv.reserve(PLY_MAX + 1);
}

void Thread::clearStatistics() {
    // A new game starts without the sums of the last one.
    refreshCache->clear();
    // Clearing what is already clear would only touch pages no search has used.
    if (statisticsCleared) return;
    std::memset(counterMoves, 0, sizeof(counterMoves));
    std::memset(quietHistory, 0, sizeof(quietHistory));
    std::memset(nearRootHistory, 0, sizeof(nearRootHistory));
    std::memset(captureHistory, 0, sizeof(captureHistory));
    std::memset(followUpHistory, 0, sizeof(followUpHistory));
    markMissingPredecessors(followUpHistory);
    statisticsCleared = true;
}

void WorkerPool::setThreadCount(size_t n, size_t tableMegabytes) {
    if (!threads.empty()) {
        waitForSearchFinished();
        while (!threads.empty()) {
            delete threads.back();
            threads.pop_back();
        }
        mainThread = nullptr;
    }
    if (n == 0) return;

    mainThread = new MainThread(0, this);
    threads.push_back(mainThread);
    for (size_t i = 1; i < n; ++i) threads.push_back(new Thread(i, this));
    for (Thread* th : threads) th->sink = peers ? peers->sinkFor(th->threadIndex) : nullptr;
    clearStatistics();

    table.resize(tableMegabytes, n);
    initReductions(n);
}

void WorkerPool::setPeers(SearchPeers* others) {
    peers = others;
    for (Thread* th : threads) th->sink = peers ? peers->sinkFor(th->threadIndex) : nullptr;
}

void WorkerPool::storeSharedEntry(const SharedEntry& e) {
    bool found;
    TableEntry* tte = table.probe(e.key, found);
    // What this process already knows at least as deeply stays.
    if (found && tte->depth() >= e.depth) return;
    tte->save(e.key, e.value, e.pvMark(), e.bound(), e.depth, Move(e.move), e.staticEval, table.generation());
}

void WorkerPool::waitForSearchFinished() {
    if (threads.empty()) return;
    // Only "stop" or "ponderhit" could end an infinite or pondering search;
    // a command that must wait for it ends it instead of hanging.
    if (main()->pondering || limits.waitsForStop()) requestStop();
    main()->waitForSearchFinished();
}

void WorkerPool::stopSearch() {
    if (threads.empty()) return;
    // Only the caller starts searches, so an idle pool stays idle meanwhile
    // and keeps its stop flag as it was.
    if (main()->searching()) requestStop();
    main()->waitForSearchFinished();
}

void WorkerPool::searchClear() {
    stopSearch();
    clear();
}

void WorkerPool::startThinking(Position& pos, StateListPtr& states, const SearchLimits& request, bool ponder,
                               const SearchOptions& settings, const TablebaseSettings& tablebaseRules,
                               bool acrossRanks) {
    // A "go" while a search runs ends that search first.
    stopSearch();

    // Counting moves is each process's own business; the leader counts them.
    const bool spans = acrossRanks && request.perft == 0 && peers;
    const bool follows = peers && !peers->leads();
    if (follows && !spans) return;
    this->acrossRanks = spans;
    if (follows)
        prepareSearch(request.forFollower(), false);
    else
        prepareSearch(request, ponder);
    options = settings;

    RootCandidates root;
    for (const ScoredMove& m : MoveList<Legal>(pos))
        if (request.searchMoves.empty() ||
            std::find(request.searchMoves.begin(), request.searchMoves.end(), m.move) != request.searchMoves.end())
            root.emplace_back(m.move);

    rankRoot(pos, root, tablebaseRules);

    if (states) gameStates = std::move(states);
    if (!gameStates) {
        // A "go" before any "position": the position's own record stands alone.
        gameStates = std::make_unique<StateList>(1);
        gameStates->back() = *pos.currentState();
        gameStates->back().prev = nullptr;
    }

    const std::string fen = pos.toFen();
    for (Thread* th : threads) {
        th->beginSearch(root);
        th->setRootPosition(fen, pos.isChess960(), gameStates->back());
    }

    if (spans) peers->searchBegins();
    mainThread->startSearching();
}

}  // namespace Brenvik
