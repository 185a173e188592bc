/*
 * Scores endings that have their own rules, given which colour is the strong side. Exact material
 * configurations live in two hash maps that initEndgames fills, so a lookup finds nothing before
 * it has run; patterns with an open number of pawns or pieces use constant objects, one per
 * colour, which the caller picks itself. Value rules work out a score for the strong side and
 * negate it when the other side is to move, while scaling rules return a factor or SCALE_NONE.
 * Most rules take piece squares straight from lsb without testing for an empty set, so the
 * material must be matched before a rule is called.
 */
#include "eval/endgame.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/bitbase.h"

namespace Brenvik::Eval {

namespace {

// Drives the lone king to the edge and corner.
int edgeBonus(Square s) {
    // fd and rd are the distances to the nearest side edge and end rank, 0 to 3 each. They are
    // squared before the integer halving, so the penalty grows quickly toward the centre: a1 gives
    // 90, a4 gives 90 - 0 - 31 = 59 and d4 gives 90 - 31 - 31 = 28. The result is never negative.
    int fd = std::min(fileOf(s), FILE_H - fileOf(s));
    int rd = std::min(rankOf(s), RANK_8 - rankOf(s));
    return 90 - 7 * fd * fd / 2 - 7 * rd * rd / 2;
}
// Kings cannot stand next to each other, so for two kings this runs from 100 at distance 2 down to
// 0 at distance 7. farBonus goes the other way, from 0 for neighbours to 120 at distance 7.
int nearBonus(Square a, Square b) { return 140 - 20 * distance(a, b); }
int farBonus(Square a, Square b) { return 20 * distance(a, b) - 20; }
// Largest in the a1 and h8 corners.
int cornerBonus(Square s) { return std::abs(7 - rankOf(s) - fileOf(s)); }

// Value endgames compute for the strong side and answer for the side to move.
Value forSideToMove(const Position& pos, Color strong, Value v) { return pos.side() == strong ? v : -v; }

// File plus rank has the same parity on all squares of one colour, so the sum over both squares is
// odd exactly when the colours differ. For a1 and h1 it is 0 + 0 + 7 + 0 = 7, hence opposite.
bool oppositeColours(Square a, Square b) { return ((fileOf(a) + rankOf(a) + fileOf(b) + rankOf(b)) & 1) != 0; }

// Mapping that makes the strong side White with its pawn on files a-d.
struct Normaliser {
    // XOR with 56 mirrors the ranks and with 7 the files. The file test may read the unflipped
    // pawn because mirroring ranks leaves its file alone. With Black strong and a pawn on g4, flip
    // becomes 63 and the pawn maps to b5. The strong side must have a pawn, and every square of
    // one position has to go through the same object, or distances and directions between pieces
    // no longer hold.
    int flip = 0;
    Normaliser(const Position& pos, Color strong) {
        if (strong == BLACK) flip ^= 56;
        if (fileOf(lsb(pos.pieces(strong, PAWN))) >= FILE_E) flip ^= 7;
    }
    Square operator()(Square s) const { return s ^ flip; }
};

// The map owns its rules through the base class, which relies on the virtual destructor of
// EndgameBase.
template <typename T>
using Registry = std::unordered_map<Key, std::unique_ptr<EndgameBase<T>>>;

// Built once at start-up, read-only afterwards.
struct EndgameRegistry {
    Registry<Value> values;
    Registry<ScaleFactor> scalings;
};

// Lookups hand out plain pointers into these maps, so a pointer obtained earlier dangles once
// initEndgames clears them.
EndgameRegistry registry;

// These patterns cover many different material counts, so no single material key could stand for
// them and they stay out of the registry. The arrays are indexed by the strong colour, so the
// WHITE entry must come first.
const Endgame<KingAndMaterialVsKing> kxkObjects[COLOR_COUNT] = {Endgame<KingAndMaterialVsKing>(WHITE),
                                                                Endgame<KingAndMaterialVsKing>(BLACK)};
const Endgame<KingBishopPawnsVsKing> kbpskObjects[COLOR_COUNT] = {Endgame<KingBishopPawnsVsKing>(WHITE),
                                                                  Endgame<KingBishopPawnsVsKing>(BLACK)};
const Endgame<KingQueenVsKingRookPawns> kqkrpsObjects[COLOR_COUNT] = {Endgame<KingQueenVsKingRookPawns>(WHITE),
                                                                      Endgame<KingQueenVsKingRookPawns>(BLACK)};
const Endgame<KingPawnsVsKing> kpskObjects[COLOR_COUNT] = {Endgame<KingPawnsVsKing>(WHITE),
                                                           Endgame<KingPawnsVsKing>(BLACK)};
const Endgame<KingPawnVsKingPawn> kpkpObjects[COLOR_COUNT] = {Endgame<KingPawnVsKingPawn>(WHITE),
                                                              Endgame<KingPawnVsKingPawn>(BLACK)};

// Enters one rule twice, once with each colour as the strong side, because the material key tells
// White's pieces from Black's. The branch has to be resolved at compile time: an Endgame<N>
// derives from only one of the two base types, so storing it in the other map would not compile.
// The numeric place of N relative to FirstScalingCode therefore decides which map it enters.
template <EndgameCode N>
void registerEndgame(const std::string& code) {
    for (Color c : {WHITE, BLACK}) {
        Position pos;
        PositionState st{};
        Key key = buildEndgamePosition(pos, st, code, c).materialKey();
        if constexpr (N < FirstScalingCode)
            registry.values[key] = std::make_unique<Endgame<N>>(c);
        else
            registry.scalings[key] = std::make_unique<Endgame<N>>(c);
    }
}

}  // namespace

// Splits the code at its second K, or at a 'v' before it, and puts each side's pieces on one rank.
// "KRPKR" with White strong gives "8/kr6/8/8/8/8/KRP5/8"; with Black strong it gives
// "8/KR6/8/8/8/8/krp5/8". Using the second and seventh ranks keeps pawns off the first and last.
// The placement need not be sensible, as only its material counts.
Position& buildEndgamePosition(Position& pos, PositionState& st, const std::string& code, Color c) {
    size_t second = code.find('K', 1);
    size_t strongEnd = std::min(second, code.find('v'));
    std::string parts[2] = {code.substr(second), code.substr(0, strongEnd)};
    // parts[0] is the weak side and parts[1] the strong one, so indexing by c lowers the case of
    // whichever side is to be Black: the weak side when c is WHITE, the strong side when c is
    // BLACK.
    for (char& ch : parts[c]) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // The digit after the pieces fills the rest of the rank, 8 - 3 = 5 for "KRP", so a side must
    // have fewer than eight pieces.
    std::string fen = "8/" + parts[0] + char('0' + 8 - parts[0].size()) + "/8/8/8/8/" + parts[1] +
                      char('0' + 8 - parts[1].size()) + "/8 w - - 0 10";
    return pos.setFromFen(fen, false, &st, nullptr);
}

// The registry keeps ownership of the result. Using find rather than operator[] matters, since the
// latter would insert an empty entry for each unknown key.
const EndgameBase<Value>* findValueEndgame(Key materialKey) {
    auto it = registry.values.find(materialKey);
    return it == registry.values.end() ? nullptr : it->second.get();
}

const EndgameBase<ScaleFactor>* findScalingEndgame(Key materialKey) {
    auto it = registry.scalings.find(materialKey);
    return it == registry.scalings.end() ? nullptr : it->second.get();
}

const EndgameBase<Value>* kingAndMaterialVsKing(Color strong) { return &kxkObjects[strong]; }
const EndgameBase<ScaleFactor>* kingBishopPawnsVsKing(Color strong) { return &kbpskObjects[strong]; }
const EndgameBase<ScaleFactor>* kingQueenVsKingRookPawns(Color strong) { return &kqkrpsObjects[strong]; }
const EndgameBase<ScaleFactor>* kingPawnsVsKing(Color strong) { return &kpskObjects[strong]; }
const EndgameBase<ScaleFactor>* kingPawnVsKingPawn(Color strong) { return &kpkpObjects[strong]; }

// Clearing first makes a repeated call rebuild the maps from scratch. The keys come from real
// positions, so the hash tables must be ready by then. A new exact configuration needs an enum
// code on the right side of FirstScalingCode, a specialisation of operator() and a line here.
void initEndgames() {
    registry.values.clear();
    registry.scalings.clear();
    registerEndgame<KingPawnVsKing>("KPK");
    registerEndgame<KingTwoKnightsVsKing>("KNNK");
    registerEndgame<KingBishopKnightVsKing>("KBNK");
    registerEndgame<KingRookVsKingPawn>("KRKP");
    registerEndgame<KingRookVsKingBishop>("KRKB");
    registerEndgame<KingRookVsKingKnight>("KRKN");
    registerEndgame<KingQueenVsKingPawn>("KQKP");
    registerEndgame<KingQueenVsKingRook>("KQKR");
    registerEndgame<KingTwoKnightsVsKingPawn>("KNNKP");

    registerEndgame<KingRookPawnVsKingRook>("KRPKR");
    registerEndgame<KingRookPawnVsKingBishop>("KRPKB");
    registerEndgame<KingBishopPawnVsKingBishop>("KBPKB");
    registerEndgame<KingBishopPawnVsKingKnight>("KBPKN");
    registerEndgame<KingBishopTwoPawnsVsKingBishop>("KBPPKB");
    registerEndgame<KingRookTwoPawnsVsKingRookPawn>("KRPPKRP");
}

// ---- Value endgames: computed for the strong side, returned for the side to move.

template <>
Value Endgame<KingTwoKnightsVsKing>::operator()(const Position&) const {
    return DRAW_VALUE;
}

// The winning side gains from a cornered king and loses 10 for each rank the weak pawn has
// advanced. A king on a1 with the pawn on its own fourth rank gives PAWN_VALUE_EG + 180 - 30.
template <>
Value Endgame<KingTwoKnightsVsKingPawn>::operator()(const Position& pos) const {
    Square weakPawn = lsb(pos.pieces(weakColor, PAWN));
    Value v = PAWN_VALUE_EG + 2 * edgeBonus(pos.kingSquare(weakColor)) - 10 * relativeRankOf(weakColor, weakPawn);
    return forSideToMove(pos, strongColor, v);
}

// The cheap tests for side and check come first, so legal moves are generated only when stalemate
// is possible.
template <>
Value Endgame<KingAndMaterialVsKing>::operator()(const Position& pos) const {
    // A stalemated lone king is a draw. A mated one is not: it keeps the winning value below.
    if (pos.side() == weakColor && !pos.checkers() && MoveList<Legal>(pos).size() == 0) return DRAW_VALUE;

    Square strongKing = pos.kingSquare(strongColor), weakKing = pos.kingSquare(weakColor);
    Value v = pos.nonPawnMaterial(strongColor) + pos.count(strongColor, PAWN) * PAWN_VALUE_EG + edgeBonus(weakKing) +
              nearBonus(strongKing, weakKing);

    // Bishops count as mating material only as a pair on both square colours or with a knight; two
    // bishops on one colour, or knights alone, leave the plain material score. The cap keeps the
    // sum below the tablebase range however much material there is.
    Bitboard bishops = pos.pieces(strongColor, BISHOP);
    bool forcedMate = pos.pieces(strongColor, QUEEN, ROOK) || (bishops && pos.pieces(strongColor, KNIGHT)) ||
                      ((bishops & DARK_SQUARES_BB) && (bishops & ~DARK_SQUARES_BB));
    if (forcedMate) v = std::min(v + KNOWN_WIN_VALUE, TB_WIN_THRESHOLD - 1);
    return forSideToMove(pos, strongColor, v);
}

template <>
Value Endgame<KingBishopKnightVsKing>::operator()(const Position& pos) const {
    Square strongKing = pos.kingSquare(strongColor), weakKing = pos.kingSquare(weakColor);
    // Mate is only forced in a corner of the bishop's colour; mirror so that
    // those corners are a1 and h8.
    Square w = weakKing;
    // cornerBonus is 7 on a1 and h8 and 0 along the diagonal from a8 to h1. A light-squared bishop
    // mates on a8 or h8's opposite h1, so mirroring the files turns a8 into h8 and h1 into a1. The
    // factor 420 makes this term, up to 2940, far outweigh the 100 at most for close kings.
    if (pos.pieces(strongColor, BISHOP) & ~DARK_SQUARES_BB) w ^= 7;
    Value v = KNOWN_WIN_VALUE + 3520 + nearBonus(strongKing, weakKing) + 420 * cornerBonus(w);
    return forSideToMove(pos, strongColor, v);
}

// The bitbase is asked with the pawn's side as White and the pawn on files a to d, so the side to
// move is translated into those terms as well. A won position gains one point per rank of the
// pawn, which rewards pushing it.
template <>
Value Endgame<KingPawnVsKing>::operator()(const Position& pos) const {
    Normaliser n(pos, strongColor);
    Square wk = n(pos.kingSquare(strongColor)), bk = n(pos.kingSquare(weakColor));
    Square pawn = n(lsb(pos.pieces(strongColor, PAWN)));
    Color us = pos.side() == strongColor ? WHITE : BLACK;
    if (!probeKpk(wk, pawn, bk, us)) return DRAW_VALUE;
    Value v = KNOWN_WIN_VALUE + PAWN_VALUE_EG + rankOf(pawn);
    return forSideToMove(pos, strongColor, v);
}

// Compares how fast each king reaches the pawn. The cases go from clear wins to drawish ones and
// the first match decides, so their order matters. The weakToMove and strongToMove terms demand
// one more square of distance when the king concerned is about to move.
template <>
Value Endgame<KingRookVsKingPawn>::operator()(const Position& pos) const {
    Square strongKing = pos.kingSquare(strongColor), weakKing = pos.kingSquare(weakColor);
    Square rook = lsb(pos.pieces(strongColor, ROOK));
    Square pawn = lsb(pos.pieces(weakColor, PAWN));
    Square queening = makeSquare(fileOf(pawn), relativeRank(weakColor, RANK_8));
    Square front = pawn + pawnPush(weakColor);
    int weakToMove = pos.side() == weakColor, strongToMove = pos.side() == strongColor;

    Value v;
    if (forwardFileBB(strongColor, strongKing) & bitOf(pawn))
        v = ROOK_VALUE_EG - distance(strongKing, pawn);  // the king stops the pawn
    else if (distance(weakKing, pawn) >= 3 + weakToMove && distance(weakKing, rook) >= 3)
        v = ROOK_VALUE_EG - distance(strongKing, pawn);  // the rook wins the unsupported pawn
    else if (relativeRankOf(strongColor, weakKing) <= RANK_3 && distance(weakKing, pawn) == 1 &&
             relativeRankOf(strongColor, strongKing) >= RANK_4 && distance(strongKing, pawn) > 2 + strongToMove)
        v = 80 - 8 * distance(strongKing, pawn);  // pawn far advanced and escorted: drawish
    else
        v = 200 - 8 * (distance(strongKing, front) - distance(weakKing, front) - distance(pawn, queening));
    return forSideToMove(pos, strongColor, v);
}

template <>
Value Endgame<KingRookVsKingBishop>::operator()(const Position& pos) const {
    return forSideToMove(pos, strongColor, edgeBonus(pos.kingSquare(weakColor)));
}

// A knight far from its king is easier to trap, so separation adds up to 120 on top of the edge
// bonus.
template <>
Value Endgame<KingRookVsKingKnight>::operator()(const Position& pos) const {
    Square weakKing = pos.kingSquare(weakColor);
    Square knight = lsb(pos.pieces(weakColor, KNIGHT));
    return forSideToMove(pos, strongColor, edgeBonus(weakKing) + farBonus(weakKing, knight));
}

// In the drawish case only the closeness of the kings is left, which still draws the strong king
// nearer.
template <>
Value Endgame<KingQueenVsKingPawn>::operator()(const Position& pos) const {
    Square strongKing = pos.kingSquare(strongColor), weakKing = pos.kingSquare(weakColor);
    Square pawn = lsb(pos.pieces(weakColor, PAWN));
    Value v = nearBonus(strongKing, weakKing);
    // A rook or bishop pawn on the seventh next to its king can hold a draw.
    bool drawishPawn = relativeRankOf(weakColor, pawn) == RANK_7 && distance(weakKing, pawn) == 1 &&
                       ((FILE_A_BB | FILE_C_BB | FILE_F_BB | FILE_H_BB) & bitOf(pawn));
    if (!drawishPawn) v += QUEEN_VALUE_EG - PAWN_VALUE_EG;
    return forSideToMove(pos, strongColor, v);
}

template <>
Value Endgame<KingQueenVsKingRook>::operator()(const Position& pos) const {
    Square strongKing = pos.kingSquare(strongColor), weakKing = pos.kingSquare(weakColor);
    Value v = QUEEN_VALUE_EG - ROOK_VALUE_EG + edgeBonus(weakKing) + nearBonus(strongKing, weakKing);
    return forSideToMove(pos, strongColor, v);
}

// ---- Scaling endgames: SCALE_NONE leaves the default factor in force.

template <>
ScaleFactor Endgame<KingBishopPawnsVsKing>::operator()(const Position& pos) const {
    // The strong side must have at least one pawn as well as a bishop: an empty pawn set would
    // pass the file tests below and then reach lsb.
    Bitboard strongPawns = pos.pieces(strongColor, PAWN);
    Bitboard allPawns = pos.pieces(PAWN);
    Square bishop = lsb(pos.pieces(strongColor, BISHOP));
    Square weakKing = pos.kingSquare(weakColor);

    // Rook pawns with the wrong bishop: the king in the corner cannot be driven out.
    if (!(strongPawns & ~FILE_A_BB) || !(strongPawns & ~FILE_H_BB)) {
        Square queening = relativeSquare(strongColor, makeSquare(fileOf(lsb(strongPawns)), RANK_8));
        if (oppositeColours(queening, bishop) && distance(queening, weakKing) <= 1) return SCALE_DRAW;
    }

    // Knight-file pawns blocked on the seventh: a fortress when the king holds the corner.
    if ((!(allPawns & ~FILE_B_BB) || !(allPawns & ~FILE_G_BB)) && pos.nonPawnMaterial(weakColor) == 0 &&
        pos.count(weakColor, PAWN) >= 1) {
        // Seen from the strong side, the frontmost weak pawn is the one that has moved least, for
        // example b7 against White. It must be blocked by a strong pawn on b6, and the bishop must
        // be unable to attack it unless that is the only strong pawn.
        Square w = frontmostSquare(strongColor, pos.pieces(weakColor, PAWN));
        Square strongKing = pos.kingSquare(strongColor);
        if (relativeRankOf(strongColor, w) == RANK_7 && (strongPawns & bitOf(w + pawnPush(weakColor))) &&
            (oppositeColours(bishop, w) || !moreThanOne(strongPawns))) {
            // The defending king has to be within two squares of the pawn and no farther from it
            // than the attacking king.
            int ks = distance(w, strongKing), kw = distance(w, weakKing);
            if (relativeRankOf(strongColor, weakKing) >= RANK_7 && kw <= 2 && kw <= ks) return SCALE_DRAW;
        }
    }
    return SCALE_NONE;
}

// Ranks are counted from the defender's side. pawnAttacks of the strong colour, taken from the
// rook's square, yields the squares from which a weak pawn guards the rook: for a White rook on
// e3, d2 and f2. Intersecting with the king's neighbours requires that same pawn to be covered by
// the king.
template <>
ScaleFactor Endgame<KingQueenVsKingRookPawns>::operator()(const Position& pos) const {
    Square weakKing = pos.kingSquare(weakColor), strongKing = pos.kingSquare(strongColor);
    Square rook = lsb(pos.pieces(weakColor, ROOK));
    // The rook guarded by a pawn next to the sheltered king: a known fortress.
    if (relativeRankOf(weakColor, weakKing) <= RANK_2 && relativeRankOf(weakColor, strongKing) >= RANK_4 &&
        relativeRankOf(weakColor, rook) == RANK_3 &&
        (pos.pieces(weakColor, PAWN) & emptyBoardAttacks[KING][weakKing] & pawnAttacks[strongColor][rook]))
        return SCALE_DRAW;
    return SCALE_NONE;
}

// After normalising, the pawn moves north on files a to d, so squares can be compared directly:
// strongKing <= SQ_H5 means the fifth rank or lower. Tests run in order and the first match
// returns, with the draws ahead of the winning cases.
template <>
ScaleFactor Endgame<KingRookPawnVsKingRook>::operator()(const Position& pos) const {
    Normaliser n(pos, strongColor);
    Square strongKing = n(pos.kingSquare(strongColor)), weakKing = n(pos.kingSquare(weakColor));
    Square strongRook = n(lsb(pos.pieces(strongColor, ROOK))), weakRook = n(lsb(pos.pieces(weakColor, ROOK)));
    Square pawn = n(lsb(pos.pieces(strongColor, PAWN)));
    File f = fileOf(pawn);
    Rank r = rankOf(pawn);
    Square queening = makeSquare(f, RANK_8);
    Square front = pawn + NORTH;
    // One when the strong side is to move; it credits that side with a tempo in the distance
    // comparisons below.
    int t = pos.side() == strongColor;

    // Defender in front of the pawn with the rook checking from the side or behind.
    if (r <= RANK_5 && distance(weakKing, queening) <= 1 && strongKing <= SQ_H5 &&
        (rankOf(weakRook) == RANK_6 || (r <= RANK_3 && rankOf(strongRook) != RANK_6)))
        return SCALE_DRAW;
    // With the pawn on the sixth, the weak rook must already be on the first rank, or be to move
    // and at least three files away to have room for side checks.
    if (r == RANK_6 && distance(weakKing, queening) <= 1 && rankOf(strongKing) + t <= RANK_6 &&
        (rankOf(weakRook) == RANK_1 || (!t && fileDistance(weakRook, pawn) >= 3)))
        return SCALE_DRAW;
    if (r >= RANK_6 && weakKing == queening && rankOf(weakRook) == RANK_1 && (!t || distance(strongKing, pawn) >= 2))
        return SCALE_DRAW;
    // Rook in front of the a-pawn with the defending king on g7/h7.
    if (pawn == SQ_A7 && strongRook == SQ_A8 && (weakKing == SQ_H7 || weakKing == SQ_G7) &&
        fileOf(weakRook) == FILE_A &&
        (rankOf(weakRook) <= RANK_3 || fileOf(strongKing) >= FILE_D || rankOf(strongKing) <= RANK_5))
        return SCALE_DRAW;
    // Defending king blocks the pawn and the attacking king is too far away.
    if (r <= RANK_5 && weakKing == front && distance(strongKing, pawn) - t >= 2 &&
        distance(strongKing, weakRook) - t >= 2)
        return SCALE_DRAW;
    // Pawn on the seventh supported from behind, the attacking king close: winning.
    if (r == RANK_7 && f != FILE_A && fileOf(strongRook) == f && strongRook != queening &&
        distance(strongKing, queening) < distance(weakKing, queening) - 2 + t &&
        distance(strongKing, queening) < distance(weakKing, strongRook) + t)
        return ScaleFactor(128 - 2 * distance(strongKing, queening));
    // On one file a smaller square means a lower rank, so the rook stands behind the pawn. The
    // strong king must beat the weak one to both the queening square and the square ahead of the
    // pawn. A pawn on d5 with the king two squares from d8 gives 128 - 24 - 4 = 100, which is
    // above SCALE_NORMAL and so raises the score.
    if (f != FILE_A && fileOf(strongRook) == f && strongRook < pawn &&
        distance(strongKing, queening) < distance(weakKing, queening) - 2 + t &&
        distance(strongKing, front) < distance(weakKing, front) - 2 + t &&
        (distance(weakKing, strongRook) + t >= 3 ||
         (distance(strongKing, queening) < distance(weakKing, strongRook) + t &&
          distance(strongKing, front) < distance(weakKing, pawn) + t)))
        return ScaleFactor(128 - 8 * distance(pawn, queening) - 2 * distance(strongKing, queening));
    // Defending king ahead of a pawn that is still far back.
    if (r <= RANK_4 && weakKing > pawn) {
        // A king on the pawn's file leaves 10 of 64. On a neighbouring file the factor falls as
        // the kings move apart, from 18 at distance 3 to 10 at distance 7.
        if (fileOf(weakKing) == f) return ScaleFactor(10);
        if (fileDistance(weakKing, pawn) == 1 && distance(strongKing, weakKing) > 2)
            return ScaleFactor(24 - 2 * distance(strongKing, weakKing));
    }
    return SCALE_NONE;
}

template <>
ScaleFactor Endgame<KingRookPawnVsKingBishop>::operator()(const Position& pos) const {
    if (!(pos.pieces(PAWN) & (FILE_A_BB | FILE_H_BB))) return SCALE_NONE;

    Square weakKing = pos.kingSquare(weakColor), strongKing = pos.kingSquare(strongColor);
    Square bishop = lsb(pos.pieces(weakColor, BISHOP));
    Square pawn = lsb(pos.pieces(strongColor, PAWN));
    Rank r = relativeRankOf(strongColor, pawn);
    Direction push = pawnPush(strongColor);

    // Rook pawn on the fifth with the bishop controlling its path.
    if (r == RANK_5 && !oppositeColours(bishop, pawn)) {
        // From the fifth rank three pushes reach the queening square, a5 to a8. A king within two
        // squares of it earns the lower factor, except when it stands on a8 with the attacking
        // king on a6.
        int d = distance(pawn + 3 * push, weakKing);
        if (d <= 2 && !(d == 0 && weakKing == strongKing + 2 * push)) return ScaleFactor(24);
        return ScaleFactor(48);
    }
    // On the sixth, the bishop on the long diagonal and the king near the corner.
    if (r == RANK_6 && distance(pawn + 2 * push, weakKing) <= 1 &&
        (emptyBoardAttacks[BISHOP][bishop] & bitOf(pawn + push)) && fileDistance(bishop, pawn) >= 2)
        return ScaleFactor(8);
    return SCALE_NONE;
}

// Each strong pawn must have a weak pawn in its path or on a neighbouring file ahead. The weak
// king must then be ahead of both pawns and within one file of each. Ranks count from zero, so
// with the leading pawn on the fourth r is 3 and the factor 21.
template <>
ScaleFactor Endgame<KingRookTwoPawnsVsKingRookPawn>::operator()(const Position& pos) const {
    Bitboard strongPawns = pos.pieces(strongColor, PAWN), weakPawns = pos.pieces(weakColor, PAWN);
    Square p1 = lsb(strongPawns), p2 = msb(strongPawns);
    // A passed pawn keeps the winning chances.
    if (!(weakPawns & passedPawnSpanBB(strongColor, p1)) || !(weakPawns & passedPawnSpanBB(strongColor, p2)))
        return SCALE_NONE;

    Square weakKing = pos.kingSquare(weakColor);
    int r = std::max(relativeRankOf(strongColor, p1), relativeRankOf(strongColor, p2));
    if (fileDistance(weakKing, p1) <= 1 && fileDistance(weakKing, p2) <= 1 && relativeRankOf(strongColor, weakKing) > r)
        return ScaleFactor(7 * r);
    return SCALE_NONE;
}

// The span is taken from the weak king in its own forward direction and covers its file and both
// neighbours. It cannot reach the a- and h-files at once, so a match also means that all the pawns
// share one file.
template <>
ScaleFactor Endgame<KingPawnsVsKing>::operator()(const Position& pos) const {
    Bitboard strongPawns = pos.pieces(strongColor, PAWN);
    Square weakKing = pos.kingSquare(weakColor);
    // Rook pawns with the lone king in front of them cannot be promoted.
    if (!(strongPawns & ~(FILE_A_BB | FILE_H_BB)) && !(strongPawns & ~passedPawnSpanBB(weakColor, weakKing)))
        return SCALE_DRAW;
    return SCALE_NONE;
}

// A king in the pawn's path holds if the bishop cannot attack its square, or if it is no farther
// back than the sixth rank. Failing that, bishops on opposite colours are enough for a draw.
template <>
ScaleFactor Endgame<KingBishopPawnVsKingBishop>::operator()(const Position& pos) const {
    Square pawn = lsb(pos.pieces(strongColor, PAWN));
    Square strongBishop = lsb(pos.pieces(strongColor, BISHOP)), weakBishop = lsb(pos.pieces(weakColor, BISHOP));
    Square weakKing = pos.kingSquare(weakColor);

    if ((forwardFileBB(strongColor, pawn) & bitOf(weakKing)) &&
        (oppositeColours(weakKing, strongBishop) || relativeRankOf(strongColor, weakKing) <= RANK_6))
        return SCALE_DRAW;
    if (oppositeColours(strongBishop, weakBishop)) return SCALE_DRAW;
    return SCALE_NONE;
}

template <>
ScaleFactor Endgame<KingBishopTwoPawnsVsKingBishop>::operator()(const Position& pos) const {
    Square strongBishop = lsb(pos.pieces(strongColor, BISHOP)), weakBishop = lsb(pos.pieces(weakColor, BISHOP));
    if (!oppositeColours(strongBishop, weakBishop)) return SCALE_NONE;

    Square weakKing = pos.kingSquare(weakColor);
    Bitboard strongPawns = pos.pieces(strongColor, PAWN);
    Square p1 = lsb(strongPawns), p2 = msb(strongPawns);
    Square b1, b2;
    // b1 is the square ahead of the more advanced pawn and b2 lies beside that pawn on the other
    // one's file. White pawns on d4 and e5 give b1 = e6 and b2 = d5.
    if (relativeRankOf(strongColor, p1) > relativeRankOf(strongColor, p2)) {
        b1 = p1 + pawnPush(strongColor);
        b2 = makeSquare(fileOf(p2), rankOf(p1));
    } else {
        b1 = p2 + pawnPush(strongColor);
        b2 = makeSquare(fileOf(p1), rankOf(p2));
    }
    bool kingOffColour = oppositeColours(weakKing, strongBishop);

    switch (fileDistance(p1, p2)) {
    case 0:
        // Doubled pawns: the king anywhere in front of them on the right colour.
        if (fileOf(weakKing) == fileOf(b1) &&
            relativeRankOf(strongColor, weakKing) >= relativeRankOf(strongColor, b1) && kingOffColour)
            return SCALE_DRAW;
        return SCALE_NONE;
    case 1:
        // The king holds one blocking square and the bishop must occupy or attack the other.
        // Bishop attacks are symmetric, so looking outward from b2 finds a bishop that hits it.
        // With the pawns two or more ranks apart, the king on b1 needs no such help.
        if (weakKing == b1 && kingOffColour &&
            (weakBishop == b2 || (attacksOf<BISHOP>(b2, pos.pieces()) & pos.pieces(weakColor, BISHOP)) ||
             rankDistance(p1, p2) >= 2))
            return SCALE_DRAW;
        if (weakKing == b2 && kingOffColour &&
            (weakBishop == b1 || (attacksOf<BISHOP>(b1, pos.pieces()) & pos.pieces(weakColor, BISHOP))))
            return SCALE_DRAW;
        return SCALE_NONE;
    default: return SCALE_NONE;
    }
}

// Uses the same king blockade as the bishop ending, but without the draw by opposite bishops, as
// the defender has a knight.
template <>
ScaleFactor Endgame<KingBishopPawnVsKingKnight>::operator()(const Position& pos) const {
    Square pawn = lsb(pos.pieces(strongColor, PAWN));
    Square strongBishop = lsb(pos.pieces(strongColor, BISHOP));
    Square weakKing = pos.kingSquare(weakColor);
    if ((forwardFileBB(strongColor, pawn) & bitOf(weakKing)) &&
        (oppositeColours(weakKing, strongBishop) || relativeRankOf(strongColor, weakKing) <= RANK_6))
        return SCALE_DRAW;
    return SCALE_NONE;
}

// Probes as if the weak pawn were absent. If the strong side cannot win even then, the position is
// scaled to a draw; a win in the bitbase proves nothing with the extra pawn on the board, so the
// default factor stays. The file test needs only FILE_A because normalising has folded the h-file
// onto it.
template <>
ScaleFactor Endgame<KingPawnVsKingPawn>::operator()(const Position& pos) const {
    Normaliser n(pos, strongColor);
    Square wk = n(pos.kingSquare(strongColor)), bk = n(pos.kingSquare(weakColor));
    Square pawn = n(lsb(pos.pieces(strongColor, PAWN)));
    // An advanced pawn off the rook file leaves too much play to judge by the bitbase.
    if (rankOf(pawn) >= RANK_5 && fileOf(pawn) != FILE_A) return SCALE_NONE;
    Color us = pos.side() == strongColor ? WHITE : BLACK;
    return probeKpk(wk, pawn, bk, us) ? SCALE_NONE : SCALE_DRAW;
}

}  // namespace Brenvik::Eval
