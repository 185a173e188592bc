// Search threads and the pool that runs them. Every thread searches the same
// root on its own; they share only the transposition table, the node-marker
// table and the atomic flags of the pool.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/position.h"
#include "frontend/limits.h"
#include "search/history.h"
#include "types.h"

namespace Brenvik {

namespace Eval {
struct PawnCache;
struct MaterialCache;
}  // namespace Eval

// One root move with what the searches found for it.
struct RootCandidate {
    explicit RootCandidate(Move m) { pv.reserve(PLY_MAX + 1); pv.push_back(m); }

    bool operator==(Move m) const { return pv[0] == m; }
    // Higher score first, then the higher score of the previous iteration.
    static bool before(const RootCandidate& a, const RootCandidate& b) {
        return a.score != b.score ? a.score > b.score : a.previousScore > b.previousScore;
    }

    Value score = -INFINITE_VALUE;
    Value previousScore = -INFINITE_VALUE;
    int selectiveDepth = 0;
    int tablebaseRank = 0;
    Value tablebaseScore = 0;
    std::vector<Move> pv;
};

using RootCandidates = std::vector<RootCandidate>;

// Stable ordering by RootCandidate::before; an insertion sort, which needs
// no memory of its own and is fast on the nearly sorted root list.
void sortCandidates(RootCandidates::iterator first, RootCandidates::iterator last);

// Base of the late-move reductions, indexed by depth and by move count.
extern int reductionTable[256];

// The limits of the running search, copied from "go".
extern SearchLimits Limits;

class Thread {
public:
    explicit Thread(size_t index);
    virtual ~Thread();
    virtual void search();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void idleLoop();
    void startSearching();
    void waitForSearchFinished();
    void clearStatistics();

    std::mutex lock;
    std::condition_variable wakeSignal;
    size_t threadIndex = 0;
    bool exitRequested = false;
    bool searchActive = true;
    pthread_t nativeThread{};

    // Per-thread evaluation caches, allocated and zero-filled with the thread.
    Eval::PawnCache* pawnCache = nullptr;
    Eval::MaterialCache* materialCache = nullptr;

    uint64_t pvLineIndex = 0;
    uint64_t pvGroupEnd = 0;
    uint64_t tableHitRate = 0;
    int maxPlyReached = 0;
    int nullMoveGuardPly = 0;
    Color nullMoveGuardColor = WHITE;

    std::atomic<uint64_t> nodeCount{0};
    std::atomic<uint64_t> tablebaseHits{0};
    std::atomic<uint64_t> bestMoveChangeCount{0};

    Position rootPosition;
    PositionState rootState{};
    RootCandidates rootCandidates;
    int iterationDepth = 0;
    int completedDepth = 0;

    CounterMoveTable counterMoves;
    QuietHistory quietHistory;
    NearRootHistory nearRootHistory;
    CaptureHistory captureHistory;
    FollowUpHistory followUpHistory;

    // Set by the root search before each iteration, read by the classical evaluation.
    TaperedScore contempt = SCORE_ZERO;
    int failHighCount = 0;

    // The table that stands for "no real previous move".
    PieceSquareHistory* sentinelTable() { return &followUpHistory[0][0][NO_PIECE][0]; }
};

class MainThread : public Thread {
public:
    explicit MainThread(size_t index) : Thread(index) {}
    ~MainThread() override = default;
    void search() override;

    // Polled from the node search; raises the stop flag when a limit is hit.
    void checkTime();

    double lastTimeReduction = 1.0;
    Value previousBestScore = INFINITE_VALUE;
    Value recentScores[4] = {0, 0, 0, 0};
    int checkCountdown = 0;
    bool stopAfterPonderhit = false;
    std::atomic<bool> pondering{false};
};

class WorkerPool {
public:
    MainThread* main() const { return static_cast<MainThread*>(threads.front()); }
    size_t size() const { return threads.size(); }
    bool empty() const { return threads.empty(); }
    Thread* operator[](size_t i) const { return threads[i]; }
    auto begin() const { return threads.begin(); }
    auto end() const { return threads.end(); }

    void setThreadCount(size_t n);
    // Takes over states when it is not null; otherwise keeps the game states it has.
    void startThinking(Position& pos, StateListPtr& states, const SearchLimits& limits, bool ponder);
    void clearAll();
    void searchClear();
    // Waits until the main thread is idle (nothing to wait for without threads).
    void waitForSearchFinished();

    uint64_t nodesSearched() const;
    uint64_t tablebaseHitsTotal() const;

    // "stop"/"quit" and "ponderhit"; both wake a main thread that waits
    // for them after its search has ended.
    void requestStop();
    void ponderhit();
    // The main thread's wait at the end of an infinite or pondering search.
    void waitWhileAnalysing();

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> deepenAllowed{true};
    StateListPtr gameStates;

private:
    std::vector<Thread*> threads;
    std::mutex analysisLock;
    std::condition_variable analysisSignal;
};

extern WorkerPool Pool;

// Fills reductionTable for the given number of threads.
void initReductions(size_t threadCount);

}  // namespace Brenvik
