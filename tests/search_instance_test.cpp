// Independent search instances: the engine's search with state of its own,
// silent, deterministic under a node budget, and unaffected by another
// instance searching at the same time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/settings.h"
#include "search/instance.h"
#include "search/thread.h"
#include "search_support.h"
#include "tablebase_test_support.h"
#include "tablebases/registry.h"

using namespace Brenvik;
using namespace Brenvik::SearchTesting;

namespace {

// Lets a number of threads go on only once all of them have arrived. Not
// std::latch: its waits in GCC 12's library can miss their wake-up where the
// system offers no futex, as on Windows (GCC bug 106183).
class StartGate {
public:
    explicit StartGate(int count) : missing(count) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> guard(lock);
        if (--missing == 0) arrived.notify_all();
        arrived.wait(guard, [this] { return missing == 0; });
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    int missing;
};

// The options the UCI search copies when it starts, at their defaults, so
// that what other tests left behind cannot make the two searches differ.
void resetSearchOptions() {
    for (const char* name : {"MultiPV", "Skill Level", "UCI_LimitStrength", "UCI_Elo", "Contempt", "Analysis Contempt",
                             "UCI_AnalyseMode", "UCI_ShowWDL", "Move Overhead", "Slow Mover", "nodestime", "Ponder",
                             "Syzygy50MoveRule", "SyzygyProbeDepth", "SyzygyProbeLimit", "Hash"})
        engine().options.assign(name, engine().options[name].defaultText);
}

struct Step {
    const char* fen;
    uint64_t nodes;
    int depth;
};

bool sameResult(const InstanceResult& a, const InstanceResult& b) {
    return a.best == b.best && a.score == b.score && a.depth == b.depth && a.nodes == b.nodes;
}

std::string describe(const InstanceResult& r) {
    return moveToText(r.best, false) + " score " + std::to_string(r.score) + " depth " + std::to_string(r.depth) +
           " nodes " + std::to_string(r.nodes);
}

std::vector<InstanceResult> runSteps(SearchInstance& instance, const std::vector<Step>& steps) {
    std::vector<InstanceResult> results;
    for (const Step& s : steps) {
        Game game(s.fen);
        results.push_back(instance.search(game.pos, s.nodes, s.depth));
    }
    return results;
}

const std::vector<Step> OPEN_GAME = {
    {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 20000, 0},
    {"r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3", 20000, 0},
};
const std::vector<Step> ROOK_ENDING = {
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 20000, 0},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 0, 9},
};

}  // namespace

// The instance is the UCI search with its state moved: the same limits from
// the same cleared state must give the same move, score, depth and nodes,
// search after search, and the pool must not notice.
TEST(SearchInstance, GivesExactlyWhatTheUciSearchGivesAndLeavesThePoolAlone) {
    initEngine();
    resetSearchOptions();
    const std::vector<Step> steps = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5000, 0},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 0, 7},
        {START_FEN, 3000, 0},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 30000, 0},
    };

    engine().searchClear();
    std::vector<InstanceResult> expected;
    for (const Step& s : steps) {
        Game game(s.fen);
        SearchLimits limits = s.nodes ? nodeLimit(s.nodes) : depthLimit(s.depth);
        testing::internal::CaptureStdout();
        const RootCandidate& best = think(game, limits)[0];
        testing::internal::GetCapturedStdout();
        expected.push_back(
            {best.pv[0], best.score, engine().pool.main()->completedDepth, engine().pool.nodesSearched()});
    }
    const uint64_t poolNodes = engine().pool.nodesSearched();
    const uint8_t poolGeneration = engine().pool.table.generation();

    SearchInstance instance(size_t(engine().options["Hash"].integer()), engine().network, engine().tablebases);
    testing::internal::CaptureStdout();
    const std::vector<InstanceResult> got = runSteps(instance, steps);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an instance must not print";

    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_TRUE(sameResult(got[i], expected[i]))
            << steps[i].fen << "\n instance: " << describe(got[i]) << "\n UCI:      " << describe(expected[i]);
    EXPECT_EQ(engine().pool.nodesSearched(), poolNodes);
    EXPECT_EQ(engine().pool.table.generation(), poolGeneration);
}

// Run under ThreadSanitizer too: two instances at once share nothing they
// change, so each gives exactly what it gives alone.
TEST(SearchInstanceThreaded, TwoInstancesSearchingAtOnceGiveWhatEachGivesAlone) {
    initEngine();
    std::vector<InstanceResult> alone[2];
    {
        SearchInstance first(1, engine().network, engine().tablebases),
            second(1, engine().network, engine().tablebases);
        alone[0] = runSteps(first, OPEN_GAME);
        alone[1] = runSteps(second, ROOK_ENDING);
    }

    std::vector<InstanceResult> together[2];
    StartGate start(2);
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            SearchInstance instance(1, engine().network, engine().tablebases);
            start.arriveAndWait();
            // Alone the searches were handed over to the instance's thread;
            // here they start on it, which must not change them either.
            instance.run([&] { together[w] = runSteps(instance, w == 0 ? OPEN_GAME : ROOK_ENDING); });
        });
    for (std::thread& t : workers) t.join();

    for (int w = 0; w < 2; ++w) {
        ASSERT_EQ(together[w].size(), alone[w].size());
        for (size_t i = 0; i < alone[w].size(); ++i)
            EXPECT_TRUE(sameResult(together[w][i], alone[w][i]))
                << "instance " << w << " search " << i << "\n together: " << describe(together[w][i])
                << "\n alone:    " << describe(alone[w][i]);
    }
}

// A node budget ends the search just past the budget (the limit is polled
// every budget/1024 interior nodes), even before one iteration completes;
// clearing restores the fresh state, so the same searches repeat exactly.
TEST(SearchInstance, ANodeBudgetStopsTheSearchJustPastItAndRepeatsAfterClear) {
    initEngine();
    const char* const fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    SearchInstance instance(1, engine().network, engine().tablebases);
    for (uint64_t budget : {uint64_t(1), uint64_t(300), uint64_t(3000), uint64_t(40000)}) {
        instance.clear();
        Game game(fen);
        const InstanceResult first = instance.search(game.pos, budget);
        instance.search(game.pos, budget);  // leaves a filled table and statistics behind
        instance.clear();
        const InstanceResult again = instance.search(game.pos, budget);

        EXPECT_GE(first.nodes, budget);
        EXPECT_LE(first.nodes, budget + budget / 10 + 1000) << "budget " << budget;
        EXPECT_TRUE(MoveList<Legal>(game.pos).contains(first.best)) << "budget " << budget;
        EXPECT_TRUE(sameResult(first, again))
            << "budget " << budget << ": " << describe(first) << " then " << describe(again);
        EXPECT_EQ(game.pos.toFen(), std::string(fen));
    }

    Game game(fen);
    for (int depth : {1, 4, 8}) EXPECT_EQ(instance.search(game.pos, 0, depth).depth, depth);
}

// A soft target lets the iteration that passes it finish, and starts no
// other: the search is exactly the fixed-depth search of that iteration, and
// one ply less stays under the target. A cap cuts the long iteration off
// just past the cap, leaving the iteration before it as the result.
TEST(SearchInstance, ASoftTargetFinishesTheIterationThatPassesItAndTheCapCutsItOff) {
    initEngine();
    const char* const fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        START_FEN,
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    };
    SearchInstance instance(1, engine().network, engine().tablebases);
    int cut = 0, uncut = 0;
    for (const char* fen : fens) {
        for (uint64_t target : {uint64_t(2000), uint64_t(5000), uint64_t(20000)}) {
            Game game(fen);
            const std::string where = std::string(fen) + " target " + std::to_string(target);
            instance.clear();
            const InstanceResult soft = instance.search(game.pos, 0, 0, target);
            instance.clear();
            const InstanceResult fixed = instance.search(game.pos, 0, soft.depth);
            EXPECT_GE(soft.nodes, target) << where;
            EXPECT_TRUE(sameResult(soft, fixed))
                << where << "\n soft:  " << describe(soft) << "\n fixed: " << describe(fixed);
            if (soft.depth > 1) {
                instance.clear();
                EXPECT_LT(instance.search(game.pos, 0, soft.depth - 1).nodes, target) << where;
            }

            for (uint64_t cap : {target * 3 / 2, target * 8}) {
                instance.clear();
                const InstanceResult capped = instance.search(game.pos, cap, 0, target);
                if (soft.nodes <= cap) {
                    ++uncut;
                    EXPECT_TRUE(sameResult(capped, soft)) << where << " cap " << cap;
                    continue;
                }
                ++cut;
                EXPECT_GE(capped.nodes, cap) << where;
                EXPECT_LE(capped.nodes, cap + cap / 10 + 1000) << where << " cap " << cap;
                EXPECT_EQ(capped.depth, soft.depth - 1) << where << " cap " << cap;
                EXPECT_TRUE(MoveList<Legal>(game.pos).contains(capped.best)) << where;
            }
        }
    }
    // Both bounds must have been reached for the test to mean anything.
    EXPECT_GT(cut, 0);
    EXPECT_GT(uncut, 0);
}

TEST(SearchInstance, APositionWithoutLegalMovesGivesNoMoveWithTheMateOrDrawScore) {
    initEngine();
    const struct {
        const char* fen;
        Value score;
    } cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 1 1", -MATE_VALUE},  // back-rank mate
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", DRAW_VALUE},      // stalemate
    };
    SearchInstance instance(1, engine().network, engine().tablebases);
    for (const auto& c : cases) {
        Game game(c.fen);
        const InstanceResult r = instance.search(game.pos, 1000);
        EXPECT_EQ(r.best, NO_MOVE) << c.fen;
        EXPECT_EQ(r.score, c.score) << c.fen;
        EXPECT_EQ(r.nodes, 0u) << c.fen;
    }
}

// Each instance probes the registry it is handed: two instances side by side,
// one with the shared tables and one with none, search a won endgame. Only
// the first reports the tables' value (a win below the mate range); the
// other sees what its own search finds. Emptying another registry, and
// searching with it, changes nothing for the first.
TEST(SearchInstance, EachInstanceProbesTheTablebasesItIsHanded) {
    initEngine();
    TablebaseRegistry tables;
    testing::internal::CaptureStdout();
    tables.init(BrenvikTest::syzygyDirectory());
    testing::internal::GetCapturedStdout();
    if (tables.maxPieces() < 4) GTEST_SKIP() << "no tablebases in " << BrenvikTest::syzygyDirectory();

    const char* const fen = "8/8/8/8/3k4/8/2R5/3K3R w - - 0 1";  // two rooks against a bare king
    SearchInstance withTables(1, engine().network, tables), without(1, engine().network, TablebaseRegistry::none());
    Game game(fen);
    const InstanceResult probed = withTables.search(game.pos, 0, 2);
    const InstanceResult searched = without.search(game.pos, 0, 2);
    EXPECT_GE(probed.score, TB_WIN_THRESHOLD - PLY_MAX) << describe(probed);
    EXPECT_LT(probed.score, MATE_THRESHOLD) << describe(probed);
    EXPECT_LT(searched.score, TB_WIN_THRESHOLD - PLY_MAX) << describe(searched);

    TablebaseRegistry other;
    other.init("");
    SearchInstance besideIt(1, engine().network, other);
    besideIt.search(game.pos, 0, 2);
    withTables.clear();
    EXPECT_TRUE(sameResult(withTables.search(game.pos, 0, 2), probed));
}
