#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/engine_setup.h"
#include "common/game_board.h"
#include "eval/evaluate.h"
#include "search/thread.h"
#include "training/export_check.h"
#include "training/net_shape.h"
#include "training/training_data.h"

using namespace Brenvik;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;
namespace fs = std::filesystem;

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A game from text moves, each with score 10 * (ply + 1).
GameRecord gameOf(const std::vector<std::string>& moves, GameResult result, Thread* thread) {
    GameBoard board(thread);
    board.setStart(START, false);
    GameRecord g;
    g.startFen = START;
    g.result = result;
    for (const std::string& text : moves) {
        const Move m = board.parseMove(text);
        EXPECT_NE(m, NO_MOVE) << text;
        board.play(m);
        g.plies.push_back({uint16_t(m), int16_t(10 * (g.plies.size() + 1))});
    }
    return g;
}

// The pieces and the side to move of a sample, as text.
std::string packedBoard(const PackedSample& s) { return sampleFen(s); }

}  // namespace

TEST(TrainingData, OnlyQuietPositionsOutsideCheckAfterTheOpeningPliesAreKept) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    // ply 0 e4, 1 d5, 2 exd5 (capture), 3 Qxd5 (capture), 4 Nc3, 5 Qe5+ (quiet, gives check),
    // 6 Be2 (played in check), 7 Qxc3 (capture), 8 a3 (fine)
    const GameRecord g = gameOf({"e2e4", "d7d5", "e4d5", "d8d5", "b1c3", "d5e5", "f1e2", "e5c3", "a2a3"},
                                GameResult::BlackWins, &thread);
    SampleFilter filter;
    filter.minPly = 2;
    std::vector<PackedSample> out;
    ExtractStats stats;
    ASSERT_TRUE(extractSamples(g, &thread, filter, out, stats));
    EXPECT_EQ(stats.positions, 9u);
    ASSERT_EQ(out.size(), 3u);
    // Plies 4, 5 and 8 with their scores; the result turned to the side to move.
    const int plies[] = {4, 5, 8};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].score, 10 * (plies[i] + 1));
        EXPECT_EQ(out[i].sideToMove, plies[i] % 2);
        EXPECT_EQ(out[i].result, plies[i] % 2 == 0 ? 0 : 2);  // Black won
    }
    // At ply 4 all 30 non-king pieces are still on the board (two captures
    // took a pawn each).
    EXPECT_EQ(out[0].pieceCount, 28);
    const EvalScaling s = evalScaling(14, 2 * (2 * 781 + 2 * 825 + 2 * 1276 + 2538), 0);
    EXPECT_FLOAT_EQ(out[0].multiplier, float(s.multiplier));
    EXPECT_FLOAT_EQ(out[0].offset, 28.0f);

    filter = SampleFilter{};
    filter.minPly = 0;
    filter.skipInCheck = filter.skipTactical = false;
    out.clear();
    ASSERT_TRUE(extractSamples(g, &thread, filter, out, stats));
    EXPECT_EQ(out.size(), 9u);
}

TEST(TrainingData, GamesWithAnIllegalMoveOrABadStartGiveNothing) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    GameRecord g = gameOf({"e2e4", "e7e5", "g1f3"}, GameResult::Draw, &thread);
    g.plies[2].move = uint16_t(makeMove(SQ_E1, SQ_E3));
    std::vector<PackedSample> out;
    ExtractStats stats;
    SampleFilter filter;
    filter.minPly = 0;
    EXPECT_FALSE(extractSamples(g, &thread, filter, out, stats));
    g.startFen = "this is no position";
    EXPECT_FALSE(extractSamples(g, &thread, filter, out, stats));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(stats.invalidGames, 2u);
}

TEST(TrainingData, ScaleFactorsFollowTheEngineFormulaForMaterialAndFiftyMoveCounter) {
    struct Case {
        int pawns, npm, r50;
        double multiplier, offset;
    };
    // (504 * pawns + npm) / 32 + 580 - 4 * r50, over 1024, damped by (100 - r50) / 100.
    const Case cases[] = {
        {16, 16604, 0, 1350.0 / 1024, 28},
        {0, 0, 0, 580.0 / 1024, 28},
        {2, 1276, 50, ((1008 + 1276) / 32 + 580 - 200) / 1024.0 * 0.5, 14},
        {0, 0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        const EvalScaling s = evalScaling(c.pawns, c.npm, c.r50);
        EXPECT_NEAR(s.multiplier, c.multiplier, 1e-12) << c.pawns << " " << c.npm << " " << c.r50;
        EXPECT_NEAR(s.offset, c.offset, 1e-12);
    }
}

TEST(TrainingData, StreamServesOnlyTrainingGamesAndHoldsOutTheValidationGames) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    const fs::path dir = fs::temp_directory_path() / ("brenvik-stream-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> prefix = {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6"};
    const char* whiteMoves[] = {"a2a3", "a2a4", "b2b3", "b2b4", "h2h3", "h2h4", "g2g3", "d2d3"};
    const char* blackMoves[] = {"a7a6", "a7a5", "h7h6", "h7h5", "d7d6"};
    {
        GameFileWriter w;
        ASSERT_TRUE(w.open((dir / "a.bvg").string()));
        // 40 different games; every score of game i is i, to tell them apart.
        for (int i = 0; i < 40; ++i) {
            std::vector<std::string> moves = prefix;
            moves.push_back(whiteMoves[i % 8]);
            moves.push_back(blackMoves[i / 8]);
            GameRecord g = gameOf(moves, GameResult::WhiteWins, &thread);
            for (PlyRecord& p : g.plies) p.score = int16_t(i);
            ASSERT_TRUE(w.write(g));
        }
    }
    StreamSettings s;
    s.files = {(dir / "a.bvg").string(), (dir / "missing.bvg").string()};
    s.loaders = 3;
    s.poolSize = 64;
    s.validationPermille = 300;
    s.filter.minPly = 0;
    SampleStream stream(s);
    stream.start();
    std::set<int> held;
    for (const PackedSample& p : stream.validationSamples()) held.insert(p.score);
    EXPECT_EQ(stream.validationSamples().size(), 8 * held.size());  // whole games
    EXPECT_GE(held.size(), 4u);
    EXPECT_LE(held.size(), 24u);
    std::set<int> served;
    std::vector<TrainingExample> batch;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(stream.nextBatch(batch, 32));
        ASSERT_EQ(batch.size(), 32u);
        for (const TrainingExample& e : batch) served.insert(int(e.target.score));
    }
    for (int id : served) EXPECT_EQ(held.count(id), 0u) << id;
    EXPECT_EQ(served.size() + held.size(), 40u);
    fs::remove_all(dir);
}

// Skipping a share of the positions serves the rest of each pass: the same
// number of served positions then spans proportionally more passes, and
// every game still comes round.
TEST(TrainingData, SkippingAShareOfThePositionsMakesEachPassShorterByThatShare) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    const fs::path dir = fs::temp_directory_path() / ("brenvik-stream-skip-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const char* whiteMoves[] = {"a2a3", "a2a4", "b2b3", "b2b4", "h2h3", "h2h4", "g2g3", "d2d3"};
    const char* blackMoves[] = {"a7a6", "a7a5", "h7h6", "h7h5", "d7d6"};
    {
        GameFileWriter w;
        ASSERT_TRUE(w.open((dir / "a.bvg").string()));
        for (int i = 0; i < 40; ++i) {
            GameRecord g = gameOf(
                {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", whiteMoves[i % 8], blackMoves[i / 8]},
                GameResult::Draw, threadOwner.get());
            for (PlyRecord& p : g.plies) p.score = int16_t(i);
            ASSERT_TRUE(w.write(g));
        }
    }
    auto passesFor = [&](double skip, std::set<int>& served) {
        StreamSettings s;
        s.files = {(dir / "a.bvg").string()};
        s.loaders = 2;
        s.poolSize = 64;
        s.validationPermille = 0;
        s.filter.minPly = 0;
        s.skipShare = skip;
        SampleStream stream(s);
        stream.start();
        std::vector<TrainingExample> batch;
        for (int i = 0; i < 200; ++i) {  // 6400 positions: 20 passes of 320 without skipping
            EXPECT_TRUE(stream.nextBatch(batch, 32));
            for (const TrainingExample& e : batch) served.insert(int(e.target.score));
        }
        return double(stream.epochsStarted());
    };
    std::set<int> all, some;
    const double whole = passesFor(0, all), half = passesFor(0.5, some);
    EXPECT_NEAR(whole, 20, 2);
    EXPECT_GT(half / whole, 1.7) << half << " passes against " << whole;
    EXPECT_LT(half / whole, 2.3) << half << " passes against " << whole;
    EXPECT_EQ(all.size(), 40u);
    EXPECT_EQ(some.size(), 40u);
    fs::remove_all(dir);
}

TEST(TrainingData, StreamOverFilesWithoutUsablePositionsEndsInsteadOfWaiting) {
    initEngineForTools();
    StreamSettings s;
    s.files = {"/nonexistent/brenvik/none.bvg"};
    s.loaders = 2;
    s.poolSize = 64;
    SampleStream stream(s);
    stream.start();
    std::vector<TrainingExample> batch;
    EXPECT_FALSE(stream.nextBatch(batch, 16));
}

TEST(TrainingData, StreamCountsWhatItHasReadBeforeItsFirstPassEnds) {
    // A run shorter than one pass over its data must still report the games
    // and positions it used.
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    const fs::path dir = fs::temp_directory_path() / ("brenvik-stream-stats-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr uint64_t GAMES = 3000;
    {
        GameFileWriter w;
        ASSERT_TRUE(w.open((dir / "many.bvg").string()));
        const GameRecord g = gameOf({"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "d2d3", "d7d6"}, GameResult::Draw,
                                    threadOwner.get());
        for (uint64_t i = 0; i < GAMES; ++i) ASSERT_TRUE(w.write(g));
    }
    StreamSettings s;
    s.files = {(dir / "many.bvg").string()};
    s.loaders = 1;
    s.poolSize = 4096;  // the loader stops long before the end of the file
    s.filter.minPly = 0;
    SampleStream stream(s);
    stream.start();
    std::vector<TrainingExample> batch;
    ASSERT_TRUE(stream.nextBatch(batch, 32));
    const ExtractStats st = stream.statsSoFar();
    EXPECT_GT(st.games, 0u);
    EXPECT_LT(st.games, GAMES);
    EXPECT_EQ(st.positions, 8 * st.games);
    EXPECT_EQ(st.kept, 8 * st.games);
    EXPECT_EQ(stream.epochsStarted(), 1u);
    fs::remove_all(dir);
}

// The classical stage labels positions with the hand-written evaluation:
// every game position past the opening plies and outside check, each with
// up to the asked number of positions one quiet move away, none in check.
TEST(TrainingData, ClassicalSamplesAreTheGamePositionsAndQuietNeighboursLabelledByHand) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    const std::vector<std::string> moves = {"e2e4", "d7d5", "e4d5", "d8d5", "b1c3", "d5e5", "f1e2", "e5c3", "a2a3"};
    const GameRecord g = gameOf(moves, GameResult::BlackWins, &thread);
    // The game positions that count (ply 6 is in check after Qe5+) and
    // their values, from a replay with the real position.
    std::vector<std::pair<std::string, int>> expected;
    {
        GameBoard board(&thread);
        board.setStart(START, false);
        for (size_t ply = 0; ply < moves.size(); ++ply) {
            const Position& pos = board.position();
            // The value as the engine would use it: damped by the fifty-move counter.
            const int damped = Eval::classicalEvaluation(pos) * (100 - pos.halfmoveClock()) / 100;
            if (ply >= 2 && !pos.checkers()) expected.emplace_back(packedBoard(packPosition(pos)), damped);
            board.play(board.parseMove(moves[ply]));
        }
    }
    ASSERT_EQ(expected.size(), 6u);
    SampleFilter filter;
    filter.minPly = 2;
    SplitMix64 rng(4);
    for (int variants : {0, 3}) {
        std::vector<PackedSample> out;
        ExtractStats stats;
        ASSERT_TRUE(extractClassicalSamples(g, &thread, filter, variants, rng, out, stats));
        EXPECT_LE(out.size(), expected.size() * size_t(1 + variants));
        size_t next = 0, neighbours = 0;
        for (const PackedSample& s : out) {
            Position pos;
            StateList states(1);
            pos.setFromFen(sampleFen(s), false, &states.back(), &thread);
            EXPECT_FALSE(pos.checkers()) << sampleFen(s);
            EXPECT_EQ(s.result, s.sideToMove == BLACK ? 2 : 0) << "Black won the game";
            if (next < expected.size() && packedBoard(s) == expected[next].first) {
                EXPECT_EQ(s.score, expected[next].second) << sampleFen(s);
                ++next;
            } else {
                ++neighbours;
            }
        }
        EXPECT_EQ(next, expected.size()) << "every game position, in order";
        if (variants == 0)
            EXPECT_EQ(neighbours, 0u);
        else
            EXPECT_GT(neighbours, expected.size());
    }
}

// A deep validation set is read whole from its files, through the filter
// that the training positions pass: opening plies, captures, checks and
// settled scores left out, games in file order, cut at the limit.
TEST(TrainingData, ValidationSetHoldsTheFilteredPositionsOfItsGamesInOrder) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    const fs::path dir = fs::temp_directory_path() / ("brenvik-deep-set-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Scores 10 * (ply + 1); with minPly 2 the first game keeps plies 4, 5
    // and 8 (the others are captures or moves out of check).
    const GameRecord first = gameOf({"e2e4", "d7d5", "e4d5", "d8d5", "b1c3", "d5e5", "f1e2", "e5c3", "a2a3"},
                                    GameResult::BlackWins, &thread);
    // All quiet; scores 1000 + 10 * (ply + 1), ply 4 beyond the settled bound.
    GameRecord second = gameOf({"d2d4", "d7d5", "c2c4", "e7e6", "b1c3", "g8f6"}, GameResult::WhiteWins, &thread);
    for (PlyRecord& p : second.plies) p.score = int16_t(p.score + 1000);
    second.plies[4].score = 2500;
    {
        GameFileWriter w;
        ASSERT_TRUE(w.open((dir / "deep.bvg").string()));
        ASSERT_TRUE(w.write(first));
        ASSERT_TRUE(w.write(second));
    }
    // The classical value of every position of both games (as the engine
    // damps it by the fifty-move counter), by its score, from a replay.
    std::map<int, int> classicalByScore;
    for (const GameRecord* g : {&first, static_cast<const GameRecord*>(&second)}) {
        GameBoard board(&thread);
        board.setStart(g->startFen, false);
        for (const PlyRecord& p : g->plies) {
            const Position& pos = board.position();
            classicalByScore[p.score] = Eval::classicalEvaluation(pos) * (100 - pos.halfmoveClock()) / 100;
            board.play(Move(p.move));
        }
    }
    SampleFilter filter;
    filter.minPly = 2;
    const std::vector<std::string> files = {(dir / "deep.bvg").string(), (dir / "missing.bvg").string()};
    struct Case {
        size_t limit;
        bool onlyWhiteWins;
        std::vector<int> scores;
    };
    const Case cases[] = {
        {1000, false, {50, 60, 90, 1030, 1040, 1060}},
        {4, false, {50, 60, 90, 1030}},
        {1000, true, {1030, 1040, 1060}},
        {0, false, {}},
    };
    for (const Case& c : cases) {
        const ValidationSet set = readValidationSet(files, filter, c.limit, [&](const GameRecord& g) {
            return !c.onlyWhiteWins || g.result == GameResult::WhiteWins;
        });
        std::vector<int> scores;
        for (const PackedSample& s : set.samples) scores.push_back(s.score);
        EXPECT_EQ(scores, c.scores) << "limit " << c.limit;
        ASSERT_EQ(set.classical.size(), set.samples.size());
        for (size_t i = 0; i < set.samples.size(); ++i) {
            const PackedSample& s = set.samples[i];
            EXPECT_EQ(set.classical[i], classicalByScore.at(s.score)) << sampleFen(s);
            // Black won the first game, White the second.
            const int winner = s.score < 1000 ? BLACK : WHITE;
            EXPECT_EQ(s.result, s.sideToMove == winner ? 2 : 0) << sampleFen(s);
        }
    }
    fs::remove_all(dir);
}
