/*
 * Plays and takes back moves on a board changed in place, while a chain of PositionState records,
 * linked by prev, keeps what a move alone cannot restore. The caller supplies each new record and
 * must keep it alive until the move is undone; moves are undone in reverse order. Keys are updated
 * by XOR as pieces change. The query methods judge a move before it is played, using check data in
 * the current record and sometimes the one before it, and the repetition tests walk the same
 * chain.
 */
#include <cassert>
#include <cstddef>
#include <cstring>

#include "board/movegen.h"
#include "board/position.h"
#include "board/position_owner.h"
#include "board/psqt.h"

namespace Brenvik {

namespace {

// The fields up to here are carried from one ply to the next; the rest is
// recomputed by every move.
constexpr size_t CARRIED_BYTES = offsetof(PositionState, hash);
// A null move keeps everything except the network's records.
constexpr size_t NULL_MOVE_BYTES = offsetof(PositionState, accumulator);

using Keys::pieceSquareKeys;

}  // namespace

// The check is worked out first because givesCheck reads the board as it stands before the move.
void Position::doMove(Move m, PositionState& newState) { doMove(m, newState, givesCheck(m)); }

// Nothing here tests m, so it must be legal, and checks must equal givesCheck(m): when it is
// false, the checkers are set to none without looking at the board.
void Position::doMove(Move m, PositionState& newState, bool checks) {
    // Only the owning thread writes its counter (others only read it), so a
    // plain load and store do where a locked add would cost far more. The
    // changed pieces are recorded while the owner's network is on; a position
    // without an owner always leaves them, since whoever evaluates it may use
    // a network.
    bool network = true;
    if (thread) {
        thread->nodeCount.store(thread->nodeCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        network = thread->network->enabled;
    }

    // The counters come from the old record rather than being read back from
    // the copy just stored, which would wait for the copy's wide stores.
    const int32_t halfmoves = state->halfmoveClock + 1, sinceNull = state->pliesSinceNull + 1;
    std::memcpy(static_cast<void*>(&newState), state, CARRIED_BYTES);
    newState.prev = state;
    state = &newState;
    PositionState* st = state;
    ++gamePly;
    st->halfmoveClock = halfmoves;
    st->pliesSinceNull = sinceNull;
    st->accumulator.status[WHITE] = st->accumulator.status[BLACK] = Eval::NNUE::Stale;
    // Slot 0 describes the moving piece, slot 1 the captured piece or the castling rook. The count
    // starts at one and grows with captures, castling and promotions.
    st->changed.count = 1;
    // Each XOR below takes an old feature out of the key or puts a new one in; the result is
    // stored once the move is complete.
    Key k = st->prev->hash ^ Keys::sideKey;

    Color us = sideToMove, them = ~us;
    Square from = moveFrom(m), to = moveTo(m);
    Piece pc = board[from];
    Piece captured = moveKind(m) == EnPassant ? makePiece(them, PAWN) : board[to];

    if (moveKind(m) == Castling) {
        // The move's destination is the rook's square, so a rook to the right of the king means
        // king side. A king on e1 with a rook on h1 ends as king g1, rook f1.
        bool kingSide = from < to;
        Square rookFrom = to;
        Square rookTo = relativeSquare(us, kingSide ? SQ_F1 : SQ_D1);
        Square kingTo = relativeSquare(us, kingSide ? SQ_G1 : SQ_C1);
        Piece rook = makePiece(us, ROOK);
        if (network) {
            st->changed.piece[0] = pc;
            st->changed.from[0] = from;
            st->changed.to[0] = kingTo;
            st->changed.piece[1] = rook;
            st->changed.from[1] = rookFrom;
            st->changed.to[1] = rookTo;
            st->changed.count = 2;
        }
        // Both pieces come off before either goes back: in Chess960 the
        // destinations may be the other piece's origin.
        removePiece(from);
        removePiece(rookFrom);
        putPiece(pc, kingTo);
        putPiece(rook, rookTo);
        k ^= pieceSquareKeys[rook][rookFrom] ^ pieceSquareKeys[rook][rookTo];
        // The shared key update below needs the king's real landing square. The captured piece is
        // cleared because board[to] held our own rook.
        to = kingTo;
        captured = NO_PIECE;
    }

    if (captured) {
        // En passant removes a pawn that is not on the landing square: for e5 to d6, it stands on
        // d5.
        Square captureSquare = moveKind(m) == EnPassant ? to - pawnPush(us) : to;
        if (typeOf(captured) == PAWN)
            st->pawnHash ^= pieceSquareKeys[captured][captureSquare];
        else
            st->pieceMaterial[them] -= PIECE_VALUE_MG[captured];
        if (network) {
            st->changed.piece[1] = captured;
            st->changed.from[1] = captureSquare;
            st->changed.to[1] = SQUARE_NONE;
            st->changed.count = 2;
        }
        // Must precede movePiece, which needs an empty landing square in an ordinary capture.
        removePiece(captureSquare);
        k ^= pieceSquareKeys[captured][captureSquare];
        // The material key uses a piece's count where a square would go. After one of two rooks is
        // removed the count is 1, so the entry for index 1 is toggled out.
        st->materialHash ^= pieceSquareKeys[captured][pieceCount[captured]];
        st->halfmoveClock = 0;
    }

    k ^= pieceSquareKeys[pc][from] ^ pieceSquareKeys[pc][to];

    // The right to capture en passant lasts for one reply, so it leaves the key whatever was
    // played.
    if (st->enPassant != SQUARE_NONE) {
        k ^= Keys::enPassantKeys[fileOf(st->enPassant)];
        st->enPassant = SQUARE_NONE;
    }

    // Both ends of the move matter: a right goes when its king or rook leaves, and also when the
    // rook is captured at home. The key covers the whole set of rights, so the old set is taken
    // out and the new one put in.
    if (st->castling && (castlingMask[from] | castlingMask[to])) {
        k ^= Keys::castlingKeys[st->castling];
        st->castling &= ~(castlingMask[from] | castlingMask[to]);
        k ^= Keys::castlingKeys[st->castling];
    }

    if (moveKind(m) != Castling) {
        if (network) {
            st->changed.piece[0] = pc;
            st->changed.from[0] = from;
            st->changed.to[0] = to;
        }
        movePiece(from, to);
    }

    if (typeOf(pc) == PAWN) {
        // With a1 as square 0, e2 is 12 and e4 is 28, and 12 ^ 28 is 16. Single pushes and
        // captures give other values.
        if ((from ^ to) == 16) {
            Square passed = from + pawnPush(us);
            // The square is kept only if an enemy pawn attacks it. Otherwise positions with the
            // same possible moves would differ in key, and repetitions would be missed.
            if (pawnAttacks[us][passed] & pieces(them, PAWN)) {
                st->enPassant = passed;
                k ^= Keys::enPassantKeys[fileOf(passed)];
            }
        } else if (moveKind(m) == Promotion) {
            Piece promoted = makePiece(us, promotionType(m));
            removePiece(to);
            putPiece(promoted, to);
            if (network) {
                int n = st->changed.count;
                // The pawn is recorded as leaving the board and the new piece as appearing from
                // nowhere. A promotion that captures therefore fills three slots, with the new
                // piece in slot 2.
                st->changed.to[0] = SQUARE_NONE;
                st->changed.piece[n] = promoted;
                st->changed.from[n] = SQUARE_NONE;
                st->changed.to[n] = to;
                st->changed.count = n + 1;
            }
            k ^= pieceSquareKeys[pc][to] ^ pieceSquareKeys[promoted][to];
            // Cancels the landing-square toggle further down, so the pawn only leaves the pawn
            // key.
            st->pawnHash ^= pieceSquareKeys[pc][to];
            // The new piece is already counted, so its index is count minus one; the pawn is
            // already gone, so its index is the count itself.
            st->materialHash ^= pieceSquareKeys[promoted][pieceCount[promoted] - 1] ^
                                pieceSquareKeys[pc][pieceCount[pc]];
            st->pieceMaterial[us] += PIECE_VALUE_MG[promoted];
        }
        st->pawnHash ^= pieceSquareKeys[pc][from] ^ pieceSquareKeys[pc][to];
        st->halfmoveClock = 0;
    }

    st->captured = captured;
    st->hash = k;
    st->checkers = checks ? attackersTo(kingSquare(them)) & pieces(us) : 0;
    sideToMove = them;
    computeCheckInfo(st);

    // Repetition: only positions with the same side to move and no
    // irreversible move in between can repeat.
    st->repetitionDistance = 0;
    int end = st->halfmoveClock < st->pliesSinceNull ? st->halfmoveClock : st->pliesSinceNull;
    if (end >= 4) {
        // The loop steps back two records before comparing, so the first comparison is with the
        // position four plies ago.
        const PositionState* earlier = st->prev->prev;
        for (int i = 4; i <= end; i += 2) {
            earlier = earlier->prev->prev;
            if (earlier->hash == st->hash) {
                // A negative distance marks that the earlier position was itself a repetition,
                // which isDraw accepts regardless of how far back it lies.
                st->repetitionDistance = earlier->repetitionDistance ? -i : i;
                break;
            }
        }
    }
    // Debug builds recompute everything after every move.
    assert(isConsistent());
}

// Puts the pieces back from the move and the current record. Keys, rights and counters need no
// reversal, as they return with the previous record. m must be the last move played.
void Position::undoMove(Move m) {
    sideToMove = ~sideToMove;
    Color us = sideToMove;
    Square from = moveFrom(m), to = moveTo(m);

    if (moveKind(m) == Castling) {
        bool kingSide = from < to;
        Square rookFrom = to;
        Square rookTo = relativeSquare(us, kingSide ? SQ_F1 : SQ_D1);
        Square kingTo = relativeSquare(us, kingSide ? SQ_G1 : SQ_C1);
        // Both squares are cleared before either piece returns, since origins and destinations can
        // overlap.
        removePiece(kingTo);
        removePiece(rookTo);
        putPiece(makePiece(us, KING), from);
        putPiece(makePiece(us, ROOK), rookFrom);
    } else {
        if (moveKind(m) == Promotion) {
            // The pawn is restored first so that movePiece carries a pawn back.
            removePiece(to);
            putPiece(makePiece(us, PAWN), to);
        }
        movePiece(to, from);
        // The captured piece is known only to the record about to be dropped, so it is read before
        // state steps back; to is already empty unless the capture was en passant, when the pawn
        // returns beside it.
        if (Piece captured = state->captured) {
            Square captureSquare = moveKind(m) == EnPassant ? to - pawnPush(us) : to;
            putPiece(captured, captureSquare);
        }
    }
    state = state->prev;
    --gamePly;
    assert(isConsistent());
}

// Passes the turn without touching the board or gamePly. Only the side, the en passant right, the
// counters and the check data need fresh values.
void Position::doNullMove(PositionState& newState) {
    std::memcpy(static_cast<void*>(&newState), state, NULL_MOVE_BYTES);
    newState.prev = state;
    state = &newState;
    PositionState* st = state;
    st->changed.count = 0;
    st->changed.piece[0] = NO_PIECE;
    st->accumulator.status[WHITE] = st->accumulator.status[BLACK] = Eval::NNUE::Stale;
    if (st->enPassant != SQUARE_NONE) {
        st->hash ^= Keys::enPassantKeys[fileOf(st->enPassant)];
        st->enPassant = SQUARE_NONE;
    }
    st->hash ^= Keys::sideKey;
    st->halfmoveClock = st->prev->halfmoveClock + 1;
    // Repetition searches stop at the smaller counter, so zero keeps them from looking past the
    // null move.
    st->pliesSinceNull = 0;
    sideToMove = ~sideToMove;
    computeCheckInfo(st);
    st->repetitionDistance = 0;
    assert(isConsistent());
}

// There is no piece to put back and gamePly was not raised, so stepping back one record is enough.
void Position::undoNullMove() {
    state = state->prev;
    sideToMove = ~sideToMove;
}

// Expects a pseudo-legal move and tests only whether the own king ends up attacked. When in check,
// it relies on the move already being a fitting evasion.
bool Position::isLegal(Move m) const {
    Color us = sideToMove, them = ~us;
    Square from = moveFrom(m), to = moveTo(m);
    Square k = kingSquare(us);

    if (moveKind(m) == EnPassant) {
        // The previous position's blockers see the pin that opens when both
        // pawns leave a rank, and the diagonal pins through the passed square.
        if (!(state->prev->kingBlockers[us] & squareBit[from])) return true;
        // A pawn tied to its king may still capture if it stays on the line through the king.
        return (lineThrough[from][to] & squareBit[k]) != 0;
    }

    if (moveKind(m) == Castling) {
        Square kingTo = relativeSquare(us, to > from ? SQ_G1 : SQ_C1);
        int step = kingTo > from ? -1 : 1;
        // Walks from the landing square back to the king, leaving out its origin: for e1 to g1 it
        // tests g1 and f1. The origin needs no test because castling is generated only when not in
        // check.
        for (Square s = kingTo; s != from; s += step)
            if (attackersTo(s) & pieces(them)) return false;
        // The castling rook may be all that stands between the king and an
        // enemy rook or queen on the back rank. Chess960 starts are not the only
        // way there: a FEN can give standard chess a right for a rook off the corner.
        return !(state->kingBlockers[us] & squareBit[to]);
    }

    // The king is lifted from the occupancy so that it does not hide the squares behind it.
    // Checked by a rook on e8, a king stepping from e2 to e1 is still attacked.
    if (typeOf(board[from]) == KING) return !(attackersTo(to, pieces() ^ squareBit[from]) & pieces(them));

    return !(state->kingBlockers[us] & squareBit[from]) || (lineThrough[from][to] & squareBit[k]);
}

// Tells whether a move fits the current board. Special kinds are looked up in a generated list;
// plain moves are tested directly, which avoids generating. Pins are not considered, so isLegal is
// still needed.
bool Position::isPseudoLegal(Move m) const {
    Color us = sideToMove, them = ~us;
    Square from = moveFrom(m), to = moveTo(m);

    if (moveKind(m) != Normal) {
        if (checkers()) return MoveList<Evasions>(*this).contains(m);
        return MoveList<NonEvasions>(*this).contains(m);
    }
    if (m & 0x3000) return false;

    Piece pc = board[from];
    if (pc == NO_PIECE || colorOf(pc) != us) return false;
    if (pieces(us) & squareBit[to]) return false;

    if (typeOf(pc) == PAWN) {
        // A pawn reaching the last rank must promote, so a plain move there is refused.
        if ((RANK_1_BB | RANK_8_BB) & squareBit[to]) return false;
        Direction up = pawnPush(us);
        bool capture = (pawnAttacks[us][from] & pieces(them) & squareBit[to]) != 0;
        bool push = from + up == to && empty(to);
        bool doublePush = from + 2 * up == to && relativeRankOf(us, from) == RANK_2 && empty(to) && empty(to - up);
        if (!capture && !push && !doublePush) return false;
    } else if (!(attacksOf(typeOf(pc), from, pieces()) & squareBit[to])) {
        return false;
    }

    if (Bitboard chk = checkers()) {
        if (typeOf(pc) == KING) return !(attackersTo(to, pieces() ^ squareBit[from]) & pieces(them));
        // From here the rules match the Evasions generator: two checkers leave only king moves,
        // one checker requires landing on its path.
        if (moreThanOne(chk)) return false;
        if (!(pathTo[kingSquare(us)][lsb(chk)] & squareBit[to])) return false;
    }
    return true;
}

// Must be called before the move is played. It tries a direct check, then an opened line, then the
// effects peculiar to the special kinds.
bool Position::givesCheck(Move m) const {
    Color us = sideToMove, them = ~us;
    Square from = moveFrom(m), to = moveTo(m);
    Square theirKing = kingSquare(them);

    if (state->checkingSquares[typeOf(board[from])] & squareBit[to]) return true;
    if ((state->kingBlockers[them] & squareBit[from]) && !(lineThrough[from][to] & squareBit[theirKing])) return true;

    switch (moveKind(m)) {
    case Normal: return false;
    // The pawn is lifted because the new piece may check through the square it left: e7-e8 as a
    // queen can check a king on e1.
    case Promotion: return (attacksOf(promotionType(m), to, pieces() ^ squareBit[from]) & squareBit[theirKing]) != 0;
    case EnPassant:
        // If their king was in check before the double push, the pushed pawn blocked that check,
        // and capturing it opens the line again.
        if (state->prev->checkers) return true;
        // On a shared rank both pawns leave at once. The previous record predates the pushed
        // pawn's arrival, so it shows ours as the single blocker.
        if (rankOf(from) == rankOf(theirKing)) return (state->prev->kingBlockers[them] & squareBit[from]) != 0;
        return false;
    default: {
        // The empty-board test is a cheap first filter. The exact one lifts king and rook from
        // their origins, as the rook may check along the rank through the square the king left.
        Square rookTo = relativeSquare(us, to > from ? SQ_F1 : SQ_D1);
        return (emptyBoardAttacks[ROOK][rookTo] & squareBit[theirKing]) &&
               (attacksOf<ROOK>(rookTo, pieces() ^ squareBit[from] ^ squareBit[to]) & squareBit[theirKing]);
    }
    }
}

// Tells whether the exchange on the target square brings the mover at least threshold, with each
// side capturing with its least valuable piece first. It tracks a running balance and stops once
// the outcome is settled. Special kinds count as an even trade.
bool Position::seeAtLeast(Move m, Value threshold) const {
    if (moveKind(m) != Normal) return 0 >= threshold;

    Square from = moveFrom(m), to = moveTo(m);
    int swap = PIECE_VALUE_MG[board[to]] - threshold;
    if (swap < 0) return false;
    // Assumes the moving piece is lost next. A pawn taking a pawn with threshold 0 leaves swap at
    // 0, so the answer is true without further search.
    swap = PIECE_VALUE_MG[board[from]] - swap;
    if (swap <= 0) return true;

    Bitboard occupied = pieces() ^ squareBit[from] ^ squareBit[to];
    Color stm = colorOf(board[from]);
    Bitboard attackers = attackersTo(to, occupied);
    int res = 1;

    for (;;) {
        stm = ~stm;
        attackers &= occupied;
        Bitboard stmAttackers = attackers & pieces(stm);
        if (!stmAttackers) break;
        // A pinned piece may not join while its pinner is still on the board.
        if (state->pinningSliders[~stm] & occupied) stmAttackers &= ~state->kingBlockers[stm];
        if (!stmAttackers) break;
        // res is 1 when the mover's side reaches the threshold if captures end here. It also sets
        // how ties count below: after the mover's own recapture a swap of 0 ends the exchange,
        // after the opponent's only a negative one does.
        res ^= 1;

        Bitboard b;
        if ((b = stmAttackers & pieces(PAWN))) {
            if ((swap = PAWN_VALUE_MG - swap) < res) break;
            occupied ^= squareBit[lsb(b)];
            // Removing a capturer can reveal a slider behind it. Pawns and bishops open diagonals,
            // rooks open files and ranks, queens either; a knight opens no line to the square.
            attackers |= attacksOf<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN);
        } else if ((b = stmAttackers & pieces(KNIGHT))) {
            if ((swap = KNIGHT_VALUE_MG - swap) < res) break;
            occupied ^= squareBit[lsb(b)];
        } else if ((b = stmAttackers & pieces(BISHOP))) {
            if ((swap = BISHOP_VALUE_MG - swap) < res) break;
            occupied ^= squareBit[lsb(b)];
            attackers |= attacksOf<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN);
        } else if ((b = stmAttackers & pieces(ROOK))) {
            if ((swap = ROOK_VALUE_MG - swap) < res) break;
            occupied ^= squareBit[lsb(b)];
            attackers |= attacksOf<ROOK>(to, occupied) & pieces(ROOK, QUEEN);
        } else if ((b = stmAttackers & pieces(QUEEN))) {
            if ((swap = QUEEN_VALUE_MG - swap) < res) break;
            occupied ^= squareBit[lsb(b)];
            attackers |= (attacksOf<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN)) |
                         (attacksOf<ROOK>(to, occupied) & pieces(ROOK, QUEEN));
        } else {
            // Only the king can take; it may not if the other side still attacks.
            return (attackers & ~pieces(stm)) ? res ^ 1 : res;
        }
    }
    return res != 0;
}

// Mate takes precedence over the move-count draw, so a side in check needs a legal move. A first
// repetition counts only inside the search: with distance 4, from ply 5 on.
bool Position::isDraw(int ply) const {
    if (state->halfmoveClock > 99 && (!checkers() || MoveList<Legal>(*this).size())) return true;
    return state->repetitionDistance && state->repetitionDistance < ply;
}

// Tells whether one move could bring back an earlier position, without generating moves. If two
// keys differ by a single reversible move, their XOR is in the cycle table, in one of two slots.
bool Position::hasUpcomingRepetition(int ply) const {
    int end = state->halfmoveClock < state->pliesSinceNull ? state->halfmoveClock : state->pliesSinceNull;
    if (end < 3) return false;

    Key original = state->hash;
    const PositionState* earlier = state->prev;
    // Odd distances are the ones where the other side was to move, so a single move can close the
    // cycle.
    for (int i = 3; i <= end; i += 2) {
        earlier = earlier->prev->prev;
        Key diff = original ^ earlier->hash;
        int slot = cycleFirstSlot(diff);
        if (cycleKeys[slot] != diff) {
            slot = cycleSecondSlot(diff);
            if (cycleKeys[slot] != diff) continue;
        }
        Move move = cycleMoves[slot];
        Square s1 = moveFrom(move), s2 = moveTo(move);
        // The table knows nothing of other pieces, so the squares between must be empty. The bit
        // for s2 is taken out because the moving piece may stand there.
        if ((pathTo[s1][s2] ^ squareBit[s2]) & pieces()) continue;
        if (ply > i) return true;
        // The earlier position lies at or before the root: it only counts if
        // it already repeated and the move is ours to make.
        Square s = empty(s1) ? s2 : s1;
        if (colorOf(board[s]) != sideToMove) continue;
        if (earlier->repetitionDistance) return true;
    }
    return false;
}

// Works out the key after m without playing it, by repeating the key steps of doMove. A change to
// the key there has to be made here as well.
Key Position::keyAfter(Move m) const {
    const Color us = sideToMove, them = ~us;
    const Square from = moveFrom(m);
    Square to = moveTo(m);
    const Piece pc = board[from];
    Key k = state->hash ^ Keys::sideKey;
    if (state->enPassant != SQUARE_NONE) k ^= Keys::enPassantKeys[fileOf(state->enPassant)];
    bool irreversible = typeOf(pc) == PAWN;

    if (moveKind(m) == Castling) {
        const bool kingSide = from < to;
        const Piece rook = makePiece(us, ROOK);
        k ^= pieceSquareKeys[rook][to] ^ pieceSquareKeys[rook][relativeSquare(us, kingSide ? SQ_F1 : SQ_D1)];
        to = relativeSquare(us, kingSide ? SQ_G1 : SQ_C1);
    } else if (moveKind(m) == EnPassant) {
        k ^= pieceSquareKeys[makePiece(them, PAWN)][to - pawnPush(us)];
    } else if (const Piece captured = board[to]) {
        k ^= pieceSquareKeys[captured][to];
        irreversible = true;
    }
    k ^= pieceSquareKeys[pc][from] ^ pieceSquareKeys[pc][to];

    if (moveKind(m) == Promotion) k ^= pieceSquareKeys[pc][to] ^ pieceSquareKeys[makePiece(us, promotionType(m))][to];
    // The origin and the square passed over share a file, so this gives the same en passant key as
    // doMove.
    if (typeOf(pc) == PAWN && (from ^ to) == 16 && (pawnAttacks[us][from + pawnPush(us)] & pieces(them, PAWN)))
        k ^= Keys::enPassantKeys[fileOf(from)];
    if (state->castling && (castlingMask[from] | castlingMask[to]))
        k ^= Keys::castlingKeys[state->castling] ^
             Keys::castlingKeys[state->castling & ~(castlingMask[from] | castlingMask[to])];

    // The clock passed on matches what doMove would store: zero after a capture or pawn move,
    // otherwise one more than now.
    return searchKeyOf(k, irreversible ? 0 : state->halfmoveClock + 1);
}

}  // namespace Brenvik
