// Everything one search reads and writes besides its threads' own records:
// the table, the limits and time budget, the option values, the stop flags
// and the threads that search together. The UCI pool is one such context;
// an independent search instance is another, so that several searches can
// run in one process at once without sharing anything they change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "search/limits.h"
#include "search/parameters.h"
#include "search/peers.h"
#include "search/reporter.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/root_ranking.h"
#include "types.h"

namespace Brenvik::Eval::NNUE {
class LoadedNetwork;
}

namespace Brenvik {

class TablebaseRegistry;
class Thread;
class MainThread;
class Position;
struct RootCandidate;

enum class AnalysisContempt { Off, White, Black, Both };

// The settings a search copies when it starts, so that a "setoption"
// arriving meanwhile never races with the threads reading them.
struct SearchOptions {
    size_t multiPV = 1;
    int skillLevel = SKILL_LEVEL_MAX;
    bool limitStrength = false;
    int elo = 1350;
    int contempt = 24;
    AnalysisContempt analysisContempt = AnalysisContempt::Both;
    bool analyseMode = false;
    bool showWdl = false;
    TimeSettings time;

    // Whether "Skill Level" or "UCI_LimitStrength" weakens the play.
    bool strengthLimited() const { return skillLevel < SKILL_LEVEL_MAX || limitStrength; }
};

// A node near the root that some thread is searching right now; a second
// thread arriving at the same node reduces it a little more.
struct NodeMarker {
    std::atomic<const Thread*> thread{nullptr};
    std::atomic<Key> key{0};
};

constexpr int NODE_MARKER_COUNT = 1024;

class SearchContext {
public:
    SearchContext();
    SearchContext(const SearchContext&) = delete;
    SearchContext& operator=(const SearchContext&) = delete;

    MainThread* main() const { return mainThread; }
    size_t size() const { return threads.size(); }
    bool empty() const { return threads.empty(); }
    Thread* operator[](size_t i) const { return threads[i]; }
    auto begin() const { return threads.begin(); }
    auto end() const { return threads.end(); }

    // Over every rank when the search spans a cluster.
    uint64_t nodesSearched() const;
    uint64_t tablebaseHitsTotal() const;
    // Permille of the table written in this search, averaged over the ranks.
    int hashfull() const;

    // "stop"/"quit" and "ponderhit"; both wake a main thread that waits
    // for them after its search has ended.
    void requestStop();
    void ponderhit();
    // The main thread's wait at the end of an infinite or pondering search.
    void waitWhileAnalysing();

    // What every search starts with, the pool's and an instance's alike:
    // the stop and deepen flags reset, the main thread out of any ponder
    // state but the one asked for, and the limits copied.
    void prepareSearch(const SearchLimits& request, bool ponder);
    // Forgets what earlier searches learnt: the table, every thread's
    // statistics, the main thread's memory of the last search and the node
    // budget of the nodes-as-time mode.
    void clear();
    // Only the statistics and the main thread's memory.
    void clearStatistics();

    // Gives the root moves their tablebase ranks (nothing for an empty list)
    // and sets the tablebase settings of the coming search: the rule, depth
    // and piece limit given, adjusted to what the ranking found.
    void rankRoot(Position& pos, std::vector<RootCandidate>& root, const TablebaseSettings& rules);

    // Fills the reduction table for the given number of threads.
    void initReductions(size_t threadCount);
    // Late-move reduction in plies.
    int reduction(bool improving, Depth depth, int moveCount) const {
        const int r = reductionTable[depth] * reductionTable[moveCount];
        return (r + REDUCTION_ROUNDING) / REDUCTION_SCALE +
               (!improving && r > REDUCTION_NOT_IMPROVING_THRESHOLD ? 1 : 0);
    }

    TranspositionTable table;
    SearchLimits limits;
    TimeBudget time;
    SearchOptions options;
    TablebaseSettings tablebases;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> deepenAllowed{true};
    // Whether the running search is this process's part of one that every
    // peer runs (never for an instance or the benchmark).
    bool acrossRanks = false;
    // The searches beside this one in other processes; null for none.
    SearchPeers* peers = nullptr;
    // Who hears about the search; nobody unless the owner says otherwise.
    SearchReporter* reporter = &SearchReporter::silent();
    // The network the threads evaluate with, handed over before any thread
    // is made and outliving them all; null: the classical evaluation only.
    const Eval::NNUE::LoadedNetwork* loadedNetwork = nullptr;
    // The tables the search probes, never null; they outlive every search and
    // are rebuilt only while none runs.
    const TablebaseRegistry* tablebaseRegistry;

    // Base of the late-move reductions, indexed by depth and by move count.
    int reductionTable[256] = {};
    NodeMarker nodeMarkers[NODE_MARKER_COUNT];

protected:
    // The threads searching for this context; the first is the main thread.
    std::vector<Thread*> threads;
    MainThread* mainThread = nullptr;

private:
    std::mutex analysisLock;
    std::condition_variable analysisSignal;
};

}  // namespace Brenvik
