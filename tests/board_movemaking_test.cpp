// Making and unmaking moves: incremental state against recomputation, exact
// restoration, and the move queries (legality, check, exchange, draws).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "board/position_owner.h"
#include "board_support.h"
#include "network/accumulator_state.h"
#include "random.h"

using namespace Brenvik;
using Testing::Game;
using Testing::START_FEN;

namespace {

using Snapshot = std::array<unsigned char, sizeof(Position)>;

// The snapshot takes the raw bytes of the Position object, padding included, so comparing two
// snapshots also catches a change in a member that has no accessor. Bytes the object merely points
// at, such as a PositionState, are not followed, which is why callers compare currentState()
// separately.
Snapshot snapshotOf(const Position& pos) {
    Snapshot s;
    std::memcpy(s.data(), static_cast<const void*>(&pos), sizeof(Position));
    return s;
}

// Whether the move leaves the mover's king attacked: the plain definition of
// an illegal move, checked on a copy where the pieces are moved by hand, so
// that neither the pin logic nor move making is involved.
bool leavesKingAttacked(const Position& pos, Move m) {
    Color mover = pos.side();
    Square from = moveFrom(m), to = moveTo(m);
    Position scratch;
    PositionState st;
    // The copy is rebuilt from FEN text with its own PositionState, so the edits below touch
    // neither pos nor the state it points at.
    scratch.setFromFen(pos.toFen(), pos.isChess960(), &st, nullptr);
    // The kinds are handled apart because the target square means different things: for castling
    // it is the square of the own rook, and for en passant it is an empty square behind the
    // captured pawn.
    switch (moveKind(m)) {
    case Castling: {
        // The target is the rook's square, so its side of the king decides the wing, not the
        // direction the king travels. With the king on b1 and the rook on a1, a1 < b1 gives queen
        // side, yet the king walks right, from b1 to c1.
        bool kingSide = to > from;
        Square kingTo = relativeSquare(mover, kingSide ? SQ_G1 : SQ_C1);
        // The king may not castle out of, through or into an attacked square.
        for (Square s = from;; s += kingTo > from ? 1 : -1) {
            // This asks the original position, with the rook still at home. If the king already
            // stands on its final square, that one square is tested and the loop ends before
            // stepping.
            if (pos.attackersTo(s) & pos.pieces(~mover)) return true;
            if (s == kingTo) break;
        }
        // Both pieces come off before either is put back, because in Chess960 a destination may be
        // the other piece's starting square. The final test then sees lines the rook used to
        // block: with the king on c1, the own rook on b1 and an enemy rook on a1, only the
        // finished position shows the attack.
        scratch.removePiece(from);
        scratch.removePiece(to);
        scratch.putPiece(makePiece(mover, KING), kingTo);
        scratch.putPiece(makePiece(mover, ROOK), relativeSquare(mover, kingSide ? SQ_F1 : SQ_D1));
        break;
    }
    case EnPassant:
        // The captured pawn stands one push behind the target from the mover's view: for White's
        // e5f6 it is taken off f5, not f6.
        scratch.removePiece(to - pawnPush(mover));
        scratch.movePiece(from, to);
        break;
    case Promotion:
        // A promotion may also capture, so the target is emptied first. The pawn is then removed
        // and the new piece put down, since the piece that arrives is not the one that left.
        if (!scratch.empty(to)) scratch.removePiece(to);
        scratch.removePiece(from);
        scratch.putPiece(makePiece(mover, promotionType(m)), to);
        break;
    default:
        if (!scratch.empty(to)) scratch.removePiece(to);
        scratch.movePiece(from, to);
    }
    // The lookup can return pieces of both colours, so it is masked to the opponent's. The king's
    // square is read after the move, which makes the same line serve king moves and castling.
    return (scratch.attackersTo(scratch.kingSquare(mover)) & scratch.pieces(~mover)) != 0;
}

// Walks the legal tree, checking at every node what a make/unmake pair must
// preserve and what the incremental state must equal.
void walk(Position& pos, int depth, int& nodes) {
    ++nodes;
    std::string failure;
    ASSERT_TRUE(pos.isConsistent(&failure)) << pos.toFen() << ": " << failure;
    if (depth == 0) return;
    // Taken after the leaf return, so leaves do not pay for a copy they would not use.
    const Snapshot before = snapshotOf(pos);
    PositionState* stateBefore = pos.currentState();
    // One state serves all the moves of this node in turn, since each is undone before the next is
    // made. Deeper calls have their own on the stack, so a state outlives the subtree that is
    // built on it.
    PositionState st;
    for (const ScoredMove& m : MoveList<Legal>(pos)) {
        // The question has to be put before the move is made. The answer is also handed to doMove
        // and then compared with the checkers found in the resulting position.
        bool checks = pos.givesCheck(m.move);
        pos.doMove(m.move, st, checks);
        ASSERT_EQ(pos.checkers() != 0, checks) << "givesCheck wrong for " << moveToText(m.move, pos.isChess960());
        walk(pos, depth - 1, nodes);
        pos.undoMove(m.move);
        ASSERT_EQ(pos.currentState(), stateBefore);
        // The comparison comes after the whole subtree has been made and unmade, so damage left by
        // a deeper undo shows up here as well.
        ASSERT_TRUE(snapshotOf(pos) == before)
            << "undo of " << moveToText(m.move, pos.isChess960()) << " in " << pos.toFen();
    }
}

// The random games pick from this table with game % 7, so it must keep at least seven entries. The
// last one has a rook on a5 and a king on h5 with two pawns between them: the en-passant capture
// takes both off the rank and gives check.
const char* const TREE_FENS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/8/8/R2pP2k/8/8/8/4K3 w - d6 0 1",
};

// The castling field names the rooks' files instead of K and Q. HFhf in the first entry fits a
// king on g1 with rooks on f1 and h1.
const char* const TREE_FENS_960[] = {
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1",
    "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1",
    "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1",
};

}  // namespace

// Depth 3 means that moves are made from the root and from the two levels below it, while the
// positions after the third move are only checked for consistency.
TEST(MakeUnmake, IncrementalStateMatchesRecomputationAcrossPerftTrees) {
    for (const char* fen : TREE_FENS) {
        Game g(fen);
        int nodes = 0;
        walk(g.pos, 3, nodes);
        // More than one node proves that at least one move was made, so the make/unmake checks
        // inside the walk really ran.
        EXPECT_GT(nodes, 1) << fen;
    }
    for (const char* fen : TREE_FENS_960) {
        Game g(fen, true);
        int nodes = 0;
        walk(g.pos, 3, nodes);
    }
}

TEST(MakeUnmake, RandomGamesStayConsistentAndUnwindToTheStart) {
    // Owners whose network is on and off: only the first has the changed
    // pieces recorded.
    PositionOwner networkOn, networkOff;
    // The two pointers may be null because this test makes and unmakes moves without asking for an
    // evaluation.
    const Eval::NNUE::NetworkView on{nullptr, nullptr, true, 0};
    networkOn.network = &on;
    networkOff.network = &Eval::NNUE::NO_NETWORK;
    // The fixed seed makes the same games come up on each run, so a failing game number can be
    // reproduced.
    XorShiftRandom rng(4242);
    for (int game = 0; game < 60; ++game) {
        bool chess960 = game % 3 == 0;
        Game g(chess960 ? TREE_FENS_960[game % 3] : TREE_FENS[game % 7], chess960,
               game % 2 == 0 ? &networkOn : &networkOff);
        const Snapshot start = snapshotOf(g.pos);
        std::vector<Move> played;
        // Dropping to one element and growing again leaves the root state and gives fresh ones
        // behind it. The position points at element 0, so the container must not move it when
        // resized; the last check of the loop relies on that. The largest index used is 300, for
        // ply 299, which fits in 400.
        g.states.resize(1);
        g.states.resize(400);
        for (int ply = 0; ply < 300; ++ply) {
            MoveList<Legal> moves(g.pos);
            // Mate or stalemate ends the game here, and the test also keeps the modulus below from
            // being zero.
            if (moves.size() == 0) break;
            Move m = moves.begin()[rng.next() % moves.size()].move;
            g.pos.doMove(m, g.states[size_t(ply) + 1]);
            played.push_back(m);
            std::string failure;
            ASSERT_TRUE(g.pos.isConsistent(&failure)) << g.pos.toFen() << ": " << failure;
        }
        // Moves are taken back last first. The decrement sits in the condition because the index
        // is unsigned: with three moves it visits 2, 1, 0 and then stops, and with none the body
        // does not run.
        for (size_t i = played.size(); i-- > 0;) g.pos.undoMove(played[i]);
        EXPECT_TRUE(snapshotOf(g.pos) == start) << "game " << game;
        EXPECT_EQ(g.pos.currentState(), &g.states[0]);
    }
}

// The table pairs quiet moves, a double push, captures, en passant, promotions with and without
// capture, and castling. In the Chess960 rows a castling move is written as the king going to its
// own rook's square, so g1f1 ends with the king on c1 and the rook on d1.
TEST(MakeUnmake, EveryKindOfMoveIsUndoneExactly) {
    const struct {
        const char* fen;
        const char* move;
        bool chess960;
    } cases[] = {
        {START_FEN, "g1f3", false},
        {START_FEN, "e2e4", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "e5f7", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "e1g1", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "e1c1", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1", "e8g8", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1", "e8c8", false},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e5f6", false},
        {"4k3/8/8/8/8/8/1p6/R3K3 b Q - 0 1", "b2a1q", false},
        {"4k3/8/8/8/8/8/1p6/R3K3 b Q - 0 1", "b2b1n", false},
        {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8r", false},
        {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8b", false},
        {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", false},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "e1g1", true},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "e1b1", true},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "b1a1", true},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "b1h1", true},
        {"r5k1/8/8/8/8/8/8/5RK1 w Fa - 0 1", "g1f1", true},
    };
    for (const auto& c : cases) {
        Game g(c.fen, c.chess960);
        Move m = g.legal(c.move);
        // A row whose text matches no legal move stops the test here, before a meaningless move
        // could be made.
        ASSERT_NE(m, NO_MOVE) << c.fen << " " << c.move;
        const Snapshot before = snapshotOf(g.pos);
        PositionState* stateBefore = g.pos.currentState();
        PositionState st;
        g.pos.doMove(m, st);
        std::string failure;
        EXPECT_TRUE(g.pos.isConsistent(&failure)) << c.move << ": " << failure;
        g.pos.undoMove(m);
        EXPECT_EQ(g.pos.currentState(), stateBefore) << c.move;
        EXPECT_TRUE(snapshotOf(g.pos) == before) << c.move;
    }
}

// The expected FEN covers the pieces, the remaining rights and the counters. For b1h1 the king
// goes from b1 to g1 and the rook from h1 to f1, White's two rights go while "ha" stays, the
// half-move clock rises from 0 to 1, and the move number stays 1 because White moved.
TEST(MakeUnmake, CastlingPlacesKingAndRookOnTheirFilesInChess960) {
    const struct {
        const char* fen;
        const char* move;
        const char* after;
    } cases[] = {
        {"r5k1/8/8/8/8/8/8/5RK1 w Fa - 0 1", "g1f1", "r5k1/8/8/8/8/8/8/2KR4 b a - 1 1"},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "b1h1", "rk5r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b ha - 1 1"},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "b1a1", "rk5r/pppppppp/8/8/8/8/PPPPPPPP/2KR3R b ha - 1 1"},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "e1g1",
         "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 b gb - 1 1"},
    };
    for (const auto& c : cases) {
        Game g(c.fen, true);
        ASSERT_TRUE(g.play(c.move)) << c.fen << " " << c.move;
        EXPECT_EQ(g.pos.toFen(), c.after);
        // The key updated during the move is compared with one built from scratch for the same
        // position, which would expose a castling square or right hashed wrongly.
        Game fresh(c.after, true);
        EXPECT_EQ(g.pos.key(), fresh.pos.key()) << c.move;
    }
}

// A position without an owner always has its changed pieces recorded.
TEST(MakeUnmake, ChangedPiecesDescribeTheMoveForTheNetwork) {
    // In an entry, SQUARE_NONE as the target means the piece leaves the board, and as the origin
    // that it appears. Capturing while promoting needs the most entries: for b2a1q the pawn leaves
    // b2, the rook leaves a1 and the queen appears on a1. The moving piece comes first, and the
    // order is part of what is tested.
    const struct {
        const char* fen;
        const char* move;
        int count;
        int piece[3], from[3], to[3];
    } cases[] = {
        {START_FEN, "g1f3", 1, {W_KNIGHT}, {SQ_G1}, {SQ_F3}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         "e5f7",
         2,
         {W_KNIGHT, B_PAWN},
         {SQ_E5, SQ_F7},
         {SQ_F7, SQUARE_NONE}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         "e1c1",
         2,
         {W_KING, W_ROOK},
         {SQ_E1, SQ_A1},
         {SQ_C1, SQ_D1}},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         "e5f6",
         2,
         {W_PAWN, B_PAWN},
         {SQ_E5, SQ_F5},
         {SQ_F6, SQUARE_NONE}},
        {"4k3/8/8/8/8/8/1p6/R3K3 b Q - 0 1",
         "b2a1q",
         3,
         {B_PAWN, W_ROOK, B_QUEEN},
         {SQ_B2, SQ_A1, SQUARE_NONE},
         {SQUARE_NONE, SQUARE_NONE, SQ_A1}},
        {"4k3/8/8/8/8/8/1p6/R3K3 b Q - 0 1",
         "b2b1n",
         2,
         {B_PAWN, B_KNIGHT},
         {SQ_B2, SQUARE_NONE},
         {SQUARE_NONE, SQ_B1}},
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        ASSERT_TRUE(g.play(c.move)) << c.move;
        const Eval::NNUE::ChangedPieces& changed = g.pos.currentState()->changed;
        // A wrong count ends the test before the entries are compared. Array slots beyond a row's
        // count are zero-filled by the language and are not looked at.
        ASSERT_EQ(changed.count, c.count) << c.move;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(changed.piece[i], c.piece[i]) << c.move << " entry " << i;
            EXPECT_EQ(changed.from[i], c.from[i]) << c.move << " entry " << i;
            EXPECT_EQ(changed.to[i], c.to[i]) << c.move << " entry " << i;
        }
        // Making a move only records what changed. The accumulator for the new position stays
        // marked as stale until something computes it.
        EXPECT_EQ(g.pos.currentState()->accumulator.status[WHITE], Eval::NNUE::Stale);
    }
}

// After e2e4 no black pawn stands beside e4, so the square stays unset. Were it set regardless,
// the same position reached by moves and by a FEN with "-" would have different keys. After f7f5
// White's pawn on e5 can take, so f6 is set.
TEST(EnPassant, SquareIsSetOnlyWhenAPawnCanTake) {
    Game afterE4;
    ASSERT_TRUE(afterE4.play("e2e4"));
    EXPECT_EQ(afterE4.pos.enPassantSquare(), SQUARE_NONE);
    Game fromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(afterE4.pos.key(), fromFen.pos.key());

    Game g;
    ASSERT_TRUE(g.play("e2e4 d7d5 e4e5 f7f5"));
    EXPECT_EQ(g.pos.enPassantSquare(), SQ_F6);
    Move ep = g.legal("e5f6");
    ASSERT_NE(ep, NO_MOVE);
    EXPECT_EQ(moveKind(ep), EnPassant);
}

// With the king on a5 and the rook on h5, d5xe6 removes both pawns from the fifth rank at once, so
// neither pawn looks pinned on its own. For the diagonals, a pin from b7 to g2 is broken by going
// to e6, while one from f7 to b3 runs through e6 and allows it.
TEST(EnPassant, CaptureThatOpensTheKingsRankIsIllegal) {
    const struct {
        const char* fen;
        const char* moves;  // played first, so the previous state is real
        bool legal;
    } cases[] = {
        {"7k/8/8/K2Pp2r/8/8/8/8 w - e6 0 1", "", false},
        {"7k/8/8/K2Pp3/8/8/8/7r w - e6 0 1", "", true},
        {"7k/4p3/8/K2P3r/8/8/8/8 b - - 0 1", "e7e5", false},
        {"7k/4p3/8/K2P4/8/8/8/7r b - - 0 1", "e7e5", true},
        // The capturing pawn pinned on a diagonal may take along it.
        {"7k/1b6/8/3Pp3/8/8/6K1/8 w - e6 0 1", "", false},
        {"7k/5b2/8/3Pp3/8/1K6/8/8 w - e6 0 1", "", true},
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        ASSERT_TRUE(g.play(c.moves)) << c.fen;
        // The square is expected even in the rows where the capture turns out illegal: being set
        // means that a pawn attacks it, not that the king's safety was examined.
        ASSERT_NE(g.pos.enPassantSquare(), SQUARE_NONE) << c.fen;
        // The move is built by hand because a lookup among the legal moves could not deliver the
        // illegal ones. Each row is about the same capture, d5 takes e6.
        Move m = makeMove(SQ_D5, SQ_E6, EnPassant);
        ASSERT_TRUE(g.pos.isPseudoLegal(m)) << c.fen;
        EXPECT_EQ(g.pos.isLegal(m), c.legal) << c.fen << " " << c.moves;
        // Three answers must agree: isLegal, the hand-moved copy, and membership in the generated
        // legal list.
        EXPECT_EQ(g.pos.isLegal(m), !leavesKingAttacked(g.pos, m)) << c.fen;
        EXPECT_EQ(MoveList<Legal>(g.pos).contains(m), c.legal) << c.fen;
    }
}

// A promotion has to be judged by the new piece: on a8 a queen or rook checks a king on c8 along
// the rank, but a knight does not. Castling is judged by the rook's final square, so e1g1 checks a
// king on f8 from f1.
TEST(GivesCheck, RecognisesDirectDiscoveredEnPassantPromotionAndCastlingChecks) {
    const struct {
        const char* fen;
        const char* move;
        bool chess960;
        bool check;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3", false, false},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d7", false, true},
        {"4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", "e4c5", false, true},  // discovered by the rook
        {"4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", "e4f6", false, true},  // discovered and direct
        {"8/8/8/R2pP2k/8/8/8/4K3 w - d6 0 1", "e5d6", false, true},  // both pawns leave the rank
        {"8/8/8/R2pP1k1/8/8/8/4K3 w - d6 0 1", "e5d6", false, true},
        {"8/8/8/R1PpP2k/8/8/8/4K3 w - d6 0 1", "e5d6", false, false},  // c5 still shields
        {"6k1/8/8/3pP3/8/8/B7/4K3 w - d6 0 1", "e5d6", false, true},   // the push had blocked a check
        {"8/8/4k3/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", false, false},
        {"8/8/2k5/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", false, false},
        {"8/4k3/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", false, true},  // pawn on d6 checks e7
        {"2k5/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", false, true},
        {"2k5/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", false, false},
        {"2k5/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8r", false, true},
        {"8/P1k5/8/8/8/8/8/4K3 w - - 0 1", "a7a8b", false, false},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false, true},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", false, true},
        {"6k1/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false, false},
        {"7k/8/8/8/8/8/8/5RK1 w F - 0 1", "g1f1", true, false},
        {"3k4/8/8/8/8/8/8/5RK1 w F - 0 1", "g1f1", true, true},  // rook ends on d1
        {"rk6/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", true, false},
    };
    for (const auto& c : cases) {
        Game g(c.fen, c.chess960);
        Move m = g.legal(c.move);
        ASSERT_NE(m, NO_MOVE) << c.fen << " " << c.move;
        EXPECT_EQ(g.pos.givesCheck(m), c.check) << c.fen << " " << c.move;
        PositionState st;
        // The flag is true for each row, whatever givesCheck said, so its answer does not feed the
        // next comparison. A mismatch there points at the table's expected value.
        g.pos.doMove(m, st, true);
        EXPECT_EQ(g.pos.checkers() != 0, c.check) << "the case itself is wrong: " << c.fen << " " << c.move;
        g.pos.undoMove(m);
    }
}

// The answer is whether the exchange yields at least the threshold, so paired rows pin the exact
// value. A rook taking a guarded queen nets 2538 - 1276 = 1262: true at 1262, false at 1263. A
// lone rook taking a guarded pawn gets 126 - 1276 = -1150 and fails at 0. A quiet move can lose
// too: the rook stepping to e8 is worth -1276.
TEST(StaticExchange, CountsRecapturesXraysAndPins) {
    const struct {
        const char* fen;
        const char* move;
        Value threshold;
        bool atLeast;
    } cases[] = {
        {"4k3/8/2p5/1n6/P7/8/8/4K3 w - - 0 1", "a4b5", 0, true},    // pawn takes protected knight
        {"4k3/8/2p5/1p6/8/8/8/1Q2K3 w - - 0 1", "b1b5", 0, false},  // queen takes guarded pawn
        {"4k3/8/8/1p6/8/8/8/1R2K3 w - - 0 1", "b1b5", 126, true},   // free pawn
        {"4k3/8/8/1p6/8/8/8/1R2K3 w - - 0 1", "b1b5", 127, false},
        {"4r1k1/8/8/4p3/8/8/4R3/4R1K1 w - - 0 1", "e2e5", 126, true},  // doubled rooks win the pawn
        {"4r1k1/8/8/4p3/8/8/4R3/4R1K1 w - - 0 1", "e2e5", 127, false},
        {"4r1k1/8/8/4p3/8/8/4R3/6K1 w - - 0 1", "e2e5", 0, false},  // single rook loses itself
        {"4k3/4n3/8/3p4/8/8/8/3RR1K1 w - - 0 1", "d1d5", 0, true},  // pinned knight cannot retake
        {"4k3/4n3/8/3p4/8/8/8/3R2KR w - - 0 1", "d1d5", 0, false},  // unpinned knight retakes
        {"4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", "d1d5", 0, true},
        {"4k3/8/4p3/3q4/8/8/8/3RK3 w - - 0 1", "d1d5", 2538 - 1276, true},
        {"4k3/8/4p3/3q4/8/8/8/3RK3 w - - 0 1", "d1d5", 2538 - 1276 + 1, false},
        {"3k4/8/8/3p4/8/8/8/3KR3 w - - 0 1", "e1e3", 0, true},  // quiet move to a safe square
        {"3k4/8/8/8/8/8/8/3KR3 w - - 0 1", "e1e8", 0, false},   // rook hangs to the king
        {"3k4/8/8/8/8/8/8/3KR3 w - - 0 1", "e1e8", -1276, true},
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        Move m = g.legal(c.move);
        ASSERT_NE(m, NO_MOVE) << c.fen << " " << c.move;
        EXPECT_EQ(g.pos.seeAtLeast(m, c.threshold), c.atLeast) << c.fen << " " << c.move << " " << c.threshold;
    }
    // True at 0 and false at 1 means castling counts as exactly 0. Its target square holds the own
    // rook, which must not be taken for a captured piece.
    Game castle("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_TRUE(castle.pos.seeAtLeast(castle.legal("e1g1"), 0));
    EXPECT_FALSE(castle.pos.seeAtLeast(castle.legal("e1g1"), 1));
}

TEST(Draws, FiftyMoveRuleAndRepetitionDistances) {
    // Fifty moves: a mate on the hundredth ply still wins.
    EXPECT_TRUE(Game("4k3/8/8/8/8/8/8/R3K3 b - - 100 80").pos.isDraw(1));
    // One ply short of a hundred is not yet a draw, which fixes the limit from below.
    EXPECT_FALSE(Game("4k3/8/8/8/8/8/8/R3K3 b - - 99 80").pos.isDraw(1));
    EXPECT_FALSE(Game("R3k3/8/4K3/8/8/8/8/8 b - - 100 80").pos.isDraw(1));
    EXPECT_TRUE(Game("R3k3/8/8/4K3/8/8/8/8 b - - 100 80").pos.isDraw(1));  // check, but Kd7 exists

    Game g;
    ASSERT_TRUE(g.play("g1f3 g8f6 f3g1 f6g8"));
    // The distance counts plies back to the same position, here the four knight moves. A first
    // repetition draws only if the distance is smaller than the ply passed in: 4 < 5 holds, 4 < 4
    // does not.
    EXPECT_EQ(g.pos.currentState()->repetitionDistance, 4);
    EXPECT_TRUE(g.pos.isDraw(5));
    EXPECT_FALSE(g.pos.isDraw(4));
    ASSERT_TRUE(g.play("g1f3 g8f6 f3g1 f6g8"));
    // The sign turns negative when the earlier occurrence was itself a repetition. A negative
    // distance lies below any ply from the root, so the third occurrence is a draw even at ply 1.
    EXPECT_EQ(g.pos.currentState()->repetitionDistance, -4);
    EXPECT_TRUE(g.pos.isDraw(1));

    // A pawn move in between resets the count.
    Game h;
    ASSERT_TRUE(h.play("g1f3 g8f6 f3g1 f6g8 e2e3 e7e6 g1f3 g8f6 f3g1 f6g8"));
    // The position repeated is the one after e7e6, which was new at that point, so the distance is
    // plus 4 and not minus 4.
    EXPECT_EQ(h.pos.currentState()->repetitionDistance, 4);
}

TEST(Draws, UpcomingRepetitionIsSeenOneMoveAhead) {
    Game g;
    ASSERT_TRUE(g.play("g1f3 g8f6 f3g1"));
    // Black's Ng8 would repeat the start position.
    EXPECT_TRUE(g.pos.hasUpcomingRepetition(4));
    // The start position lies three plies back. That is less than 4, so it counted above, but it
    // is not less than 3.
    EXPECT_FALSE(g.pos.hasUpcomingRepetition(3)) << "the earlier position is before the root and never repeated";

    // A black rook went a4-h4 while the knight was away from d4; with the
    // knight back, the rook's way home is shut.
    Game blocked("k7/8/8/8/r2N4/8/8/4K3 w - - 0 1");
    // The two positions differ by the rook on a4 or h4 alone, so comparing positions is not
    // enough: the squares between must be empty, and the knight on d4 blocks them. In the next
    // game the knight returns to d5, off that rank, and the repetition is found.
    ASSERT_TRUE(blocked.play("d4f3 a4h4 f3d4"));
    EXPECT_FALSE(blocked.pos.hasUpcomingRepetition(10));
    Game open("k7/8/8/3N4/r7/8/8/4K3 w - - 0 1");
    ASSERT_TRUE(open.play("d5f6 a4h4 f6d5"));
    EXPECT_TRUE(open.pos.hasUpcomingRepetition(10));
    Game none;
    ASSERT_TRUE(none.play("e2e4 e7e5 g1f3"));
    // The pawn moves cannot be taken back and only one knight move follows them, so no earlier
    // position is within reach.
    EXPECT_FALSE(none.pos.hasUpcomingRepetition(10));
}

// Each value is tried, including ones no generator would produce, such as equal origin and target
// or promotion bits on a king move. isPseudoLegal has to answer for these as well.
TEST(PseudoLegality, AcceptsExactlyTheGeneratedMovesForEverySixteenBitValue) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "4k3/8/8/8/1b6/8/3P4/4K2R w K - 0 1",  // pinned pawn
        "4k3/8/8/8/1b6/8/8/1N2K2R w K - 0 1",  // single check, blocks possible
        "4k3/8/8/8/1b6/3n4/8/4K2R w K - 0 1",  // double check
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    };
    for (const char* fen : fens) {
        Game g(fen);
        ScoredMove list[MOVE_LIST_CAPACITY];
        // The generator must fit the position: evasions when the side to move is in check, the
        // general one otherwise.
        ScoredMove* end = g.pos.checkers() ? generate<Evasions>(g.pos, list) : generate<NonEvasions>(g.pos, list);
        // One flag per 16-bit value, indexed by the move itself, makes each membership test below
        // a single lookup.
        std::vector<bool> generated(65536, false);
        for (ScoredMove* m = list; m != end; ++m) generated[size_t(m->move)] = true;
        MoveList<Legal> legal(g.pos);
        // Nothing outside the generated moves passes; every legal move does.
        // (Against a check, king steps onto attacked squares are generated
        // but may be refused.)
        for (int m = 0; m < 65536; ++m) {
            bool accepted = g.pos.isPseudoLegal(m);
            bool wasGenerated = generated[size_t(m)];
            ASSERT_TRUE(!accepted || wasGenerated) << fen << " " << moveToText(m, false) << " kind " << (m >> 14);
            ASSERT_TRUE(accepted || !legal.contains(m)) << fen << " " << moveToText(m, false);
            // Without a check the two sets must be equal. In check only the two one-sided rules
            // above apply.
            ASSERT_TRUE(g.pos.checkers() || accepted == wasGenerated) << fen << " " << moveToText(m, false);
        }
    }
}

// Each pseudo-legal move must be in the legal list exactly when the hand-moved copy leaves the
// king unattacked. This is the independent measure for pins, evasions and castling.
TEST(PseudoLegality, LegalListIsExactlyThePseudoLegalMovesThatKeepTheKingSafe) {
    std::vector<std::pair<const char*, bool>> fens;
    for (const char* fen : TREE_FENS) fens.emplace_back(fen, false);
    for (const char* fen : TREE_FENS_960) fens.emplace_back(fen, true);
    for (const auto& [fen, chess960] : fens) {
        Game g(fen, chess960);
        XorShiftRandom rng(99);
        for (int ply = 0; ply < 80; ++ply) {
            ScoredMove list[MOVE_LIST_CAPACITY];
            ScoredMove* end = g.pos.checkers() ? generate<Evasions>(g.pos, list) : generate<NonEvasions>(g.pos, list);
            MoveList<Legal> legal(g.pos);
            for (ScoredMove* m = list; m != end; ++m)
                ASSERT_EQ(legal.contains(m->move), !leavesKingAttacked(g.pos, m->move))
                    << g.pos.toFen() << " " << moveToText(m->move, false);
            // Leaving only after the comparison means a mated or stalemated position is tested
            // too: there, each generated move must leave the king attacked.
            if (legal.size() == 0) break;
            // The position keeps the address of the state it is given, so each ply gets a new
            // element, and growing the container must not move the older ones.
            g.states.emplace_back();
            g.pos.doMove(legal.begin()[rng.next() % legal.size()].move, g.states.back());
        }
    }
}

TEST(KeyAfter, PredictsTheKeyOfPlainMoves) {
    Game g("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w - - 0 1");
    int checked = 0;
    for (const ScoredMove& m : MoveList<Legal>(g.pos)) {
        // Pawn moves, castling, promotions and en passant are left out, and the FEN has no
        // castling rights, so just the moved piece, a captured piece and the side to move alter
        // the key.
        if (moveKind(m.move) != Normal || typeOf(g.pos.movedPiece(m.move)) == PAWN) continue;
        Key predicted = g.pos.keyAfter(m.move);
        PositionState st;
        g.pos.doMove(m.move, st);
        EXPECT_EQ(g.pos.key(), predicted) << moveToText(m.move, false);
        g.pos.undoMove(m.move);
        ++checked;
    }
    // A lower bound on the count keeps the test from passing because the filter skipped nearly
    // everything.
    EXPECT_GT(checked, 30);
}

// The table cluster fetched before a move must be the one the child probes:
// the prediction has to be the child's search key for every kind of move,
// the fifty-move part of the key included.
TEST(KeyAfter, IsTheChildsSearchKeyForEveryKindOfMove) {
    struct Case {
        const char* kind;
        const char* fen;
        bool chess960;
        const char* move;
    };
    // The clocks are chosen around the points where the key's fifty-move part changes. It starts
    // at 14 and moves on every 8 plies, so 13 to 14 enters the first block and 21 to 22 passes
    // from the block 14-21 into 22-29. Captures and pawn moves bring the clock back to 0, so that
    // part must vanish from the prediction.
    const Case cases[] = {
        {"quiet move, clock below the key's threshold", START_FEN, false, "g1f3"},
        {"quiet move taking the clock to 14", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 13 40", false, "a1b1"},
        {"quiet move into the next block of 8", "4k3/8/8/8/8/8/8/4K2R w - - 21 60", false, "h1h5"},
        {"capture resetting a high clock", "4k3/8/8/7r/8/8/8/4K2R w - - 40 80", false, "h1h5"},
        {"pawn move resetting a high clock", "4k3/8/8/8/8/8/P7/4K3 w - - 30 70", false, "a2a3"},
        {"double push with no pawn to take", START_FEN, false, "e2e4"},
        {"double push that sets the en-passant square", "4k3/8/8/8/3p4/8/4P3/4K3 w - - 9 50", false, "e2e4"},
        {"move that clears an en-passant square", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         false, "g1f3"},
        {"en-passant capture", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false, "e5f6"},
        {"castling king side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 20 40", false, "e1g1"},
        {"castling queen side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 20 40", false, "e8c8"},
        {"rook move losing one right", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 40", false, "h1h4"},
        {"capture of a rook that could castle", "r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq - 5 40", false, "g2a8"},
        {"king move losing both rights", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 40", false, "e1d2"},
        {"promotion", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 60", false, "b7b8q"},
        {"under-promotion with capture", "r3k3/1P6/8/8/8/8/8/4K3 w q - 0 60", false, "b7a8n"},
        {"Chess960 castling, rook beside the king", "1rkr4/pppppppp/8/8/8/8/PPPPPPPP/1RKR4 w DBdb - 16 9", true,
         "c1d1"},
        {"Chess960 castling, king staying on its square", "1rk1r3/pppppppp/8/8/8/8/PPPPPPPP/1RK1R3 w EBeb - 3 9", true,
         "c1b1"},
        {"Chess960 castling, rook crossing the king", "rk4r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAga - 0 1", true,
         "b1a1"},
    };
    for (const Case& c : cases) {
        Game g(c.fen, c.chess960);
        const Move m = g.legal(c.move);
        ASSERT_NE(m, NO_MOVE) << c.kind << ": " << c.move;
        // The prediction is taken while the parent position still stands, then compared with
        // searchKey() of the child.
        const Key predicted = g.pos.keyAfter(m);
        ASSERT_TRUE(g.play(c.move));
        EXPECT_EQ(predicted, g.pos.searchKey()) << c.kind << ": " << c.move;
    }

    // And for every legal move along random games, both kinds of chess.
    XorShiftRandom rng(2718);
    int checked = 0;
    for (const Case& c : cases) {
        // The games begin from the same table, so they inherit its high clocks, castling rights
        // and en-passant squares. The generator runs on from one game to the next.
        Game g(c.fen, c.chess960);
        for (int ply = 0; ply < 60; ++ply) {
            MoveList<Legal> legal(g.pos);
            if (legal.size() == 0) break;
            for (const ScoredMove& m : legal) {
                const Key predicted = g.pos.keyAfter(m.move);
                // Each move tried gets its own state and is undone again. Only the move drawn
                // afterwards stays on the board and needs a state that lasts.
                PositionState st;
                g.pos.doMove(m.move, st);
                ASSERT_EQ(predicted, g.pos.searchKey()) << g.pos.toFen() << " after " << moveToText(m.move, false);
                g.pos.undoMove(m.move);
                ++checked;
            }
            g.states.emplace_back();
            g.pos.doMove(legal.begin()[rng.next() % legal.size()].move, g.states.back());
        }
    }
    EXPECT_GT(checked, 10000);
}

// An en-passant right lapses when the turn passes, so the starting position has one on f6 to show
// that it is cleared, and restored by the undo.
TEST(NullMove, PassesTheTurnAndComesBackExactly) {
    Game g("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    const Snapshot before = snapshotOf(g.pos);
    Key keyBefore = g.pos.key();
    PositionState st;
    g.pos.doNullMove(st);
    EXPECT_EQ(g.pos.side(), BLACK);
    EXPECT_EQ(g.pos.enPassantSquare(), SQUARE_NONE);
    // The key may change by two parts only: the side to move and the f-file en-passant part, which
    // is XORed out. Pieces and castling rights contribute as before.
    EXPECT_EQ(g.pos.key(), keyBefore ^ Keys::sideKey ^ Keys::enPassantKeys[FILE_F]);
    EXPECT_EQ(g.pos.currentState()->pliesSinceNull, 0);
    std::string failure;
    EXPECT_TRUE(g.pos.isConsistent(&failure)) << failure;
    g.pos.undoNullMove();
    EXPECT_TRUE(snapshotOf(g.pos) == before);
    EXPECT_EQ(g.pos.key(), keyBefore);
}
