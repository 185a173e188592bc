/*
 * Turns a position into a list of moves with whole-bitboard steps: a target mask is chosen for the
 * kind of move, piece attacks are cut down by it, and the remaining bits become moves. The helpers
 * write through a list pointer and hand it back advanced, so the caller's array must have room for
 * the full result. Pins on the moving side are left to Position::isLegal, which only the Legal
 * kind calls; the other kinds give pseudo-legal moves. Captures and Quiets together give the same
 * moves as NonEvasions, without overlap.
 */
#include "board/movegen.h"

#include <type_traits>

#include "board/position.h"

namespace Brenvik {

namespace {

// Peels targets off from the lowest square up. An empty set writes nothing and returns the pointer
// unchanged.
ScoredMove* addMoves(ScoredMove* list, Square from, Bitboard targets) {
    while (targets) (list++)->move = makeMove(from, popLsb(targets));
    return list;
}

// Promotions onto one square: the queen first, then the under-promotions in
// an order that puts a checking knight early.
template <GenKind K>
ScoredMove* addPromotions(ScoredMove* list, Square from, Square to, Square theirKing) {
    // A knight jumps over pieces, so the empty-board table settles this check without looking at
    // occupancy.
    bool knightChecks = (emptyBoardAttacks[KNIGHT][to] & squareBit[theirKing]) != 0;
    auto add = [&](PieceType pt) { (list++)->move = makeMove(from, to, Promotion, pt); };

    if constexpr (K == NonEvasions || K == Evasions) {
        add(QUEEN);
        if (knightChecks) {
            add(KNIGHT);
            add(ROOK);
            add(BISHOP);
        } else {
            add(ROOK);
            add(BISHOP);
            add(KNIGHT);
        }
    } else if constexpr (K == Captures) {
        // Captures and Quiets share the four promotions between them. With a checking knight the
        // split is queen and knight here, rook and bishop under Quiets; without one it is the
        // queen here and the other three there.
        add(QUEEN);
        if (knightChecks) add(KNIGHT);
    } else if constexpr (K == Quiets) {
        add(ROOK);
        add(BISHOP);
        if (!knightChecks) add(KNIGHT);
    }
    return list;
}

// Moves all pawns at once by shifting their bitboard, then finds each origin by subtracting the
// same step from the landing square. The target mask is read only for Evasions; other kinds work
// from the enemy and empty sets.
template <Color Us, GenKind K>
ScoredMove* pawnMoves(const Position& pos, ScoredMove* list, Bitboard target) {
    constexpr Color Them = ~Us;
    constexpr Direction Up = Us == WHITE ? NORTH : SOUTH;
    constexpr Direction UpRight = Us == WHITE ? NORTH_EAST : SOUTH_WEST;
    constexpr Direction UpLeft = Us == WHITE ? NORTH_WEST : SOUTH_EAST;
    constexpr Bitboard Rank7 = Us == WHITE ? RANK_7_BB : RANK_2_BB;
    constexpr Bitboard Rank3 = Us == WHITE ? RANK_3_BB : RANK_6_BB;

    const Square theirKing = pos.kingSquare(Them);
    const Bitboard emptySquares = ~pos.pieces();
    // In check, the only enemy piece inside target is the checker, so this leaves just the
    // captures that remove it.
    const Bitboard enemies = K == Evasions ? pos.pieces(Them) & target : pos.pieces(Them);
    const Bitboard pawnsOn7 = pos.pieces(Us, PAWN) & Rank7;
    const Bitboard pawnsNotOn7 = pos.pieces(Us, PAWN) & ~Rank7;

    if constexpr (K != Captures) {
        Bitboard single = shiftBB<Up>(pawnsNotOn7) & emptySquares;
        // Only a pawn from its second rank can reach the third by a single push, so e2-e3 extends
        // to e4 while e3-e4 goes no further.
        Bitboard twice = shiftBB<Up>(single & Rank3) & emptySquares;
        // The target is applied only after the double push is derived. If a check can be blocked
        // on e4 but not on e3, masking earlier would lose e2-e4.
        if constexpr (K == Evasions) {
            single &= target;
            twice &= target;
        }
        while (single) {
            Square to = popLsb(single);
            (list++)->move = makeMove(to - Up, to);
        }
        while (twice) {
            Square to = popLsb(twice);
            (list++)->move = makeMove(to - Up - Up, to);
        }
    }

    // Runs for every kind, since the promoted piece and not the capture decides the kind: a rook
    // promotion that captures is listed under Quiets, a queen promotion by a plain push under
    // Captures.
    if (pawnsOn7) {
        Bitboard right = shiftBB<UpRight>(pawnsOn7) & enemies;
        Bitboard left = shiftBB<UpLeft>(pawnsOn7) & enemies;
        Bitboard push = shiftBB<Up>(pawnsOn7) & emptySquares;
        if constexpr (K == Evasions) push &= target;
        while (right) {
            Square to = popLsb(right);
            list = addPromotions<K>(list, to - UpRight, to, theirKing);
        }
        while (left) {
            Square to = popLsb(left);
            list = addPromotions<K>(list, to - UpLeft, to, theirKing);
        }
        while (push) {
            Square to = popLsb(push);
            list = addPromotions<K>(list, to - Up, to, theirKing);
        }
    }

    if constexpr (K != Quiets) {
        Bitboard right = shiftBB<UpRight>(pawnsNotOn7) & enemies;
        Bitboard left = shiftBB<UpLeft>(pawnsNotOn7) & enemies;
        while (right) {
            Square to = popLsb(right);
            (list++)->move = makeMove(to - UpRight, to);
        }
        while (left) {
            Square to = popLsb(left);
            (list++)->move = makeMove(to - UpLeft, to);
        }

        // The landing square is empty here, so the shifts against enemies above cannot find this
        // capture.
        Square ep = pos.enPassantSquare();
        if (ep != SQUARE_NONE) {
            // Capturing en passant cannot answer a check that the double push
            // uncovered from behind the pawn's origin square.
            if (K == Evasions && (target & squareBit[ep + Up])) return list;
            // The squares an enemy pawn on ep would attack are the ones from which our pawns
            // attack ep.
            Bitboard takers = pawnsNotOn7 & pawnAttacks[Them][ep];
            while (takers) (list++)->move = makeMove(popLsb(takers), ep, EnPassant);
        }
    }
    return list;
}

// A slider's attack set includes the first piece it meets, whichever side owns it; target decides
// whether that square stays.
template <PieceType Pt>
ScoredMove* pieceMoves(const Position& pos, ScoredMove* list, Color us, Bitboard target) {
    for (Bitboard b = pos.pieces(us, Pt); b;) {
        Square from = popLsb(b);
        list = addMoves(list, from, attacksOf<Pt>(from, pos.pieces()) & target);
    }
    return list;
}

// Lists non-capturing moves that give check, either by opening a line or by attacking the king
// from the new square. Promotions and castling are not listed.
template <Color Us>
ScoredMove* quietChecks(const Position& pos, ScoredMove* list) {
    constexpr Color Them = ~Us;
    constexpr Direction Up = Us == WHITE ? NORTH : SOUTH;
    constexpr Bitboard Rank7 = Us == WHITE ? RANK_7_BB : RANK_2_BB;
    constexpr Bitboard Rank3 = Us == WHITE ? RANK_3_BB : RANK_6_BB;

    const Square theirKing = pos.kingSquare(Them);
    const Bitboard emptySquares = ~pos.pieces();
    const Bitboard discoverers = pos.blockersForKing(Them) & pos.pieces(Us);

    // Pieces whose moving off the line uncovers a check; a piece that would
    // also check directly is written here only.
    for (Bitboard b = discoverers & ~pos.pieces(PAWN); b;) {
        Square from = popLsb(b);
        PieceType pt = typeOf(pos.pieceOn(from));
        Bitboard targets = attacksOf(pt, from, pos.pieces()) & emptySquares;
        // The king has to step off the line to open it: with their king on e8 and ours on e4, e5
        // is dropped and d4 stays. Other pieces leave the line with any move, as a slider able to
        // move along it would already be giving check.
        if (pt == KING) targets &= ~emptyBoardAttacks[QUEEN][theirKing];
        list = addMoves(list, from, targets);
    }

    const Bitboard pawns = pos.pieces(Us, PAWN) & ~Rank7;
    const Bitboard pawnChecks = pos.checkSquares(PAWN);
    // A push along the king's own file keeps the line closed; from a rank or diagonal it opens it.
    const Bitboard uncovering = pawns & discoverers & ~fileOfBB(theirKing);
    Bitboard single = shiftBB<Up>(pawns) & emptySquares;
    Bitboard twice = shiftBB<Up>(single & Rank3) & emptySquares;
    Bitboard singleUncovering = shiftBB<Up>(uncovering) & emptySquares;
    // Merging the two sets before writing keeps a push that checks both ways from being listed
    // twice.
    single = (single & pawnChecks) | singleUncovering;
    twice = (twice & pawnChecks) | (shiftBB<Up>(singleUncovering & Rank3) & emptySquares);
    while (single) {
        Square to = popLsb(single);
        (list++)->move = makeMove(to - Up, to);
    }
    while (twice) {
        Square to = popLsb(twice);
        (list++)->move = makeMove(to - Up - Up, to);
    }

    // Discoverers are skipped because all their quiet moves are already written. The tag carries
    // the piece type so that it can serve as a template argument.
    auto direct = [&](auto typeTag) {
        constexpr PieceType Pt = decltype(typeTag)::value;
        for (Bitboard b = pos.pieces(Us, Pt) & ~discoverers; b;) {
            Square from = popLsb(b);
            list = addMoves(list, from, attacksOf<Pt>(from, pos.pieces()) & emptySquares & pos.checkSquares(Pt));
        }
    };
    direct(std::integral_constant<PieceType, KNIGHT>{});
    direct(std::integral_constant<PieceType, BISHOP>{});
    direct(std::integral_constant<PieceType, ROOK>{});
    direct(std::integral_constant<PieceType, QUEEN>{});
    return list;
}

template <Color Us, GenKind K>
ScoredMove* generateFor(const Position& pos, ScoredMove* list) {
    static_assert(K == Captures || K == Quiets || K == Evasions || K == NonEvasions);
    const Square king = pos.kingSquare(Us);
    Bitboard target;

    if constexpr (K == Evasions) {
        list = addMoves(list, king, emptyBoardAttacks[KING][king] & ~pos.pieces(Us));
        // No block or capture answers two checkers, so the king moves already written are the
        // whole list.
        if (moreThanOne(pos.checkers())) return list;
        // The path holds the squares between and the checker's own square: for a king on e1 and a
        // rook on e5 it is e2 to e5, so landing there blocks or captures.
        target = pathTo[king][lsb(pos.checkers())];
    } else if constexpr (K == Captures) {
        target = pos.pieces(~Us);
    } else if constexpr (K == Quiets) {
        target = ~pos.pieces();
    } else {
        target = ~pos.pieces(Us);
    }

    list = pawnMoves<Us, K>(pos, list, target);
    list = pieceMoves<KNIGHT>(pos, list, Us, target);
    list = pieceMoves<BISHOP>(pos, list, Us, target);
    list = pieceMoves<ROOK>(pos, list, Us, target);
    list = pieceMoves<QUEEN>(pos, list, Us, target);

    if constexpr (K != Evasions) {
        list = addMoves(list, king, emptyBoardAttacks[KING][king] & target);
        if constexpr (K == Quiets || K == NonEvasions) {
            constexpr CastlingRight Rights[2] = {Us == WHITE ? WhiteKingSide : BlackKingSide,
                                                 Us == WHITE ? WhiteQueenSide : BlackQueenSide};
            // Castling is encoded as the king moving to its own rook's square, which doMove and
            // undoMove rely on. Attacked squares on the king's way are tested later by isLegal.
            for (CastlingRight cr : Rights)
                if (pos.canCastle(cr) && !pos.castlingImpeded(cr))
                    (list++)->move = makeMove(king, pos.castlingRookSquare(cr), Castling);
        }
    }
    return list;
}

}  // namespace

template <GenKind K>
ScoredMove* generate(const Position& pos, ScoredMove* list) {
    if constexpr (K == QuietChecks) {
        return pos.side() == WHITE ? quietChecks<WHITE>(pos, list) : quietChecks<BLACK>(pos, list);
    } else if constexpr (K == Legal) {
        Color us = pos.side();
        ScoredMove* end = pos.checkers() ? generate<Evasions>(pos, list) : generate<NonEvasions>(pos, list);
        Bitboard pinned = pos.blockersForKing(us) & pos.pieces(us);
        Square king = pos.kingSquare(us);
        ScoredMove* cur = list;
        // A rejected move is replaced by the last one, and cur stays put so that the replacement
        // is tested too. This changes the order of the moves that remain.
        while (cur != end) {
            Square from = moveFrom(cur->move);
            // Other moves cannot expose the king, so they skip the costlier test. Castling is
            // covered because it starts from the king's square.
            if (((pinned & squareBit[from]) || from == king || moveKind(cur->move) == EnPassant) &&
                !pos.isLegal(cur->move))
                *cur = *--end;
            else
                ++cur;
        }
        return end;
    } else {
        return pos.side() == WHITE ? generateFor<WHITE, K>(pos, list) : generateFor<BLACK, K>(pos, list);
    }
}

// The header only declares the template, so each kind used elsewhere has to be instantiated here
// or linking fails.
template ScoredMove* generate<Captures>(const Position&, ScoredMove*);
template ScoredMove* generate<Quiets>(const Position&, ScoredMove*);
template ScoredMove* generate<QuietChecks>(const Position&, ScoredMove*);
template ScoredMove* generate<Evasions>(const Position&, ScoredMove*);
template ScoredMove* generate<NonEvasions>(const Position&, ScoredMove*);
template ScoredMove* generate<Legal>(const Position&, ScoredMove*);

}  // namespace Brenvik
