// FEN reading and writing, keys of set-up positions, flip, and the refusal
// of malformed FEN text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board_support.h"
#include "random.h"

using namespace Brenvik;
using Testing::Game;
using Testing::START_FEN;

namespace {

// Rebuilds the placement part of the start position's key without the board code, by XOR-ing one
// table entry for each of the 32 pieces. The order of the XORs does not matter. Castling, side to
// move and en passant are left out, so the caller must add any term that applies.
Key keyOfStartPlacement() {
    constexpr PieceType BACK_RANK[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    Key k = 0;
    for (File f = FILE_A; f <= FILE_H; ++f) {
        k ^= Keys::pieceSquareKeys[makePiece(WHITE, BACK_RANK[f])][makeSquare(f, RANK_1)];
        k ^= Keys::pieceSquareKeys[W_PAWN][makeSquare(f, RANK_2)];
        k ^= Keys::pieceSquareKeys[B_PAWN][makeSquare(f, RANK_7)];
        k ^= Keys::pieceSquareKeys[makePiece(BLACK, BACK_RANK[f])][makeSquare(f, RANK_8)];
    }
    return k;
}

}  // namespace

TEST(FenReading, StartPositionRoundTripsWithTheKeyOfItsPiecesAndFullCastling) {
    Game g;
    EXPECT_EQ(g.pos.toFen(), START_FEN);
    // White to move and no en-passant square add no term, so placement and the full castling entry
    // must account for the entire key.
    EXPECT_EQ(g.pos.key(), keyOfStartPlacement() ^ Keys::castlingKeys[AnyCastling]);
    // White and Black mirror each other, so their piece-square sums cancel in both the midgame and
    // the endgame half.
    EXPECT_EQ(g.pos.psq(), SCORE_ZERO);
    // Two knights, two bishops, two rooks and a queen at midgame values: 1562 + 1650 + 2552 + 2538
    // = 8302. The literals make this fail if the constants in types.h are changed.
    EXPECT_EQ(g.pos.nonPawnMaterial(WHITE), 2 * 781 + 2 * 825 + 2 * 1276 + 2538);
    EXPECT_EQ(g.pos.countAll(BLACK), 16);
    EXPECT_EQ(g.pos.enPassantSquare(), SQUARE_NONE);
    std::string failure;
    // isConsistent puts its reason into failure, and the text is streamed only when the
    // expectation fails.
    EXPECT_TRUE(g.pos.isConsistent(&failure)) << failure;
}

// An exact round trip works only for FENs already in the form toFen writes. A new case needs an
// en-passant square that can really be captured on, castling letters in king-side-first order, and
// both counters present.
TEST(FenReading, TextsComeBackUnchanged) {
    const struct {
        const char* fen;
        bool chess960;
    } cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
        {"rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 2", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true},
        {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 17 42", true},
        {"8/8/8/8/8/6k1/6p1/6K1 b - - 99 120", false},
    };
    for (const auto& c : cases) {
        // The flag decides the castling letters written back: KQkq in standard chess, rook files
        // such as HFhf in Chess960.
        Game g(c.fen, c.chess960);
        EXPECT_EQ(g.pos.toFen(), c.fen);
        std::string failure;
        EXPECT_TRUE(g.pos.isConsistent(&failure)) << c.fen << ": " << failure;
    }
}

// A square survives only if a pawn of the side to move attacks it, the pushed pawn stands in front
// of it, and the position before the push was possible. With the bishop on f7 and the king on b3,
// a pawn still on d7 would have left White in check on Black's turn, so d6 is dropped. With the
// rook on d8 the pawn shields the king from d7 and d5 alike, so d6 stays.
TEST(FenReading, EnPassantFieldIsKeptOnlyWhenTheCaptureIsReallyThere) {
    const struct {
        const char* fen;
        const char* epField;  // what toFen writes back
        const char* why;
    } cases[] = {
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", "-", "no white pawn attacks e6"},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "f6", "e5 pawn can take"},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f3 0 3", "-", "wrong rank for White to move"},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "-", "no pawn passed f6"},
        {"3rk3/8/8/3pP3/8/8/8/3K4 w - d6 0 1", "d6", "pushed pawn shields our king on its own file"},
        {"4k3/5b2/8/3pP3/8/1K6/8/8 w - d6 0 1", "-", "pushed pawn is the only diagonal shield"},
        {"4k3/8/8/3pP3/8/8/8/K6q w - d6 0 1", "-", "queen check cannot follow a pawn push"},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "d3", "black to move takes on d3"},
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        std::string fen = g.pos.toFen();
        EXPECT_NE(fen.find(std::string(" ") + c.epField + " "), std::string::npos) << c.why << ": " << fen;
        // The key carries an en-passant term only for a kept square.
        std::istringstream fields(c.fen);
        std::string placement, side, castling, ep, halfmoves, moves;
        fields >> placement >> side >> castling >> ep >> halfmoves >> moves;
        // The same FEN with a blank en-passant field supplies the reference key. A dropped square
        // must give exactly this key; a kept one differs by its file's entry alone, so f6 uses
        // index 'f' - 'a' = 5.
        Game without(placement + ' ' + side + ' ' + castling + " - " + halfmoves + ' ' + moves);
        if (std::string(c.epField) == "-")
            EXPECT_EQ(g.pos.key(), without.pos.key()) << c.why;
        else
            EXPECT_EQ(g.pos.key(), without.pos.key() ^ Keys::enPassantKeys[c.epField[0] - 'a']) << c.why;
        std::string failure;
        EXPECT_TRUE(g.pos.isConsistent(&failure)) << c.why << ": " << failure;
    }
}

// Reading accepts either notation whatever the chess960 flag says; the flag only changes what
// toFen writes. Both spellings must lead to the same rights and the same key.
TEST(FenReading, CastlingLettersNameTheRooksInBothNotations) {
    Game letters("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", false);
    Game standard(START_FEN);
    EXPECT_EQ(letters.pos.castlingRights(), AnyCastling);
    EXPECT_EQ(letters.pos.key(), standard.pos.key());
    EXPECT_EQ(letters.pos.toFen(), START_FEN);
    Game in960("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true);
    EXPECT_EQ(in960.pos.toFen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
    EXPECT_EQ(in960.pos.castlingRookSquare(WhiteQueenSide), SQ_A1);
    EXPECT_EQ(in960.pos.castlingRookSquare(BlackKingSide), SQ_H8);

    // An inner rook named by its file; 'K' would take the outer one.
    Game inner("1r2k1r1/8/8/8/8/8/8/RR2K2R w BHb - 0 1", true);
    // White has rooks on a1, b1 and h1. The letter B must select b1, although a1 is the outermost
    // rook on that side.
    EXPECT_EQ(inner.pos.castlingRookSquare(WhiteQueenSide), SQ_B1);
    EXPECT_EQ(inner.pos.castlingRookSquare(WhiteKingSide), SQ_H1);
    EXPECT_EQ(inner.pos.castlingRookSquare(BlackQueenSide), SQ_B8);
    // Rights are written king side first for each colour, so BHb comes back as HBb.
    EXPECT_EQ(inner.pos.toFen(), "1r2k1r1/8/8/8/8/8/8/RR2K2R w HBb - 0 1");
}

// A letter counts only when its rook and the king stand where castling needs them; otherwise it is
// dropped without refusing the FEN. In the first case only h1 and a8 hold rooks, leaving 1 | 8 =
// 9. In the last case Q already finds the outer rook on a1, so A names the same one and adds no
// second right.
TEST(FenReading, CastlingLetterWithoutItsRookGrantsNothing) {
    const struct {
        const char* fen;
        int rights;
    } cases[] = {
        {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", WhiteKingSide | BlackQueenSide},
        {"r3k2r/8/8/8/8/8/8/R3K2R w CFcf - 0 1", 0},
        {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", 0},               // king off its first rank
        {"4k3/8/8/8/8/8/8/R3K2r w KQ - 0 1", WhiteQueenSide},  // h1 holds a black rook
        {"4k3/8/8/8/8/8/8/RR2K3 w QA - 0 1", WhiteQueenSide},  // one right, one rook
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        EXPECT_EQ(g.pos.castlingRights(), c.rights) << c.fen;
        std::string failure;
        EXPECT_TRUE(g.pos.isConsistent(&failure)) << c.fen << ": " << failure;
    }
}

// The game ply is 2 * (move number - 1), plus 1 when Black is to move: move 30 with Black gives 2
// * 29 + 1 = 59. A missing or zero move number reads like move 1, a missing clock reads as 0, and
// repeated spaces between fields are harmless.
TEST(FenReading, MissingOrOddCountersGiveTheDocumentedPly) {
    const struct {
        const char* fen;
        int halfmoves, gamePly;
    } cases[] = {
        {"8/8/8/8/8/6k1/6p1/6K1 w - -", 0, 0},           {"8/8/8/8/8/6k1/6p1/6K1 b - -", 0, 1},
        {"8/8/8/8/8/6k1/6p1/6K1 w - - 5 0", 5, 0},       {"8/8/8/8/8/6k1/6p1/6K1 b - - 5 0", 5, 1},
        {"8/8/8/8/8/6k1/6p1/6K1 b - - 7 30", 7, 59},     {"8/8/8/8/8/6k1/6p1/6K1 w - - 12", 12, 0},
        {"8/8/8/8/8/6k1/6p1/6K1 w - -    3    4", 3, 6},
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        EXPECT_EQ(g.pos.halfmoveClock(), c.halfmoves) << c.fen;
        EXPECT_EQ(g.pos.gamePlyCount(), c.gamePly) << c.fen;
    }
}

TEST(FenReading, SearchKeyChangesEveryEightPliesFromFourteen) {
    // Returns the position key first and the search key second, from a fresh position that differs
    // between calls only in its halfmove clock.
    auto searchKeyAt = [](int halfmoves) {
        Game g("4k3/8/8/8/8/8/8/R3K3 w - - " + std::to_string(halfmoves) + " 80");
        return std::make_pair(g.pos.key(), g.pos.searchKey());
    };
    Key base = searchKeyAt(0).first;
    // Clocks 0 to 13 leave the search key equal to the plain position key.
    for (int h = 0; h < 14; ++h) EXPECT_EQ(searchKeyAt(h).second, base) << h;
    // The bands start at 14, 22, 30, 38, 46 and 54, and the last one runs to clock 61.
    for (int band = 14; band < 60; band += 8) {
        Key first = searchKeyAt(band).second;
        EXPECT_EQ(searchKeyAt(band).first, base) << "the position key ignores the clock";
        EXPECT_NE(first, base) << band;
        // At clock 22 this compares with clock 21, the last ply of the band before. Only
        // neighbouring bands and the base key are compared, not every pair of bands.
        EXPECT_NE(first, searchKeyAt(band - 1).second) << band;
        // The other seven plies of the band must share its first key, so the change happens
        // exactly at the boundary.
        for (int h = band + 1; h < band + 8; ++h) EXPECT_EQ(searchKeyAt(h).second, first) << h;
    }
}

// The material key must react to how many pieces of each type and colour there are, and to nothing
// else, so positions that share it may have quite different boards.
TEST(FenReading, MaterialKeyDependsOnlyOnCounts) {
    Game a("4k3/pp6/8/8/8/8/5PPP/2R1K2N w - - 0 1");
    Game b("2r1k3/8/p7/8/1p6/8/PP5P/N3K2R w - - 0 1");
    Game c("4k3/pp6/8/8/8/8/5PPP/2R1K2B w - - 0 1");
    Game d("4k3/pp6/8/8/8/8/5PPP/2R1K2N b - - 0 1");
    // b has an extra black rook, c a bishop for the knight; d only changes
    // the side to move and e only moves the pieces.
    EXPECT_NE(a.pos.materialKey(), b.pos.materialKey());
    EXPECT_NE(a.pos.materialKey(), c.pos.materialKey());
    EXPECT_EQ(a.pos.materialKey(), d.pos.materialKey());
    Game e("4k3/6pp/8/8/8/8/PPP5/N3K1R1 w - - 0 1");
    EXPECT_EQ(a.pos.materialKey(), e.pos.materialKey());
    // Unlike the material key, the pawn key follows squares: both positions have three white and
    // two black pawns, but on different files.
    EXPECT_NE(a.pos.pawnKey(), e.pos.pawnKey());
}

// Flip mirrors the board vertically, swaps the colours and passes the move to the other side, so a
// second flip must restore the text exactly, counters included.
TEST(FenFlip, TwiceGivesBackTheTextAndOnceSwapsTheColours) {
    const char* fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "8/8/8/8/8/6k1/6p1/6K1 b - - 99 120",
    };
    for (const char* fen : fens) {
        Game g(fen);
        g.pos.flip();
        std::string failure;
        EXPECT_TRUE(g.pos.isConsistent(&failure)) << fen << ": " << failure;
        // The score changes sign because each piece now counts for the other colour. A fresh Game
        // supplies the original value, since g has already been flipped; only the midgame half is
        // compared.
        EXPECT_EQ(mgValue(g.pos.psq()), -mgValue(Game(fen).pos.psq())) << fen;
        g.pos.flip();
        EXPECT_EQ(g.pos.toFen(), fen);
    }
    Game start;
    start.pos.flip();
    // The start placement is its own mirror image, so only the side to move changes.
    EXPECT_EQ(start.pos.toFen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    Game ep("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    ep.pos.flip();
    // The en-passant square is mirrored with the board: f6 is 45, and 45 ^ 56 = 21, which is f3.
    EXPECT_EQ(ep.pos.toFen(), "rnbqkbnr/pppp1ppp/8/8/3PpP2/8/PPP1P1PP/RNBQKBNR b KQkq f3 0 3");
    EXPECT_EQ(ep.pos.enPassantSquare(), SQ_F3);
}

// validateFen returns an empty string for acceptable text and a reason otherwise. Broken
// placement, wrong king counts, misplaced pawns and a side left in check are refused, while odd
// side letters, castling letters without rooks and missing counters are tolerated.
TEST(FenValidation, RefusesTextThatDoesNotDescribeAPlayablePosition) {
    // This test builds no Game, so the tables are set up explicitly before a bare Position is
    // used.
    Testing::initEngineTables();
    const struct {
        const char* fen;
        const char* why;
    } refused[] = {
        {"", "empty"},
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", "black king missing"},
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", "white king missing"},
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "two white kings"},
        {"3kk3/8/8/8/8/8/8/4K3 w - - 0 1", "two black kings"},
        {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "white pawn on rank 8"},
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", "black pawn on rank 1"},
        {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "white pawn on rank 1"},
        {"rnbqkbnr/pppppppp/8/8/8/7P/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "17 white pieces"},
        {"4k3/9/8/8/8/8/8/4K3 w - - 0 1", "digit runs past the rank"},
        {"4k4/8/8/8/8/8/8/4K3 w - - 0 1", "nine squares on rank 8"},
        {"4k3/8/8/8/8/8/8/4K3/8 w - - 0 1", "nine ranks"},
        {"4k3/8/8/8/8/8/4K3 w - - 0 1", "seven ranks"},
        {"4k3/8/8/8/8/8/8/4K2 w - - 0 1", "short last rank"},
        {"4k3/7/8/8/8/8/8/4K3 w - - 0 1", "short inner rank"},
        {"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", "black in check while White is to move"},
        {"4k3/8/8/8/8/3n4/8/4K3 b - - 0 1", "white in check while Black is to move"},
        {"8/8/8/8/8/8/8/3kK3 w - - 0 1", "kings touch"},
    };
    Position pos;
    for (const auto& c : refused) {
        std::string reason = pos.validateFen(c.fen);
        // Only the presence of a reason is checked, which leaves the messages free to be reworded.
        EXPECT_FALSE(reason.empty()) << c.why << ": " << c.fen;
    }
    const char* accepted[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/8/8/8/8/6k1/6p1/6K1 w - -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",   // bad side letter reads as Black
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0",     // missing move number
        "rnbqkbnr/pppp?pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // unknown character skipped
        "4k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1",                         // letters without rooks ignored
        "4k3/8/8/8/8/8/8/4K2R b K - 0 1",
        "qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 1",
    };
    // Comparing with an empty string, rather than testing emptiness, prints the unexpected reason
    // on failure.
    for (const char* fen : accepted) EXPECT_EQ(pos.validateFen(fen), "") << fen;
}

TEST(FenValidation, ToleratedTextReadsAsDocumented) {
    Game badSide("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1");
    EXPECT_EQ(badSide.pos.side(), BLACK);
    Game unknown("rnbqkbnr/pppp?pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // The skipped character takes up no square, so pppp?pppp still fills the rank with eight
    // pawns.
    EXPECT_EQ(unknown.pos.toFen(), START_FEN);
}

TEST(FenValidation, ArbitraryTextNeverCorruptsThePosition) {
    Testing::initEngineTables();
    // Set-up must stay inside the board whatever it is given; what passes
    // validation must also be a consistent position.
    const char alphabet[] = "pnbrqkPNBRQK12345678/ wb-KQkqABCDEFGHabcdefgh09x";
    // The fixed seed produces the same 3000 texts on each run, so a failing one can be reproduced.
    XorShiftRandom rng(77);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        int length = int(rng.next() % 90);
        // Subtracting 1 keeps the terminating null of the array out of the random choice.
        for (int j = 0; j < length; ++j) text += alphabet[rng.next() % (sizeof(alphabet) - 1)];
        // Purely random text hardly ever forms a full placement. Every third round therefore puts
        // a good one in front of at most 20 random characters, which exercises the later fields
        // and lets some texts pass validation.
        if (i % 3 == 0) text = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR" + text.substr(0, 20);
        Position pos;
        PositionState st;
        bool valid = pos.validateFen(text).empty();
        // Set-up runs even when validation refused the text, and so does toFen after it; neither
        // may fail on a bad board. Odd rounds use Chess960, so both castling modes meet both kinds
        // of text.
        pos.setFromFen(text, i % 2 == 1, &st, nullptr);
        (void)pos.toFen();
        if (valid) {
            ++accepted;
            std::string failure;
            EXPECT_TRUE(pos.isConsistent(&failure)) << text << ": " << failure;
            // Move lists have a fixed capacity of 256, so an accepted position must never have
            // more legal moves than that.
            EXPECT_LE(MoveList<Legal>(pos).size(), size_t(MOVE_LIST_CAPACITY));
        }
    }
    // Without this check the test would pass even if validation refused everything and the
    // consistency checks never ran.
    EXPECT_GT(accepted, 0);
    // These aim at the limits: more kings than squares, too many ranks, digits running off the
    // edge, a clock at the lowest 32-bit int, a move number beyond that type, and a board cut
    // short.
    const char* hostile[] = {"KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK",
                             "////////////////////k",
                             "99999999999999999999999999K",
                             "K/////////////////////////k",
                             "k7/K7 w KQkqHAha e3 -2147483648 99999999999999",
                             "8/8/8/8 w - h3"};
    for (const char* text : hostile) {
        Position pos;
        PositionState st;
        pos.setFromFen(text, true, &st, nullptr);
        // A count above 64 would mean that pieces were counted beyond the squares of the board.
        EXPECT_LE(pos.countOnBoard(), 64) << text;
        EXPECT_FALSE(pos.validateFen(text).empty()) << text;
    }
}

TEST(FenReading, CopiedEnPassantRecordStaysUsableAfterThePositionIsSetAgain) {
    // A search thread copies the game's current record, whose link points at
    // the record standing for the position before the double push.
    const char* fen = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3";
    Game game(fen);
    // The second game has the same board but its own storage, so only the record copied below ties
    // it to the first.
    Game root(fen);
    *root.pos.currentState() = *game.pos.currentState();
    // Setting the first game twice, with a different en-passant square and then with none,
    // replaces what its record and link described. The copy in root must still describe the f6
    // capture.
    game.pos.setFromFen("rnbqkbnr/pppp1p1p/8/5Pp1/8/8/PPPPP1PP/RNBQKBNR w KQkq g6 0 3", false, &game.states.back(),
                        nullptr);
    game.pos.setFromFen(START_FEN, false, &game.states.back(), nullptr);
    Move ep = makeMove(SQ_E5, SQ_F6, EnPassant);
    // Legality, check detection and move generation are each asked about e5xf6 after the reset.
    // The capture gives no check: a pawn on f6 attacks e7 and g7, and no white rook or queen
    // stands on the opened e-file.
    EXPECT_TRUE(root.pos.isLegal(ep));
    EXPECT_FALSE(root.pos.givesCheck(ep));
    EXPECT_TRUE(MoveList<Legal>(root.pos).contains(ep));
}
