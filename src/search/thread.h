// Search threads and the pool that runs them. Every thread searches the same
// root on its own; they share only what their context holds: the
// transposition table, the node-marker table and the atomic flags.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/position_owner.h"
#include "platform/platform.h"
#include "root_candidate.h"
#include "search/context.h"
#include "search/history.h"
#include "search/limits.h"
#include "types.h"

namespace Brenvik {

// A search thread; as the owner of its root position it lends the position
// its node counter, evaluation caches and contempt.
class Thread : public PositionOwner {
public:
    // A thread searches for the context it is made with, for its whole life;
    // one made without a context only owns positions (to evaluate them, say)
    // and is never asked to search.
    explicit Thread(size_t index, SearchContext* owner = nullptr);
    virtual ~Thread();
    virtual void search();

    // Threads are made with new only: each record comes zero-filled (calloc,
    // which for a block this large takes fresh pages from the system), so the
    // statistics start cleared without a single page of them being touched.
    static void* operator new(size_t bytes);
    static void* operator new(size_t bytes, std::align_val_t alignment);
    static void operator delete(void* record, size_t bytes);
    static void operator delete(void* record, size_t bytes, std::align_val_t alignment);

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void idleLoop();
    void startSearching();
    void waitForSearchFinished();
    bool searching();
    // Clears the statistics unless nothing has written them since they were.
    void clearStatistics();
    // The root of a new search: the position rebuilt on this thread's own
    // record, with the game record's state restoring what a FEN cannot carry
    // (the link to earlier plies for repetitions, plies since a null move).
    void setRootPosition(const std::string& fen, bool chess960, const PositionState& gameState);
    // The root moves to search, and the counters of a search zeroed.
    void beginSearch(RootCandidates root);

    std::mutex lock;
    std::condition_variable wakeSignal;
    size_t threadIndex = 0;
    SearchContext* const context;
    bool exitRequested = false;
    bool searchActive = true;
    NativeThread nativeThread;

    uint64_t pvLineIndex = 0;
    uint64_t pvGroupEnd = 0;
    uint64_t tableHitRate = 0;
    int maxPlyReached = 0;
    int nullMoveGuardPly = 0;
    Color nullMoveGuardColor = WHITE;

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
    // False once a node search may have written the statistics above.
    bool statisticsCleared = true;

    int failHighCount = 0;

    // Where deep results go to the peers; null when nothing is shared (a
    // single process, or a cluster of one).
    EntrySink* sink = nullptr;

    // The table that stands for "no real previous move".
    PieceSquareHistory* sentinelTable() { return &followUpHistory[0][0][NO_PIECE][0]; }
};

class MainThread : public Thread {
public:
    MainThread(size_t index, SearchContext* owner) : Thread(index, owner) {}
    ~MainThread() override = default;
    void search() override;

    // Polled from the node search; raises the stop flag when a limit is hit.
    void checkTime();

    double lastTimeReduction = 1.0;
    Value previousBestScore = INFINITE_VALUE;
    Value recentScores[RECENT_SCORE_COUNT] = {};
    int checkCountdown = 0;
    bool stopAfterPonderhit = false;
    std::atomic<bool> pondering{false};
};

// The UCI engine's threads and everything their searches share.
class WorkerPool : public SearchContext {
public:
    // Makes n threads with cleared statistics and a cleared table of the
    // given size; 0 removes every thread.
    void setThreadCount(size_t n, size_t tableMegabytes);
    // The searches beside this one in other processes, which a transport
    // installs before the first command (null: none). The pool keeps the
    // pointer; the peers outlive every search.
    void setPeers(SearchPeers* others);
    // An entry from a peer's search, kept unless this table already knows the
    // position at least as deeply. Only while a search of all peers runs.
    void storeSharedEntry(const SharedEntry& e);
    // Takes over states when it is not null; otherwise keeps the game states it has.
    // acrossRanks: every peer runs this search (a "go" of the GUI's); a
    // perft count and the benchmark's searches stay in this process.
    void startThinking(Position& pos, StateListPtr& states, const SearchLimits& request, bool ponder,
                       const SearchOptions& settings, const TablebaseSettings& tablebaseRules,
                       bool acrossRanks = false);
    // Waits for a running search and forgets everything learnt (clear()).
    void searchClear();
    // Waits until the main thread is idle (nothing to wait for without threads).
    void waitForSearchFinished();
    // For the commands that change what a search reads: ends a running search
    // as "stop" does (its bestmove is printed) and waits until it is idle, so
    // that the command loop is never held up by a search.
    void stopSearch();

    StateListPtr gameStates;
};

// The search thread that owns a position the search works on.
inline Thread* threadOf(const Position& pos) { return static_cast<Thread*>(pos.owner()); }

}  // namespace Brenvik
