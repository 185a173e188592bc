// "position" as a GUI sends it, checked through the FEN that "d" reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"

using namespace BrenvikTest;

namespace {

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Sends the commands, then "d", and returns the FEN it reports.
std::string fenAfter(EngineProcess& engine, const std::vector<std::string>& commands) {
    for (const std::string& c : commands) engine.send(c);
    engine.send("d");
    auto line = engine.waitFor("Fen: ");
    engine.waitFor("Checkers:");
    return line ? line->substr(5) : "(no answer)";
}

}  // namespace

TEST(UciPosition, MovesAreAppliedUntilTheFirstOneThatIsNotLegal) {
    struct Case {
        std::vector<std::string> commands;
        std::string fen;
    };
    const Case cases[] = {
        {{"position startpos moves e2e4 e7e5"}, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
        {{"position startpos moves e2e4 e7e5 xyz d2d4"},
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
        {{"position startpos moves e2e4 e2e4 d2d4"}, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {{"position startpos moves"}, START},
        {{"position startpos"}, START},
        // The word after "startpos" is skipped whatever it is.
        {{"position startpos e2e4"}, START},
        {{"position startpos e2e4 d2d4"}, "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"},
        {{"position fen 8/8/8/8/8/8/8/K6k w - - 0 1"}, "8/8/8/8/8/8/8/K6k w - - 0 1"},
        {{"position fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1b2"}, "8/8/8/8/8/8/1K6/7k b - - 1 1"},
        // Castling is the king's two-square step in standard chess.
        {{"position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1"},
         "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"},
        {{"position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1"},
         "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"},
        // En passant, written as the pawn's diagonal step.
        {{"position startpos moves e2e4 d7d5 e4e5 f7f5 e5f6"},
         "rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"},
        // Promotions need their letter, in either case.
        {{"position fen 8/4P3/8/8/8/8/k7/7K w - - 0 1 moves e7e8Q"}, "4Q3/8/8/8/8/8/k7/7K b - - 0 1"},
        {{"position fen 8/4P3/8/8/8/8/k7/7K w - - 0 1 moves e7e8n"}, "4N3/8/8/8/8/8/k7/7K b - - 0 1"},
        {{"position fen 8/4P3/8/8/8/8/k7/7K w - - 0 1 moves e7e8"}, "8/4P3/8/8/8/8/k7/7K w - - 0 1"},
        {{"position fen 8/4P3/8/8/8/8/k7/7K w - - 0 1 moves e7e8qq"}, "8/4P3/8/8/8/8/k7/7K w - - 0 1"},
        // Nothing, or an unknown word, after "position" leaves the position as it was.
        {{"position startpos moves d2d4", "position"}, "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"},
        {{"position startpos moves d2d4", "position foo moves e7e5"},
         "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"},
        {{"position startpos moves d2d4", "position Startpos"},
         "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"},
    };
    EngineProcess engine;
    for (const Case& c : cases) {
        std::vector<std::string> commands = {"position startpos"};
        commands.insert(commands.end(), c.commands.begin(), c.commands.end());
        EXPECT_EQ(fenAfter(engine, commands), c.fen) << c.commands.back();
    }
}

TEST(UciPosition, Chess960CastlingIsWrittenKingTakesRook) {
    EngineProcess engine;
    // A Chess960 start with the king on f1 and rooks on b1 and g1; f1g1 castles king side.
    const std::string fen = "nrbqbkrn/pppppppp/8/8/8/8/PPPPPPPP/NRBQBKRN w GBgb - 0 1";
    std::string afterCastling = fenAfter(
        engine, {"setoption name UCI_Chess960 value true", "position fen " + fen + " moves g2g3 g7g6 f1g1"});
    EXPECT_EQ(afterCastling.substr(0, afterCastling.find(' ')), "nrbqbkrn/pppppp1p/6p1/8/8/6P1/PPPPPP1P/NRBQBRKN");
    EXPECT_EQ(afterCastling.substr(afterCastling.find(' '), 3), " b ");

    // The standard start under Chess960: e1h1 castles, e1g1 is no move.
    const std::string opened = "position fen r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1 moves ";
    std::string kingTakesRook = fenAfter(engine, {opened + "e1h1"});
    EXPECT_EQ(kingTakesRook.substr(0, kingTakesRook.find(' ')), "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1");
    std::string twoSquareStep = fenAfter(engine, {opened + "e1g1"});
    EXPECT_EQ(twoSquareStep.substr(0, twoSquareStep.find(' ')), "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R");

    // Back in standard chess the two-square step is the castling move again.
    std::string standard = fenAfter(engine, {"setoption name UCI_Chess960 value false", opened + "e1g1"});
    EXPECT_EQ(standard, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 1 1");
}

TEST(UciPosition, RefusedFenIsReportedAndThePreviousPositionKept) {
    const char* refused[] = {
        "",                                                           // nothing at all
        "8/8/8/8/8/8/8/8 w - - 0 1",                                  // no kings
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",            // seven ranks
        "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // nine files
        "xyz",
        "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",   // pawn on the last rank
        "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",  // side not to move is in check
        "4k3/8/8/8/8/8/8/4K2K w - - 0 1",   // two white kings
    };
    const std::string previous = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine());
    for (const char* fen : refused) {
        engine.send("position startpos moves e2e4 e7e5");
        engine.send(std::string("position fen ") + fen + " moves e1e2");
        engine.send("isready");
        std::vector<std::string> answer = engine.readUntil("readyok");
        ASSERT_EQ(answer.size(), 2u) << fen;
        EXPECT_EQ(answer[0].rfind("info string ", 0), 0u) << fen;
        EXPECT_GT(answer[0].size(), 20u) << "the message gives a reason: " << answer[0];
        EXPECT_EQ(fenAfter(engine, {}), previous) << fen;
    }
    // The kept position is whole: White has its 29 moves after 1. e4 e5.
    engine.send("position fen xyz");
    engine.send("go perft 1");
    EXPECT_EQ(engine.waitFor("Nodes searched: "), "Nodes searched: 29");
}

TEST(UciPosition, FlipSwapsColoursAndSideToMove) {
    EngineProcess engine;
    EXPECT_EQ(fenAfter(engine, {"position startpos moves e2e4", "flip"}),
              "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // After a search the position still flips, and the flipped one can be searched.
    engine.send("position fen 4k3/8/8/8/8/8/3P4/4K3 w - - 0 1");
    engine.send("go depth 2");
    ASSERT_TRUE(engine.waitFor("bestmove "));
    EXPECT_EQ(fenAfter(engine, {"flip"}), "4k3/3p4/8/8/8/8/8/4K3 b - - 0 1");
    engine.send("go depth 2");
    auto reply = engine.waitFor("bestmove ");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->rfind("bestmove e8", 0) == 0 || reply->rfind("bestmove d7", 0) == 0) << *reply;
    // Flipping twice gives the position back.
    EXPECT_EQ(fenAfter(engine, {"position fen 4k3/8/8/8/2b5/8/6PP/R3K3 w Q - 3 20", "flip", "flip"}),
              "4k3/8/8/8/2b5/8/6PP/R3K3 w Q - 3 20");
}
