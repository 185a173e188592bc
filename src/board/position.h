// The board: redundant views of the placement, castling bookkeeping and the
// per-ply state chain that move making pushes and pops.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "board/bitboard.h"
#include "network/accumulator_state.h"
#include "types.h"

namespace Brenvik {

struct PositionOwner;

// Everything a move changes, one record per ply, chained through prev.
struct alignas(64) PositionState {
    // Copied from the previous ply by doMove.
    Key pawnHash;
    Key materialHash;
    int32_t pieceMaterial[COLOR_COUNT];
    int32_t castling;
    int32_t halfmoveClock;
    int32_t pliesSinceNull;
    int32_t enPassant;

    // Recomputed for every ply.
    Key hash;
    Bitboard checkers;
    int32_t captured;
    PositionState* prev;
    Bitboard kingBlockers[COLOR_COUNT];
    Bitboard pinningSliders[COLOR_COUNT];
    Bitboard checkingSquares[PIECE_TYPE_COUNT];
    int32_t repetitionDistance;
    Eval::NNUE::FeatureAccumulator accumulator;
    Eval::NNUE::ChangedPieces changed;
};

// The records of a game's plies; a deque so that records never move while
// the list grows (each points to the one before it).
using StateList = std::deque<PositionState>;
using StateListPtr = std::unique_ptr<StateList>;

// Global hash keys, drawn once at start-up.
namespace Keys {
extern Key pieceSquareKeys[PIECE_CODE_COUNT][SQUARE_COUNT];
extern Key enPassantKeys[8];
extern Key castlingKeys[16];
extern Key sideKey;
extern Key noPawnsKey;
}  // namespace Keys

// Keys, then the repetition cycle table built from them.
void initHashKeys();

// Largest halfmove clock a FEN can set.
constexpr int MAX_HALFMOVE_CLOCK = 10000;

constexpr Key mixKey(Key k) { return k * 6364136223846793005ULL + 1442695040888963407ULL; }

// The key the search stores positions under: once the halfmove clock reaches
// 14 it changes every 8 plies, so entries from far earlier in a run of
// reversible moves stop matching.
constexpr int SEARCH_KEY_CLOCK_START = 14;
constexpr int SEARCH_KEY_CLOCK_STEP = 8;
constexpr Key searchKeyOf(Key hash, int halfmoveClock) {
    return halfmoveClock < SEARCH_KEY_CLOCK_START
               ? hash
               : hash ^ mixKey(Key((halfmoveClock - SEARCH_KEY_CLOCK_START) / SEARCH_KEY_CLOCK_STEP));
}

// Every reversible non-pawn move, keyed by the change it makes to the
// position key, in a two-choice hash table; finds game cycles a move away.
constexpr int CYCLE_TABLE_SIZE = 8192;
extern Key cycleKeys[CYCLE_TABLE_SIZE];
extern Move cycleMoves[CYCLE_TABLE_SIZE];
constexpr int cycleFirstSlot(Key k) { return int(k & 0x1FFF); }
constexpr int cycleSecondSlot(Key k) { return int((k >> 16) & 0x1FFF); }

class Position {
public:
    Position() = default;
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;

    // Why the FEN text is refused (a king missing or doubled, a pawn on the
    // first or last rank, more than 16 pieces of a colour, a placement that
    // does not cover the board exactly, the side not to move in check), or an
    // empty string when it is acceptable. Never changes this position.
    std::string validateFen(const std::string& fen) const;

    // Sets the whole position from FEN text on the given record. The text
    // must have passed validateFen when it comes from outside.
    Position& setFromFen(const std::string& fen, bool isChess960, PositionState* st, PositionOwner* owner);
    std::string toFen() const;
    void flip();

    // Placement.
    Bitboard pieces() const { return typeSets[ALL_PIECES]; }
    Bitboard pieces(PieceType pt) const { return typeSets[pt]; }
    Bitboard pieces(PieceType a, PieceType b) const { return typeSets[a] | typeSets[b]; }
    Bitboard pieces(Color c) const { return colorSets[c]; }
    Bitboard pieces(Color c, PieceType pt) const { return colorSets[c] & typeSets[pt]; }
    Bitboard pieces(Color c, PieceType a, PieceType b) const { return colorSets[c] & (typeSets[a] | typeSets[b]); }
    Piece pieceOn(Square s) const { return board[s]; }
    bool empty(Square s) const { return board[s] == NO_PIECE; }
    Piece movedPiece(Move m) const { return board[moveFrom(m)]; }
    int count(Piece p) const { return pieceCount[p]; }
    int count(Color c, PieceType pt) const { return pieceCount[makePiece(c, pt)]; }
    int countAll(Color c) const { return pieceCount[makePiece(c, NO_PIECE_TYPE)]; }
    int countOnBoard() const { return pieceCount[0] + pieceCount[8]; }
    Square kingSquare(Color c) const { return lsb(pieces(c, KING)); }

    // Castling.
    int castlingRights() const { return state->castling; }
    bool canCastle(int rights) const { return (state->castling & rights) != 0; }
    bool castlingImpeded(CastlingRight cr) const { return (castlingPath[cr] & pieces()) != 0; }
    Square castlingRookSquare(CastlingRight cr) const { return castlingRook[cr]; }

    // Check and pins.
    Bitboard checkers() const { return state->checkers; }
    Bitboard blockersForKing(Color c) const { return state->kingBlockers[c]; }
    Bitboard pinners(Color c) const { return state->pinningSliders[c]; }
    Bitboard checkSquares(PieceType pt) const { return state->checkingSquares[pt]; }

    Bitboard attackersTo(Square s) const { return attackersTo(s, pieces()); }
    Bitboard attackersTo(Square s, Bitboard occupied) const;
    Bitboard sliderBlockers(Bitboard sliders, Square s, Bitboard& pinnersOut) const;

    // Moves.
    bool isLegal(Move m) const;
    bool isPseudoLegal(Move m) const;
    bool isCapture(Move m) const { return (!empty(moveTo(m)) && moveKind(m) != Castling) || moveKind(m) == EnPassant; }
    bool isCaptureOrPromotion(Move m) const {
        return moveKind(m) != Normal ? moveKind(m) != Castling : !empty(moveTo(m));
    }
    bool givesCheck(Move m) const;
    Piece capturedPiece() const { return state->captured; }

    void doMove(Move m, PositionState& newState);
    void doMove(Move m, PositionState& newState, bool givesCheck);
    void undoMove(Move m);
    void doNullMove(PositionState& newState);
    void undoNullMove();

    bool seeAtLeast(Move m, Value threshold = 0) const;
    // The search key (below) the position will have after the legal move m,
    // computed before it is made so the table entry can be fetched early.
    Key keyAfter(Move m) const;

    // Keys and counters.
    Key key() const { return state->hash; }
    Key searchKey() const { return searchKeyOf(state->hash, state->halfmoveClock); }
    Key pawnKey() const { return state->pawnHash; }
    Key materialKey() const { return state->materialHash; }
    Value nonPawnMaterial(Color c) const { return state->pieceMaterial[c]; }
    Value nonPawnMaterial() const { return state->pieceMaterial[WHITE] + state->pieceMaterial[BLACK]; }
    TaperedScore psq() const { return psqScore; }
    Square enPassantSquare() const { return state->enPassant; }
    Color side() const { return sideToMove; }
    int gamePlyCount() const { return gamePly; }
    int halfmoveClock() const { return state->halfmoveClock; }
    bool isChess960() const { return chess960; }
    PositionOwner* owner() const { return thread; }
    PositionState* currentState() const { return state; }

    // Draws and repetitions, ply = distance from the search root.
    bool isDraw(int ply) const;
    bool hasUpcomingRepetition(int ply) const;

    // Whether the position's incremental state equals a full recomputation;
    // for tests and debug builds.
    bool isConsistent(std::string* failure = nullptr) const;

    // Piece placement that keeps board, sets, counts and psqScore in step.
    void putPiece(Piece p, Square s);
    void removePiece(Square s);
    void movePiece(Square from, Square to);

private:
    void setCastlingRight(Color c, Square rookSquare);
    void computeKeysAndMaterial(PositionState* st) const;
    void readEnPassantField(PositionState* st, char col, char row);
    void computeCheckInfo(PositionState* st) const;

    Piece board[SQUARE_COUNT];
    Bitboard typeSets[PIECE_TYPE_COUNT];
    Bitboard colorSets[COLOR_COUNT];
    int32_t pieceCount[PIECE_CODE_COUNT];
    int32_t castlingMask[SQUARE_COUNT];
    int32_t castlingRook[16];
    Bitboard castlingPath[16];
    int32_t gamePly;
    Color sideToMove;
    TaperedScore psqScore;
    PositionOwner* thread;
    PositionState* state;
    bool chess960;

    // Stands for the position before the double pawn push of a FEN's en-passant
    // field. Owned here, allocated on first need and reused by every later
    // set-up, so it lives as long as the position does.
    std::unique_ptr<PositionState> syntheticPrev;
};

}  // namespace Brenvik
