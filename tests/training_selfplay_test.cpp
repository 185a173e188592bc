#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "board/movegen.h"
#include "common/engine_setup.h"
#include "common/game_board.h"
#include "search/instance.h"
#include "search/thread.h"
#include "tablebases/registry.h"
#include "training/selfplay.h"

using namespace Brenvik;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;

TEST(TrainingSelfPlay, SearcherFindsTheMateOrTheWinningCaptureWithinItsBudget) {
    initEngineForTools();
    const Eval::NNUE::LoadedNetwork classical;  // never loads: the classical evaluation
    SearchInstance searcher(1, classical, TablebaseRegistry::none());
    struct Case {
        const char* fen;
        const char* best;
        bool mate;
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", true},  // back-rank mate
        {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", true},
        {"4k3/8/8/3q4/8/8/3R4/3K4 w - - 0 1", "d2d5", false},  // a free queen
    };
    for (const Case& c : cases) {
        GameBoard board(searcher.thread());
        ASSERT_TRUE(board.setStart(c.fen, false));
        searcher.clear();
        const InstanceResult out = searcher.search(board.position(), 20000);
        EXPECT_EQ(moveToText(out.best, false), c.best) << c.fen;
        if (c.mate)
            EXPECT_GE(out.score, MATE_THRESHOLD) << c.fen;
        else
            EXPECT_GT(out.score, 1500) << c.fen;
        EXPECT_EQ(board.position().toFen(), std::string(c.fen)) << "search must leave the position unchanged";
    }
}

TEST(TrainingSelfPlay, GamesEndByRuleScoreOrTablebaseWithTheRightResult) {
    initEngineForTools();
    const Eval::NNUE::LoadedNetwork classical;  // never loads: the classical evaluation
    // Empty until the tablebase part below registers the shared tables.
    TablebaseRegistry tables;
    SearchInstance searcher(1, classical, tables);
    GameBoard board(searcher.thread());
    std::atomic<bool> stop{false};
    SplitMix64 rng(3);

    SelfPlaySettings s;
    s.chess960Share = 0;
    s.randomPliesFromBook = 0;
    s.balanceBound = 100000;  // these starts are lopsided on purpose
    s.nodesPerMove = 3000;
    s.openings = {"8/8/8/4k3/8/8/8/3QK3 w - - 0 1"};  // queen against a bare king

    SelfPlayGame game;
    s.winPlies = 2;
    ASSERT_TRUE(playSelfPlayGame(s, rng, board, searcher, stop, game));
    EXPECT_EQ(game.record.result, GameResult::WhiteWins);
    EXPECT_EQ(game.adjudication, Adjudication::ScoreWin);
    EXPECT_EQ(game.record.plies.size(), 2u);
    EXPECT_EQ(game.record.startFen, s.openings[0]);

    tables.init(BRENVIK_SYZYGY_DIR);
    if (tables.maxPieces() == 0 && std::getenv("CI")) FAIL() << "no tablebases in " << BRENVIK_SYZYGY_DIR;
    if (tables.maxPieces() >= 3) {
        s.useTablebases = true;
        s.winPlies = 100;
        ASSERT_TRUE(playSelfPlayGame(s, rng, board, searcher, stop, game));
        EXPECT_EQ(game.record.result, GameResult::WhiteWins);
        EXPECT_EQ(game.adjudication, Adjudication::Tablebase);
        EXPECT_EQ(game.record.plies.size(), 1u);
        // A rook pawn with the defending king in front: drawn whatever the score says.
        s.openings = {"k7/8/8/8/8/8/P7/K7 w - - 0 1"};
        s.winPlies = 100;
        ASSERT_TRUE(playSelfPlayGame(s, rng, board, searcher, stop, game));
        EXPECT_EQ(game.record.result, GameResult::Draw);
    }
    tables.init("");

    // Scores near zero for long enough: a draw.
    s.useTablebases = false;
    s.openings = {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1"};
    s.drawStartPly = 0;
    s.drawPlies = 4;
    s.drawBound = 1000;
    ASSERT_TRUE(playSelfPlayGame(s, rng, board, searcher, stop, game));
    EXPECT_EQ(game.record.result, GameResult::Draw);
    EXPECT_EQ(game.adjudication, Adjudication::ScoreDraw);

    // A start that is already over cannot begin a game, and a raised stop
    // ends one without a result.
    s.openings = {"8/8/4k3/8/8/3K4/8/8 w - - 0 1"};
    EXPECT_FALSE(playSelfPlayGame(s, rng, board, searcher, stop, game));
    s.openings = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"};
    stop = true;
    EXPECT_FALSE(playSelfPlayGame(s, rng, board, searcher, stop, game));
}

TEST(TrainingSelfPlay, RandomChess960StartsAreLegalWithBishopsApartAndTheKingBetweenTheRooks) {
    initEngineForTools();
    const auto thread = std::make_unique<Thread>(0);
    SplitMix64 rng(11);
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        const std::string fen = randomChess960Fen(rng);
        seen.insert(fen);
        const std::string back = fen.substr(0, 8);
        int rooks = 0, kingAt = -1, bishopColours = 0;
        for (int f = 0; f < 8; ++f) {
            if (back[f] == 'r') ++rooks;
            if (back[f] == 'k') kingAt = rooks == 1 ? f : -100;
            if (back[f] == 'b') bishopColours |= 1 << (f % 2);
        }
        EXPECT_EQ(rooks, 2) << fen;
        EXPECT_GE(kingAt, 0) << fen;  // after the first rook, before the second
        EXPECT_EQ(bishopColours, 3) << fen;
        GameBoard board(thread.get());
        ASSERT_TRUE(board.setStart(fen, true)) << fen;
        EXPECT_EQ(board.position().castlingRights(), AnyCastling) << fen;
        EXPECT_EQ(board.position().toFen(), fen);
    }
    EXPECT_GT(seen.size(), 250u);  // 960 starts: 300 draws rarely repeat
}

// A label is the search's score for the side to move, so neighbouring
// labels of a game take turns in sign and their sum is about twice the
// worth of having the move. Contempt adds to every label for whoever is to
// move at the root: that lean must stay out of the training data.
TEST(TrainingSelfPlay, LabelsDoNotLeanTowardTheSideToMoveThroughContempt) {
    initEngineForTools();
    const Eval::NNUE::LoadedNetwork classical;  // never loads: the classical evaluation
    SearchInstance searcher(1, classical, TablebaseRegistry::none());
    GameBoard board(searcher.thread());
    std::atomic<bool> stop{false};
    auto lean = [&](const SelfPlaySettings& base, int contempt) {
        SelfPlaySettings s = base;
        s.contempt = contempt;
        SplitMix64 rng(5);
        double sum = 0;
        int pairs = 0;
        for (int g = 0; g < 4; ++g) {
            SelfPlayGame game;
            EXPECT_TRUE(playSelfPlayGame(s, rng, board, searcher, stop, game));
            const auto& p = game.record.plies;
            for (size_t i = 0; i + 1 < p.size(); ++i) {
                if (std::abs(p[i].score) > 300 || std::abs(p[i + 1].score) > 300) continue;
                sum += p[i].score + p[i + 1].score;
                ++pairs;
            }
        }
        return pairs ? sum / pairs : 0.0;
    };
    SelfPlaySettings s;
    s.chess960Share = 0;
    s.maxPlies = 60;
    s.winBound = 100000;
    const double asGenerated = lean(s, s.contempt);
    const double withUciDefault = lean(s, 24);
    // 24 hundredths of a pawn on each of two labels, tapered: about 50 units.
    EXPECT_GT(withUciDefault - asGenerated, 25.0) << asGenerated << " against " << withUciDefault;
}
