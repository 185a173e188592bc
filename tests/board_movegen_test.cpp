// The generators by kind: what each one writes, and in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "board_support.h"

using namespace Brenvik;
using Testing::Game;
using Testing::START_FEN;

namespace {

template <GenKind K>
std::vector<std::string> texts(const Position& pos) {
    std::vector<std::string> out;
    for (const ScoredMove& m : MoveList<K>(pos)) out.push_back(moveToText(m.move, pos.isChess960()));
    return out;
}

template <GenKind K>
std::set<Move> setOf(const Position& pos) {
    std::set<Move> out;
    for (const ScoredMove& m : MoveList<K>(pos)) out.insert(m.move);
    return out;
}

// Just the promotions of one pawn, in list order.
template <GenKind K>
std::vector<std::string> promotionsFrom(const Position& pos, Square from) {
    std::vector<std::string> out;
    for (const ScoredMove& m : MoveList<K>(pos))
        if (moveKind(m.move) == Promotion && moveFrom(m.move) == from) out.push_back(moveToText(m.move, false));
    return out;
}

using Texts = std::vector<std::string>;

const char* const VARIED_FENS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/1P6/8/8/8/8/6p1/4K2R b K - 0 1",
    "1r2k2r/2P5/8/8/3B4/8/8/R3K3 w Qk - 0 1",
};

}  // namespace

TEST(Promotions, QueenFirstThenAKnightThatChecksBeforeTheRest) {
    Game checking("8/6P1/4k3/8/8/8/8/K7 w - - 0 1");  // Ng8 attacks e7, not e6
    Game knightChecks("8/4k1P1/8/8/8/8/8/K7 w - - 0 1");
    Game noCheck("8/6P1/8/8/8/8/8/k1K5 w - - 0 1");
    EXPECT_EQ(promotionsFrom<NonEvasions>(knightChecks.pos, SQ_G7), (Texts{"g7g8q", "g7g8n", "g7g8r", "g7g8b"}));
    EXPECT_EQ(promotionsFrom<NonEvasions>(noCheck.pos, SQ_G7), (Texts{"g7g8q", "g7g8r", "g7g8b", "g7g8n"}));
    EXPECT_EQ(promotionsFrom<NonEvasions>(checking.pos, SQ_G7), (Texts{"g7g8q", "g7g8r", "g7g8b", "g7g8n"}));

    // Captures keep the queen and a checking knight; quiets keep the rest.
    EXPECT_EQ(promotionsFrom<Captures>(knightChecks.pos, SQ_G7), (Texts{"g7g8q", "g7g8n"}));
    EXPECT_EQ(promotionsFrom<Quiets>(knightChecks.pos, SQ_G7), (Texts{"g7g8r", "g7g8b"}));
    EXPECT_EQ(promotionsFrom<Captures>(noCheck.pos, SQ_G7), (Texts{"g7g8q"}));
    EXPECT_EQ(promotionsFrom<Quiets>(noCheck.pos, SQ_G7), (Texts{"g7g8r", "g7g8b", "g7g8n"}));
    EXPECT_TRUE(promotionsFrom<QuietChecks>(knightChecks.pos, SQ_G7).empty());

    // Capture to the right, capture to the left, then the push.
    Game fork("r1r5/1P6/8/8/8/8/8/K6k w - - 0 1");
    EXPECT_EQ(promotionsFrom<Captures>(fork.pos, SQ_B7), (Texts{"b7c8q", "b7a8q", "b7b8q"}));
    Game black("7k/8/8/8/8/8/1p6/R1R4K b - - 0 1");
    EXPECT_EQ(promotionsFrom<Captures>(black.pos, SQ_B2), (Texts{"b2a1q", "b2c1q", "b2b1q"}));
}

TEST(Generators, CapturesAndQuietsSplitTheNonEvasionsWithoutOverlap) {
    for (const char* fen : VARIED_FENS) {
        Game g(fen);
        if (g.pos.checkers()) continue;
        std::set<Move> captures = setOf<Captures>(g.pos), quiets = setOf<Quiets>(g.pos);
        std::set<Move> all = setOf<NonEvasions>(g.pos);
        EXPECT_EQ(captures.size() + quiets.size(), MoveList<NonEvasions>(g.pos).size()) << fen;
        std::set<Move> both = captures;
        both.insert(quiets.begin(), quiets.end());
        EXPECT_EQ(both, all) << fen;
        for (Move m : captures)
            EXPECT_TRUE(g.pos.isCapture(m) || moveKind(m) == Promotion) << fen << " " << moveToText(m, false);
        // Quiet under-promotions may capture.
        for (Move m : quiets) {
            EXPECT_TRUE(!g.pos.isCapture(m) || moveKind(m) == Promotion) << fen << " " << moveToText(m, false);
            EXPECT_TRUE(moveKind(m) != Promotion || promotionType(m) != QUEEN) << fen;
        }
    }
}

TEST(Generators, QuietChecksAreQuietCheckingMovesWrittenOnce) {
    int seen = 0;
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1",  // the knight alone shields the rook
        "6k1/8/8/3B4/8/1Q6/8/6K1 w - - 0 1",  // the bishop both discovers and checks
        "4k3/8/4P3/8/8/8/4R3/3QK3 w - - 0 1",
        "7k/8/8/8/3P4/8/1B6/4K3 w - - 0 1",  // the pawn push uncovers the bishop
        "7k/8/8/8/8/8/1P6/B3K3 w - - 0 1",   // also on the double push
        "4k3/8/8/8/8/8/4K3/4R3 w - - 0 1",   // king steps off the line
    };
    for (const char* fen : fens) {
        Game g(fen);
        ASSERT_FALSE(g.pos.checkers()) << fen;
        std::vector<Move> list;
        for (const ScoredMove& m : MoveList<QuietChecks>(g.pos)) list.push_back(m.move);
        std::set<Move> unique(list.begin(), list.end());
        EXPECT_EQ(unique.size(), list.size()) << "a move written twice in " << fen;
        std::set<Move> quiets = setOf<Quiets>(g.pos);
        for (Move m : list) {
            EXPECT_TRUE(quiets.count(m)) << fen << " " << moveToText(m, false);
            EXPECT_NE(moveKind(m), Promotion) << fen;
            EXPECT_NE(moveKind(m), Castling) << fen;
            EXPECT_TRUE(g.pos.givesCheck(m)) << fen << " " << moveToText(m, false);
        }
        // Every quiet check by a piece other than the king is found.
        for (Move m : quiets) {
            bool pieceCheck = moveKind(m) == Normal && typeOf(g.pos.movedPiece(m)) != KING && g.pos.givesCheck(m);
            EXPECT_TRUE(!pieceCheck || unique.count(m)) << "missed " << moveToText(m, false) << " in " << fen;
        }
        seen += int(list.size());
    }
    EXPECT_GT(seen, 20);
    Game uncover("7k/8/8/8/3P4/8/1B6/4K3 w - - 0 1");
    EXPECT_TRUE(MoveList<QuietChecks>(uncover.pos).contains(makeMove(SQ_D4, SQ_D5)));
    Game twice("7k/8/8/8/8/8/1P6/B3K3 w - - 0 1");
    EXPECT_TRUE(MoveList<QuietChecks>(twice.pos).contains(makeMove(SQ_B2, SQ_B4)));
    EXPECT_TRUE(MoveList<QuietChecks>(twice.pos).contains(makeMove(SQ_B2, SQ_B3)));
    Game king("4k3/8/8/8/8/8/4K3/4R3 w - - 0 1");
    EXPECT_TRUE(MoveList<QuietChecks>(king.pos).contains(makeMove(SQ_E2, SQ_D3)));
}

TEST(Generators, DoubleCheckAllowsOnlyKingSteps) {
    Game g("4k3/8/8/8/1b6/3n4/8/R3K2R w KQ - 0 1");
    ASSERT_TRUE(moreThanOne(g.pos.checkers()));
    std::vector<std::string> evasions = texts<Evasions>(g.pos);
    // Every king step to a square without a white piece, attacked or not.
    EXPECT_EQ(evasions, (Texts{"e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}));
    std::vector<std::string> legal = texts<Legal>(g.pos);
    std::sort(legal.begin(), legal.end());
    // d2 lies on the bishop's diagonal and the knight covers f2.
    EXPECT_EQ(legal, (Texts{"e1d1", "e1e2", "e1f1"}));
}

TEST(Generators, EvasionsBlockOrCaptureASingleChecker) {
    Game g("4k3/8/8/8/1b6/8/3P4/RN2K2R w KQ - 0 1");
    ASSERT_FALSE(g.pos.checkers());  // d2 shields the king
    Game check("4k3/8/8/8/1b6/8/8/RN2K2R w KQ - 0 1");
    std::vector<std::string> evasions = texts<Evasions>(check.pos);
    // King steps first, then blocks on the path to the checker, lowest square first.
    EXPECT_EQ(evasions, (Texts{"e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "b1d2", "b1c3"}));
    for (const std::string& m : evasions) EXPECT_NE(m, "e1g1") << "no castling out of check";
}

TEST(Generators, EnPassantEvasionOnlyAgainstTheCheckingPawn) {
    // The pushed pawn gives check and can be taken en passant.
    Game pawnCheck("8/8/8/3k4/3pP3/8/8/4K3 b - e3 0 1");
    ASSERT_TRUE(pawnCheck.pos.checkers());
    EXPECT_TRUE(MoveList<Evasions>(pawnCheck.pos).contains(makeMove(SQ_D4, SQ_E3, EnPassant)));
    EXPECT_TRUE(MoveList<Legal>(pawnCheck.pos).contains(makeMove(SQ_D4, SQ_E3, EnPassant)));

    // The push uncovered a bishop: taking the pawn does not help.
    Game played("8/8/8/7k/5p2/8/4P3/3BK3 w - - 0 1");
    ASSERT_TRUE(played.play("e2e4"));
    Game fromFen("8/8/8/7k/4Pp2/8/8/3BK3 b - e3 0 1");
    for (Game* g : {&played, &fromFen}) {
        ASSERT_TRUE(g->pos.checkers());
        ASSERT_EQ(g->pos.enPassantSquare(), SQ_E3);
        EXPECT_FALSE(MoveList<Evasions>(g->pos).contains(makeMove(SQ_F4, SQ_E3, EnPassant)));
        EXPECT_FALSE(MoveList<Legal>(g->pos).contains(makeMove(SQ_F4, SQ_E3, EnPassant)));
    }
    EXPECT_EQ(played.pos.key(), fromFen.pos.key());
}

TEST(Generators, CastlingNeedsTheRightAndAnEmptyPathButNotSafety) {
    const struct {
        const char* fen;
        bool chess960;
        const char* move;
        bool generated, legal;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, "e1g1", true, true},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, "e1c1", true, true},
        {"4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", false, "e1g1", false, false},
        {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", false, "e1c1", false, false},  // b1 must be empty too
        {"4k3/8/8/8/8/8/8/R3KB1R w KQ - 0 1", false, "e1g1", false, false},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, "e1c1", true, true},
        {"5r1k/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, "e1g1", true, false},  // passes the attacked f1
        {"6rk/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, "e1g1", true, false},   // lands on the attacked g1
        {"7k/8/8/8/8/8/8/Rr2K2R w KQ - 0 1", false, "e1c1", false, false},
        {"1r5k/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, "e1c1", true, true},  // b1 may be attacked
        {"4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1", false, "e8g8", false, false},
        // Chess960: a king already on its castling square, and a castling rook
        // that shields the king from a queen.
        {"1r4k1/8/8/8/8/8/8/1R4KR w Hb - 0 1", true, "g1h1", true, true},  // only the rook moves
        {"r5k1/8/8/8/8/8/8/1R4K1 w Ba - 0 1", true, "g1b1", true, true},
        {"6k1/8/8/8/8/8/8/qRK5 w B - 0 1", true, "c1b1", true, false},
        // The same shield in standard chess, where a FEN can give the right
        // for a rook off the corner; the first was found by fuzzing FEN text.
        {"Qr2k2r/p1ppqpb1/bn2pnp1/3PN3/2pP4/2N5/PPPBBPPP/R3K2R b q - 0 1", false, "e8c8", true, false},
        {"6k1/8/8/8/8/8/8/qR2K3 w Q - 0 1", false, "e1c1", true, false},
        {"6k1/8/8/8/8/8/8/1R2K3 w Q - 0 1", false, "e1c1", true, true},
    };
    for (const auto& c : cases) {
        Game g(c.fen, c.chess960);
        bool generated = false;
        for (const std::string& m : texts<NonEvasions>(g.pos)) generated |= m == c.move;
        EXPECT_EQ(generated, c.generated) << c.fen << " " << c.move;
        bool legal = false;
        for (const std::string& m : texts<Legal>(g.pos)) legal |= m == c.move;
        EXPECT_EQ(legal, c.legal) << c.fen << " " << c.move;
    }
}

TEST(Generators, LegalListOrderFollowsGenerationWithFilledGaps) {
    // Pieces before the king, then castling; nothing illegal survives.
    Game g("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    Texts legal = texts<Legal>(g.pos);
    ASSERT_GE(legal.size(), 2u);
    EXPECT_EQ(legal[legal.size() - 2], "e1g1");
    EXPECT_EQ(legal.back(), "e1c1");
    Game start;
    Texts opening = texts<Legal>(start.pos);
    EXPECT_EQ(opening.front(), "a2a3");
    EXPECT_EQ(opening[8], "a2a4");
    EXPECT_EQ(opening[16], "b1a3");
    EXPECT_EQ(opening.back(), "g1h3");
}
