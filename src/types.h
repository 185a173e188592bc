// Core chess types: the fixed numbering of colours, squares, pieces and moves,
// values, packed midgame/endgame scores, depths, bounds and castling rights.
// Other code indexes tables with these numbers directly, so they never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Brenvik {

using Bitboard = uint64_t;
using Key = uint64_t;

// Colour and piece type are distinct enums so that overloads such as
// pieces(Color) and pieces(PieceType) stay apart.
enum Color : int { WHITE = 0, BLACK = 1 };
constexpr int COLOR_COUNT = 2;

// a1 = 0, b1 = 1, ..., h8 = 63.
using Square = int;
// clang-format off
enum : Square {
    SQ_A1, SQ_B1, SQ_C1, SQ_D1, SQ_E1, SQ_F1, SQ_G1, SQ_H1,
    SQ_A2, SQ_B2, SQ_C2, SQ_D2, SQ_E2, SQ_F2, SQ_G2, SQ_H2,
    SQ_A3, SQ_B3, SQ_C3, SQ_D3, SQ_E3, SQ_F3, SQ_G3, SQ_H3,
    SQ_A4, SQ_B4, SQ_C4, SQ_D4, SQ_E4, SQ_F4, SQ_G4, SQ_H4,
    SQ_A5, SQ_B5, SQ_C5, SQ_D5, SQ_E5, SQ_F5, SQ_G5, SQ_H5,
    SQ_A6, SQ_B6, SQ_C6, SQ_D6, SQ_E6, SQ_F6, SQ_G6, SQ_H6,
    SQ_A7, SQ_B7, SQ_C7, SQ_D7, SQ_E7, SQ_F7, SQ_G7, SQ_H7,
    SQ_A8, SQ_B8, SQ_C8, SQ_D8, SQ_E8, SQ_F8, SQ_G8, SQ_H8,
    SQUARE_NONE
};
// clang-format on
constexpr int SQUARE_COUNT = 64;

using File = int;
using Rank = int;
enum : File { FILE_A, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H };
enum : Rank { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8 };

using Direction = int;
constexpr Direction NORTH = 8;
constexpr Direction SOUTH = -8;
constexpr Direction EAST = 1;
constexpr Direction WEST = -1;
constexpr Direction NORTH_EAST = 9;
constexpr Direction NORTH_WEST = 7;
constexpr Direction SOUTH_EAST = -7;
constexpr Direction SOUTH_WEST = -9;

// Index 0 of the per-type square sets is the set of all pieces.
enum PieceType : int { NO_PIECE_TYPE = 0, ALL_PIECES = 0, PAWN = 1, KNIGHT, BISHOP, ROOK, QUEEN, KING };
constexpr int PIECE_TYPE_COUNT = 8;

constexpr Color opposite(Color c) { return Color(c ^ 1); }
constexpr Color operator~(Color c) { return Color(c ^ 1); }
inline Color& operator++(Color& c) { return c = Color(int(c) + 1); }
inline PieceType& operator++(PieceType& pt) { return pt = PieceType(int(pt) + 1); }

// Piece code = colour * 8 + type; 0 is the empty square.
using Piece = int;
constexpr Piece NO_PIECE = 0;
constexpr Piece W_PAWN = 1, W_KNIGHT = 2, W_BISHOP = 3, W_ROOK = 4, W_QUEEN = 5, W_KING = 6;
constexpr Piece B_PAWN = 9, B_KNIGHT = 10, B_BISHOP = 11, B_ROOK = 12, B_QUEEN = 13, B_KING = 14;
constexpr int PIECE_CODE_COUNT = 16;

// Index = piece code.
constexpr const char* PIECE_CHARS = " PNBRQK  pnbrqk";

// 16-bit move: bits 0-5 destination, 6-11 origin, 12-13 promotion type - 2,
// 14-15 kind. Castling is encoded as the king capturing its own rook.
using Move = int;
constexpr Move NO_MOVE = 0;
constexpr Move NULL_MOVE = 65;

using MoveKind = int;
enum : MoveKind { Normal = 0, Promotion = 1 << 14, EnPassant = 2 << 14, Castling = 3 << 14 };

using Value = int;
constexpr Value DRAW_VALUE = 0;
constexpr Value KNOWN_WIN_VALUE = 10000;
constexpr Value MATE_VALUE = 32000;
constexpr Value INFINITE_VALUE = 32001;
constexpr Value NONE_VALUE = 32002;
constexpr int PLY_MAX = 246;
constexpr Value MATE_THRESHOLD = MATE_VALUE - PLY_MAX;        // 31754
constexpr Value TB_WIN_THRESHOLD = MATE_THRESHOLD - PLY_MAX;  // 31508

constexpr Value PAWN_VALUE_MG = 126, PAWN_VALUE_EG = 208;
constexpr Value KNIGHT_VALUE_MG = 781, KNIGHT_VALUE_EG = 854;
constexpr Value BISHOP_VALUE_MG = 825, BISHOP_VALUE_EG = 915;
constexpr Value ROOK_VALUE_MG = 1276, ROOK_VALUE_EG = 1380;
constexpr Value QUEEN_VALUE_MG = 2538, QUEEN_VALUE_EG = 2682;

// Indexed by piece code; empty, king and unused codes are 0.
constexpr Value PIECE_VALUE_MG[PIECE_CODE_COUNT] = {
    0, PAWN_VALUE_MG, KNIGHT_VALUE_MG, BISHOP_VALUE_MG, ROOK_VALUE_MG, QUEEN_VALUE_MG, 0, 0,
    0, PAWN_VALUE_MG, KNIGHT_VALUE_MG, BISHOP_VALUE_MG, ROOK_VALUE_MG, QUEEN_VALUE_MG, 0, 0};
constexpr Value PIECE_VALUE_EG[PIECE_CODE_COUNT] = {
    0, PAWN_VALUE_EG, KNIGHT_VALUE_EG, BISHOP_VALUE_EG, ROOK_VALUE_EG, QUEEN_VALUE_EG, 0, 0,
    0, PAWN_VALUE_EG, KNIGHT_VALUE_EG, BISHOP_VALUE_EG, ROOK_VALUE_EG, QUEEN_VALUE_EG, 0, 0};

// A midgame/endgame pair packed as eg * 65536 + mg in one 32-bit int.
using TaperedScore = int32_t;
constexpr TaperedScore SCORE_ZERO = 0;

constexpr TaperedScore makeScore(int mg, int eg) {
    return static_cast<TaperedScore>(static_cast<uint32_t>(eg) * 65536u + static_cast<uint32_t>(mg));
}
constexpr Value mgValue(TaperedScore s) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(s)));
}
constexpr Value egValue(TaperedScore s) {
    return static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint32_t>(s) + 32768u) >> 16));
}
// Products and sums of packed scores wrap like the 32-bit int they are.
constexpr TaperedScore scoreTimes(TaperedScore s, int k) {
    return static_cast<TaperedScore>(static_cast<uint32_t>(s) * static_cast<uint32_t>(k));
}

using Depth = int;
constexpr Depth QS_DEPTH_CHECKS = 0;
constexpr Depth QS_DEPTH_NO_CHECKS = -1;
constexpr Depth QS_DEPTH_RECAPTURES = -5;
constexpr Depth DEPTH_UNSET = -6;
constexpr Depth DEPTH_OFFSET = 7;  // the table stores depth + 7

using Bound = int;
enum : Bound { NoBound = 0, UpperBound = 1, LowerBound = 2, ExactBound = 3 };

using CastlingRight = int;
enum : CastlingRight {
    NoCastling = 0,
    WhiteKingSide = 1,
    WhiteQueenSide = 2,
    BlackKingSide = 4,
    BlackQueenSide = 8,
    KingSide = WhiteKingSide | BlackKingSide,
    QueenSide = WhiteQueenSide | BlackQueenSide,
    WhiteCastling = WhiteKingSide | WhiteQueenSide,
    BlackCastling = BlackKingSide | BlackQueenSide,
    AnyCastling = 15
};


constexpr File fileOf(Square s) { return s & 7; }
constexpr Rank rankOf(Square s) { return s >> 3; }
constexpr Square makeSquare(File f, Rank r) { return (r << 3) + f; }
constexpr bool isSquare(Square s) { return s >= SQ_A1 && s <= SQ_H8; }
// The same square seen from Black's side (vertical mirror).
constexpr Square relativeSquare(Color c, Square s) { return s ^ (int(c) * 56); }
constexpr Rank relativeRank(Color c, Rank r) { return r ^ (int(c) * 7); }
constexpr Rank relativeRankOf(Color c, Square s) { return relativeRank(c, rankOf(s)); }
constexpr Direction pawnPush(Color c) { return c == WHITE ? NORTH : SOUTH; }

constexpr Piece makePiece(Color c, PieceType pt) { return (int(c) << 3) + int(pt); }
constexpr PieceType typeOf(Piece p) { return PieceType(p & 7); }
constexpr Color colorOf(Piece p) { return Color(p >> 3); }
constexpr Piece flipColor(Piece p) { return p ^ 8; }

constexpr Square moveFrom(Move m) { return (m >> 6) & 0x3F; }
constexpr Square moveTo(Move m) { return m & 0x3F; }
constexpr int moveFromTo(Move m) { return m & 0xFFF; }
constexpr MoveKind moveKind(Move m) { return m & (3 << 14); }
constexpr PieceType promotionType(Move m) { return PieceType(((m >> 12) & 3) + KNIGHT); }
constexpr Move makeMove(Square from, Square to) { return (from << 6) + to; }
constexpr Move makeMove(Square from, Square to, MoveKind kind, PieceType promo = KNIGHT) {
    return kind + ((promo - KNIGHT) << 12) + (from << 6) + to;
}
// NO_MOVE and NULL_MOVE are the only moves whose origin equals their destination.
constexpr bool isRealMove(Move m) { return moveFrom(m) != moveTo(m); }

struct ScoredMove {
    Move move;
    int score;
    operator Move() const { return move; }
    void operator=(Move m) { move = m; }
};
inline bool operator<(const ScoredMove& a, const ScoredMove& b) { return a.score < b.score; }

constexpr int MOVE_LIST_CAPACITY = 256;

std::string squareToText(Square s);
std::string moveToText(Move m, bool chess960);

}  // namespace Brenvik
