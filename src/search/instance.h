// An independent search: its own table, limits, time budget, stop flag and
// thread record, and the network and tablebases it is handed, so that
// several can search at once in one process (one self-play game per worker,
// say, or two networks side by side) sharing only read-only tables. It runs
// the engine's search on one thread, prints nothing and leaves the UCI pool
// alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "tablebases/root_ranking.h"
#include "types.h"

namespace Brenvik::Eval::NNUE {
class LoadedNetwork;
}

namespace Brenvik {

class Position;
class TablebaseRegistry;
class Thread;
class InstanceContext;
class InstanceThread;

struct InstanceResult {
    Move best = NO_MOVE;  // NO_MOVE when the side to move has no legal move
    Value score = 0;      // the side to move's view
    int depth = 0;        // deepest completed iteration
    uint64_t nodes = 0;
};

class SearchInstance {
public:
    // The search evaluates with the given network, on or off as its holder
    // says ("Use NNUE"); a holder that never loaded anything stands for the
    // classical evaluation. It probes the given tablebases
    // (TablebaseRegistry::none() for none). Both outlive the instance and
    // change only while it does not search.
    SearchInstance(size_t tableMegabytes, const Eval::NNUE::LoadedNetwork& network,
                   const TablebaseRegistry& tablebases);
    ~SearchInstance();
    SearchInstance(const SearchInstance&) = delete;
    SearchInstance& operator=(const SearchInstance&) = delete;

    // Searches until nodeBudget nodes are spent (0: no node limit) or depth
    // iterations are complete (0: no depth limit); with neither limit, one
    // iteration. With softNodes, no iteration starts once that many nodes are
    // spent, so the result comes from a finished iteration unless nodeBudget
    // cuts the last one off. The same sequence of searches after clear()
    // gives the same results. pos is left as it was; its earlier plies count
    // for repetitions.
    InstanceResult search(const Position& pos, uint64_t nodeBudget, int depth = 0, uint64_t softNodes = 0);
    // Forgets the table and the move-ordering statistics, as for a new game.
    void clear();

    // Runs job on the instance's own thread, which has the stack a search
    // needs, and waits for it. Searches started from that thread run at
    // once; from any other they are handed over to it and waited for, which
    // on a busy machine can cost as much as a short search.
    void run(const std::function<void()>& job);

    // The search's thread record; positions it owns count their nodes on it.
    Thread* thread() const;
    // The tablebases the search probes.
    const TablebaseRegistry& tablebases() const;

    // Rule, probe depth and piece limit for the tablebases (the UCI defaults).
    TablebaseSettings tablebaseSettings{true, 1, 7, false};
    // Draw avoidance in hundredths of a pawn (the UCI default). Anything but
    // 0 makes the scores lean toward the side to move at the root.
    int contempt = 24;

private:
    std::unique_ptr<InstanceContext> context;
    std::unique_ptr<InstanceThread> searcher;
};

}  // namespace Brenvik
