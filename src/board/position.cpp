/*
 * Keeps a chess board in several redundant forms, reads and writes it as FEN text, and derives the
 * keys, pins and check data that go with it. The attack tables have to be filled before
 * initHashKeys, and initHashKeys has to run before a position is set up, because hashing reads its
 * keys. setFromFen places the pieces first, then castling rights, check data, keys and the
 * en-passant field, as later steps read what earlier ones wrote. Per-ply results go into a
 * PositionState owned by the caller, which has to stay alive while the position uses it.
 * validateFen and flip both run through setFromFen, and isConsistent repeats the same computations
 * to compare them with the stored values.
 */
#include "board/position.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "board/psqt.h"
#include "random.h"

namespace Brenvik {

namespace Keys {
// The second index is a square for the position and pawn hashes, but a running piece number for
// the material hash.
Key pieceSquareKeys[PIECE_CODE_COUNT][SQUARE_COUNT];
// Indexed by file alone; the side to move already settles the rank.
Key enPassantKeys[8];
// Indexed by the whole set of rights, so castlingKeys[0] is mixed in when nobody may castle.
Key castlingKeys[16];
Key sideKey;
// Starting value of the pawn hash, so a board without pawns hashes to this rather than to 0.
Key noPawnsKey;
}  // namespace Keys

// Parallel arrays: a key and its move share one index. An unused slot holds a zero key and
// NO_MOVE.
Key cycleKeys[CYCLE_TABLE_SIZE];
Move cycleMoves[CYCLE_TABLE_SIZE];

namespace {

// The order decides which random draws each piece receives, so reordering it changes the hashes.
// Codes that are not real pieces are left out and their key rows stay zero.
constexpr Piece PIECE_ORDER[12] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
                                   B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING};

// A constant seed gives the same keys, and so the same hashes, on each run.
constexpr uint64_t KEY_SEED = 1070372;

// Cuckoo insertion: the new entry takes its first slot, and whatever was there moves to its own
// other slot, and so on. The loop ends only when the displaced entry is NO_MOVE, meaning the slot
// was free, so a different seed or table size must still leave room for every move.
void insertCycleMove(Key key, Move move) {
    int i = cycleFirstSlot(key);
    for (;;) {
        std::swap(cycleKeys[i], key);
        std::swap(cycleMoves[i], move);
        if (move == NO_MOVE) return;
        // Here key is the evicted entry and i the slot it came from, so this picks the other of
        // its two slots.
        i = i == cycleFirstSlot(key) ? cycleSecondSlot(key) : cycleFirstSlot(key);
    }
}

// Reads FEN text one character at a time.
struct FenReader {
    // Held by reference, so the string has to outlive the reader.
    const std::string& text;
    size_t at = 0;

    // At the end of the text this returns false and leaves c as it was.
    bool next(char& c) {
        if (at >= text.size()) return false;
        c = text[at++];
        return true;
    }
    void skipSpace() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    // An optionally signed decimal number after white space; the magnitude is
    // capped so that absurd counters cannot overflow.
    bool number(int& out) {
        skipSpace();
        // Scans with a local index, so a failed read consumes the white space but not a lone sign
        // or other text.
        size_t p = at;
        bool negative = false;
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
        if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
        long long v = 0;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            // Digits past the cap are consumed but dropped: 12345678901 gives 123456789. The
            // largest result is 999999999, which fits an int.
            if (v < 100000000) v = v * 10 + (text[p] - '0');
            ++p;
        }
        at = p;
        out = int(negative ? -v : v);
        return true;
    }
};

// The cast matters because std::isspace is undefined for negative char values other than EOF.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The index in PIECE_CHARS is the piece code. A zero character is turned away first because strchr
// would match the terminator. Callers still have to reject filler codes, hence their checks on
// typeOf.
int pieceCodeOf(char c) {
    const char* found = c ? std::strchr(PIECE_CHARS, c) : nullptr;
    return found ? int(found - PIECE_CHARS) : -1;
}

}  // namespace

// Reads emptyBoardAttacks and squareBit, so those tables come first. The order of the draws is
// part of the result: a draw inserted in the middle changes the keys after it.
void initHashKeys() {
    XorShiftRandom rng(KEY_SEED);
    for (Piece p : PIECE_ORDER)
        for (Square s = SQ_A1; s <= SQ_H8; ++s) Keys::pieceSquareKeys[p][s] = rng.next();
    for (Key& k : Keys::enPassantKeys) k = rng.next();
    for (Key& k : Keys::castlingKeys) k = rng.next();
    Keys::sideKey = rng.next();
    Keys::noPawnsKey = rng.next();

    // insertCycleMove recognises a free slot by NO_MOVE, so the tables are cleared before filling.
    std::memset(cycleKeys, 0, sizeof(cycleKeys));
    std::memset(cycleMoves, 0, sizeof(cycleMoves));
    for (Piece p : PIECE_ORDER) {
        // Pawn moves cannot be undone by a later move, so they never close a cycle.
        if (typeOf(p) == PAWN) continue;
        // Taking s2 above s1 visits each pair of squares once. That is enough, as XOR gives the
        // same key for both directions. The side key is included because a move also passes the
        // turn.
        for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1)
            for (Square s2 = s1 + 1; s2 <= SQ_H8; ++s2)
                if (emptyBoardAttacks[typeOf(p)][s1] & squareBit[s2])
                    insertCycleMove(Keys::pieceSquareKeys[p][s1] ^ Keys::pieceSquareKeys[p][s2] ^ Keys::sideKey,
                                    makeMove(s1, s2));
    }
}

// The square has to be empty: an old piece would vanish from the board array but stay in the sets,
// counts and score. Hashes are not touched here.
void Position::putPiece(Piece p, Square s) {
    Bitboard b = squareBit[s];
    board[s] = p;
    typeSets[ALL_PIECES] |= b;
    typeSets[typeOf(p)] |= b;
    colorSets[colorOf(p)] |= b;
    ++pieceCount[p];
    // The slot with NO_PIECE_TYPE holds the colour's total, which countAll reads.
    ++pieceCount[makePiece(colorOf(p), NO_PIECE_TYPE)];
    psqScore += pieceSquareTable[p][s];
}

// The square has to be occupied, since XOR would set the bits instead of clearing them.
void Position::removePiece(Square s) {
    Piece p = board[s];
    Bitboard b = squareBit[s];
    board[s] = NO_PIECE;
    typeSets[ALL_PIECES] ^= b;
    typeSets[typeOf(p)] ^= b;
    colorSets[colorOf(p)] ^= b;
    --pieceCount[p];
    --pieceCount[makePiece(colorOf(p), NO_PIECE_TYPE)];
    psqScore -= pieceSquareTable[p][s];
}

// Needs a piece on from and a different, empty square as to, so a captured piece has to be removed
// beforehand. One XOR with both bits clears the origin and sets the target; counts do not change.
void Position::movePiece(Square from, Square to) {
    Piece p = board[from];
    Bitboard fromTo = squareBit[from] | squareBit[to];
    typeSets[ALL_PIECES] ^= fromTo;
    typeSets[typeOf(p)] ^= fromTo;
    colorSets[colorOf(p)] ^= fromTo;
    board[from] = NO_PIECE;
    board[to] = p;
    psqScore += pieceSquareTable[p][to] - pieceSquareTable[p][from];
}

// Finds attackers of both colours by looking outward from s. Pawns use the opposite colour's
// table: a white pawn attacks e4 from d3 or f3, the squares a black pawn on e4 would attack. The
// occupied argument only shapes the slider lines; the piece sets still come from the board, so
// callers that take a piece out of it must mask that piece from the result.
Bitboard Position::attackersTo(Square s, Bitboard occupied) const {
    return (pieces(WHITE, PAWN) & pawnAttacks[BLACK][s]) | (pieces(BLACK, PAWN) & pawnAttacks[WHITE][s]) |
           (pieces(KNIGHT) & emptyBoardAttacks[KNIGHT][s]) | (attacksOf<ROOK>(s, occupied) & pieces(ROOK, QUEEN)) |
           (attacksOf<BISHOP>(s, occupied) & pieces(BISHOP, QUEEN)) | (pieces(KING) & emptyBoardAttacks[KING][s]);
}

// Collects pieces of either colour that stand alone between s and a slider. pinnersOut receives
// the sliders whose lone blocker has the colour of the piece on s, so s must be occupied when
// there are blockers.
Bitboard Position::sliderBlockers(Bitboard sliders, Square s, Bitboard& pinnersOut) const {
    Bitboard blockers = 0;
    pinnersOut = 0;
    Bitboard snipers = ((emptyBoardAttacks[ROOK][s] & pieces(QUEEN, ROOK)) |
                        (emptyBoardAttacks[BISHOP][s] & pieces(QUEEN, BISHOP))) &
                       sliders;
    // Leaving the snipers out means one of them does not count as a blocker in front of another.
    Bitboard occupancy = pieces() ^ snipers;
    while (snipers) {
        Square sniper = popLsb(snipers);
        Bitboard between = pathTo[s][sniper] & occupancy;
        // An empty line is a direct attack with nothing to pin, and two or more pieces shield each
        // other, so neither case yields a blocker.
        if (between && !moreThanOne(between)) {
            blockers |= between;
            if (between & pieces(colorOf(board[s]))) pinnersOut |= squareBit[sniper];
        }
    }
    return blockers;
}

// Needs both kings on the board and the side to move set. The second index differs in meaning:
// kingBlockers goes by the king's colour, pinningSliders by the colour of the pinning pieces.
void Position::computeCheckInfo(PositionState* st) const {
    st->kingBlockers[WHITE] = sliderBlockers(pieces(BLACK), kingSquare(WHITE), st->pinningSliders[BLACK]);
    st->kingBlockers[BLACK] = sliderBlockers(pieces(WHITE), kingSquare(BLACK), st->pinningSliders[WHITE]);

    Square k = kingSquare(~sideToMove);
    st->checkingSquares[NO_PIECE_TYPE] = 0;
    // Squares from which a pawn of the moving side would check: with White to move and the black
    // king on e8, these are d7 and f7.
    st->checkingSquares[PAWN] = pawnAttacks[~sideToMove][k];
    st->checkingSquares[KNIGHT] = emptyBoardAttacks[KNIGHT][k];
    st->checkingSquares[BISHOP] = attacksOf<BISHOP>(k, pieces());
    st->checkingSquares[ROOK] = attacksOf<ROOK>(k, pieces());
    st->checkingSquares[QUEEN] = st->checkingSquares[BISHOP] | st->checkingSquares[ROOK];
    // A king never gives check itself, so its set is empty.
    st->checkingSquares[KING] = 0;
    st->checkingSquares[7] = 0;
}

// Reads castling and enPassant from the record as inputs, so they must be set before the call; the
// keys and material are rebuilt from nothing.
void Position::computeKeysAndMaterial(PositionState* st) const {
    st->hash = 0;
    st->materialHash = 0;
    st->pawnHash = Keys::noPawnsKey;
    st->pieceMaterial[WHITE] = st->pieceMaterial[BLACK] = 0;
    for (Bitboard b = pieces(); b;) {
        Square s = popLsb(b);
        Piece p = board[s];
        st->hash ^= Keys::pieceSquareKeys[p][s];
        // Kings enter neither the pawn hash nor the piece material.
        if (typeOf(p) == PAWN)
            st->pawnHash ^= Keys::pieceSquareKeys[p][s];
        else if (typeOf(p) != KING)
            st->pieceMaterial[colorOf(p)] += PIECE_VALUE_MG[p];
    }
    if (st->enPassant != SQUARE_NONE) st->hash ^= Keys::enPassantKeys[fileOf(st->enPassant)];
    if (sideToMove == BLACK) st->hash ^= Keys::sideKey;
    st->hash ^= Keys::castlingKeys[st->castling];
    // The material hash depends on counts alone. Two white knights contribute the knight keys
    // numbered 0 and 1, wherever they stand, and a third would add number 2.
    for (Piece p : PIECE_ORDER)
        for (int n = 0; n < pieceCount[p]; ++n) st->materialHash ^= Keys::pieceSquareKeys[p][n];
}

// The king has to be on the board and on the rook's rank, where a higher square number means
// nearer the h-file.
void Position::setCastlingRight(Color c, Square rookSquare) {
    Square k = kingSquare(c);
    int right = c == WHITE ? (k < rookSquare ? WhiteKingSide : WhiteQueenSide)
                           : (k < rookSquare ? BlackKingSide : BlackQueenSide);
    state->castling |= right;
    // The king's square gathers the bits of both its rights, while a rook's square carries just
    // its own.
    castlingMask[k] |= right;
    castlingMask[rookSquare] |= right;
    castlingRook[right] = rookSquare;

    bool kingSide = k < rookSquare;
    // The target files are the same for any starting squares: g and f on the king side, c and d on
    // the queen side.
    Square kingTo = relativeSquare(c, kingSide ? SQ_G1 : SQ_C1);
    Square rookTo = relativeSquare(c, kingSide ? SQ_F1 : SQ_D1);
    // Squares that must be free for castling, without the two castling pieces themselves. With
    // king e1 and rook h1 they are f1 and g1; with rook a1 they are b1, c1 and d1.
    castlingPath[right] = (pathTo[rookSquare][rookTo] | pathTo[k][kingTo]) & ~(squareBit[k] | squareBit[rookSquare]);
}

// Accepts the field only if it passes the tests below; otherwise enPassant stays SQUARE_NONE. The
// king blockers and hash in st must already be computed. With White to move and e6 given, the pawn
// to capture stands on e5 and came from e7.
void Position::readEnPassantField(PositionState* st, char col, char row) {
    Color us = sideToMove, them = ~us;
    if (!(row == (us == WHITE ? '6' : '3'))) return;
    Square ep = makeSquare(col - 'a', row - '1');
    Square captureSquare = us == WHITE ? ep - 8 : ep + 8;
    Square originSquare = us == WHITE ? ep + 8 : ep - 8;
    Square k = kingSquare(us);

    // One of our pawns must stand where it could capture onto ep, for e6 on d5 or f5.
    if (!(pawnAttacks[them][ep] & pieces(us, PAWN))) return;
    if (board[captureSquare] != makePiece(them, PAWN)) return;
    if (!empty(ep) || !empty(originSquare)) return;
    // If the captured pawn shields our king, removing it opens the line. On the king's own file
    // the capturing pawn lands on that same line and closes it again.
    if (fileOf(k) != fileOf(ep) && (st->kingBlockers[us] & squareBit[captureSquare])) return;
    // Also the double push must be what could have led here: with the pawn
    // back on its origin square our king may not be attacked, or the side
    // that just moved would have left us in check. Without this a set-up
    // position could offer an en-passant capture that ignores a check.
    Bitboard before = (pieces() ^ squareBit[captureSquare]) | squareBit[originSquare];
    // The piece sets still show the pawn on its new square, so that square is masked out and its
    // attack from the origin square is added by hand.
    Bitboard attackers = attackersTo(k, before) & pieces(them) & ~squareBit[captureSquare];
    if (pawnAttacks[us][k] & squareBit[originSquare]) attackers |= squareBit[originSquare];
    if (attackers) return;

    st->enPassant = ep;
    // computeKeysAndMaterial ran while the field was still empty, so the key is added here.
    st->hash ^= Keys::enPassantKeys[fileOf(ep)];

    // The position before the double push, as far as the en-passant rules of
    // move making look at it.
    // The record is allocated once per position and reused by later set-ups,
    // so a copy of the state that still links to it never dangles.
    if (!syntheticPrev) syntheticPrev.reset(new PositionState());
    PositionState* prev = syntheticPrev.get();
    std::memset(static_cast<void*>(prev), 0, sizeof(PositionState));
    st->prev = prev;
    Piece pawn = board[captureSquare];
    // The helpers read the live board, so the pawn is lifted for the calculation and put back
    // afterwards, which restores sets, counts and score.
    removePiece(captureSquare);
    prev->checkers = attackersTo(kingSquare(them)) & pieces(us);
    prev->kingBlockers[WHITE] = sliderBlockers(pieces(BLACK), kingSquare(WHITE), prev->pinningSliders[BLACK]);
    prev->kingBlockers[BLACK] = sliderBlockers(pieces(WHITE), kingSquare(BLACK), prev->pinningSliders[WHITE]);
    putPiece(pawn, captureSquare);
}

// The given record is wiped, including its link to an earlier ply, and becomes the current state.
Position& Position::setFromFen(const std::string& fen, bool isChess960, PositionState* st, PositionOwner* th) {
    std::memset(board, 0, sizeof(board));
    std::memset(typeSets, 0, sizeof(typeSets));
    std::memset(colorSets, 0, sizeof(colorSets));
    std::memset(pieceCount, 0, sizeof(pieceCount));
    std::memset(castlingMask, 0, sizeof(castlingMask));
    std::memset(castlingRook, 0, sizeof(castlingRook));
    std::memset(castlingPath, 0, sizeof(castlingPath));
    gamePly = 0;
    sideToMove = WHITE;
    psqScore = SCORE_ZERO;
    std::memset(static_cast<void*>(st), 0, sizeof(PositionState));
    state = st;
    // Set before the hash is computed, which treats any other value as an en-passant file to mix
    // in.
    st->enPassant = SQUARE_NONE;

    FenReader in{fen};
    char c = 0;

    // Placement from a8 rank by rank; text that strays off the board or onto
    // a square already taken places nothing.
    int square = SQ_A8;
    while (in.next(c) && !isSpace(c)) {
        // Starting from a8 = 56, a full rank ends at 64 and the slash takes it to 48, which is a7.
        if (c >= '0' && c <= '9')
            square += c - '0';
        else if (c == '/')
            square -= 16;
        else if (int p = pieceCodeOf(c); p > 0 && typeOf(p) != NO_PIECE_TYPE && typeOf(p) <= KING) {
            if (isSquare(square) && empty(square)) putPiece(p, square);
            ++square;
        }
        // The clamp keeps long runs of digits or slashes from overflowing the index.
        if (square < -1000) square = -1000;
        if (square > 1000) square = 1000;
    }

    // The placement loop already consumed the separating space. Any letter but a small w means
    // Black; if the text ends here, White stays to move.
    if (in.next(c)) sideToMove = c == 'w' ? WHITE : BLACK;
    in.next(c);

    // kingSquare has no meaningful answer without a king, so check data and en passant are skipped
    // unless both are present.
    bool kingsPresent = pieces(WHITE, KING) && pieces(BLACK, KING);

    while (in.next(c) && !isSpace(c)) {
        Color color = std::islower(static_cast<unsigned char>(c)) ? BLACK : WHITE;
        char letter = char(std::toupper(static_cast<unsigned char>(c)));
        if (!pieces(color, KING)) continue;
        Square k = kingSquare(color);
        Rank backRank = relativeRank(color, RANK_1);
        // A castling king stands on its first rank.
        if (rankOf(k) != backRank) continue;
        Piece rook = makePiece(color, ROOK);
        Square rookSquare = SQUARE_NONE;
        if (letter == 'K') {
            // K and Q take the outermost rook on their side of the king, whereas a file letter
            // names the rook directly. Both styles are read whatever isChess960 says, and a dash
            // matches no branch.
            for (File f = FILE_H; f > fileOf(k) && rookSquare == SQUARE_NONE; --f)
                if (board[makeSquare(f, backRank)] == rook) rookSquare = makeSquare(f, backRank);
        } else if (letter == 'Q') {
            for (File f = FILE_A; f < fileOf(k) && rookSquare == SQUARE_NONE; ++f)
                if (board[makeSquare(f, backRank)] == rook) rookSquare = makeSquare(f, backRank);
        } else if (letter >= 'A' && letter <= 'H') {
            Square s = makeSquare(letter - 'A', backRank);
            if (board[s] == rook) rookSquare = s;
        }
        if (rookSquare == SQUARE_NONE) continue;
        int side = k < rookSquare ? (color == WHITE ? WhiteKingSide : BlackKingSide)
                                  : (color == WHITE ? WhiteQueenSide : BlackQueenSide);
        if (st->castling & side) continue;  // one rook per right
        setCastlingRight(color, rookSquare);
    }

    if (kingsPresent) {
        st->checkers = attackersTo(kingSquare(sideToMove)) & pieces(~sideToMove);
        computeCheckInfo(st);
    }
    computeKeysAndMaterial(st);

    char col = 0, row = 0;
    // A dash fails the range test, so no second character is read. kingsPresent is tested last so
    // that both characters of a square are consumed even without kings, leaving the reader at the
    // counters.
    if (in.next(col) && col >= 'a' && col <= 'h' && in.next(row) && kingsPresent) readEnPassantField(st, col, row);

    int halfmoves = 0, moveNumber = 0;
    if (in.number(halfmoves)) in.number(moveNumber);
    // Anything past the fifty-move limit is already a draw by claim; the cap
    // keeps the evaluation's clock arithmetic far from overflow.
    st->halfmoveClock = std::clamp(halfmoves, 0, MAX_HALFMOVE_CLOCK);
    // Half-moves since the start: move 8 gives 14 with White to move and 15 with Black.
    gamePly = (moveNumber > 1 ? 2 * (moveNumber - 1) : 0) + (sideToMove == BLACK ? 1 : 0);

    chess960 = isChess960;
    thread = th;
    // Nothing has been accumulated for the new placement yet, for either perspective.
    st->accumulator.status[WHITE] = st->accumulator.status[BLACK] = Eval::NNUE::NeedsRefresh;
    return *this;
}

// Returns the first reason found. Only the placement and a check on the waiting side can refuse a
// text; setFromFen itself drops castling or en-passant entries that do not fit the board.
std::string Position::validateFen(const std::string& fen) const {
    static const char* const COLOR_NAMES[2] = {"White", "Black"};
    size_t at = 0;
    while (at < fen.size() && isSpace(fen[at])) ++at;
    if (at != 0) return "FEN begins with white space";
    if (fen.empty()) return "empty FEN";

    // rank counts from the top as the text does, so 0 is the eighth rank and messages print 8 -
    // rank.
    int rank = 0, file = 0;
    int kings[2] = {0, 0}, total[2] = {0, 0};
    for (; at < fen.size() && !isSpace(fen[at]); ++at) {
        char c = fen[at];
        if (c >= '0' && c <= '9') {
            file += c - '0';
            if (file > 8) return "rank " + std::to_string(8 - rank) + " runs past the h-file";
        } else if (c == '/') {
            if (file != 8) return "rank " + std::to_string(8 - rank) + " does not describe 8 squares";
            if (++rank > 7) return "placement has more than 8 ranks";
            file = 0;
        } else if (int p = pieceCodeOf(c); p > 0 && typeOf(p) != NO_PIECE_TYPE && typeOf(p) <= KING) {
            if (file >= 8) return "rank " + std::to_string(8 - rank) + " runs past the h-file";
            Color color = colorOf(p);
            if (typeOf(p) == PAWN && (rank == 0 || rank == 7))
                return std::string(COLOR_NAMES[color]) + " pawn on rank " + std::to_string(8 - rank);
            if (typeOf(p) == KING) ++kings[color];
            if (++total[color] > 16) return std::string(COLOR_NAMES[color]) + " has more than 16 pieces";
            ++file;
        }
    }
    // The last rank has no slash after it to trigger the width test, so it is tested here.
    if (rank != 7 || file != 8) return "placement does not describe all 64 squares";
    for (Color color : {WHITE, BLACK}) {
        if (kings[color] == 0) return std::string(COLOR_NAMES[color]) + " has no king";
        if (kings[color] > 1) return std::string(COLOR_NAMES[color]) + " has more than one king";
    }

    // Built on a separate position once each side is known to have exactly one king, which the
    // check test depends on.
    Position trial;
    PositionState st;
    trial.setFromFen(fen, false, &st, nullptr);
    Color waiting = ~trial.side();
    if (trial.attackersTo(trial.kingSquare(waiting)) & trial.pieces(trial.side()))
        return std::string(COLOR_NAMES[waiting]) + " is in check but not to move";
    return "";
}

std::string Position::toFen() const {
    std::string fen;
    for (Rank r = RANK_8; r >= RANK_1; --r) {
        int emptyRun = 0;
        for (File f = FILE_A; f <= FILE_H; ++f) {
            Piece p = board[makeSquare(f, r)];
            if (p == NO_PIECE) {
                ++emptyRun;
                continue;
            }
            // A run is at most 8, so one digit is enough.
            if (emptyRun) fen += char('0' + emptyRun);
            emptyRun = 0;
            fen += PIECE_CHARS[p];
        }
        if (emptyRun) fen += char('0' + emptyRun);
        if (r > RANK_1) fen += '/';
    }
    fen += sideToMove == WHITE ? " w " : " b ";

    static constexpr int RIGHTS[4] = {WhiteKingSide, WhiteQueenSide, BlackKingSide, BlackQueenSide};
    static constexpr char LETTERS[4] = {'K', 'Q', 'k', 'q'};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        if (!canCastle(RIGHTS[i])) continue;
        any = true;
        // Chess960 output names the rook's file, which stays unambiguous when a side has several
        // rooks.
        if (chess960)
            fen += char((i < 2 ? 'A' : 'a') + fileOf(castlingRook[RIGHTS[i]]));
        else
            fen += LETTERS[i];
    }
    if (!any) fen += '-';

    fen += ' ';
    fen += enPassantSquare() == SQUARE_NONE ? std::string("-") : squareToText(enPassantSquare());
    fen += ' ';
    // Inverts the gamePly formula of setFromFen: 15 with Black to move gives 1 + 14 / 2 = 8.
    fen += std::to_string(state->halfmoveClock) + " " +
           std::to_string(1 + (gamePly - (sideToMove == BLACK ? 1 : 0)) / 2);
    return fen;
}

// Mirrors the board top to bottom and swaps the colours by rewriting the FEN text.
void Position::flip() {
    std::string fen = toFen();
    size_t space = fen.find(' ');
    std::string placement = fen.substr(0, space);

    std::string ranks[8];
    size_t start = 0;
    for (int i = 0; i < 8; ++i) {
        size_t slash = placement.find('/', start);
        ranks[i] = placement.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? placement.size() : slash + 1;
    }

    // Fields after the placement: side, castling, en passant, then the counters.
    size_t sideEnd = fen.find(' ', space + 1);
    size_t castlingEnd = fen.find(' ', sideEnd + 1);
    size_t epEnd = fen.find(' ', castlingEnd + 1);
    std::string side = fen.substr(space + 1, sideEnd - space - 1);
    std::string castling = fen.substr(sideEnd + 1, castlingEnd - sideEnd - 1);
    std::string ep = fen.substr(castlingEnd + 1, epEnd - castlingEnd - 1);
    // Keeps its leading space, so it can be appended directly after the en-passant field.
    std::string rest = fen.substr(epEnd);

    std::string flipped;
    for (int i = 7; i >= 0; --i) flipped += ranks[i] + (i > 0 ? "/" : "");
    flipped += ' ';
    // Written in capitals because the case swap below turns them into the small letters a FEN
    // uses.
    flipped += side == "w" ? "B " : "W ";
    flipped += castling + " ";
    // Swapping case changes the colour of pieces and castling rights at once. The en-passant
    // square is appended afterwards because its file letter must stay small.
    for (char& ch : flipped)
        ch = std::islower(static_cast<unsigned char>(ch)) ? char(std::toupper(static_cast<unsigned char>(ch)))
                                                          : char(std::tolower(static_cast<unsigned char>(ch)));
    if (ep == "-")
        flipped += ep;
    else
        flipped += ep.substr(0, 1) + (ep[1] == '3' ? "6" : "3");
    flipped += rest;

    // Reuses the current record, so the link to earlier plies is cleared.
    setFromFen(flipped, chess960, state, thread);
}

// Takes the board array as the reference and reports the first mismatch. The order matters: sets
// and counts are proven before the helpers that read them run, and one king per side before
// kingSquare is used.
bool Position::isConsistent(std::string* failure) const {
    auto fail = [failure](const std::string& why) {
        if (failure) *failure = why;
        return false;
    };

    Bitboard types[PIECE_TYPE_COUNT] = {};
    Bitboard colors[COLOR_COUNT] = {};
    int counts[PIECE_CODE_COUNT] = {};
    TaperedScore psq = SCORE_ZERO;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        Piece p = board[s];
        if (p == NO_PIECE) continue;
        // Tested before the code is used as an index into the tallies.
        if (typeOf(p) == NO_PIECE_TYPE || typeOf(p) > KING) return fail("bad piece code on " + squareToText(s));
        types[ALL_PIECES] |= squareBit[s];
        types[typeOf(p)] |= squareBit[s];
        colors[colorOf(p)] |= squareBit[s];
        ++counts[p];
        ++counts[makePiece(colorOf(p), NO_PIECE_TYPE)];
        psq += pieceSquareTable[p][s];
    }
    if (std::memcmp(types, typeSets, sizeof(types)) != 0) return fail("piece type sets disagree with the board");
    if (std::memcmp(colors, colorSets, sizeof(colors)) != 0) return fail("colour sets disagree with the board");
    if (std::memcmp(counts, pieceCount, sizeof(counts)) != 0) return fail("piece counts disagree with the board");
    if (psq != psqScore) return fail("piece-square score disagrees with the board");
    if (pieceCount[W_KING] != 1 || pieceCount[B_KING] != 1) return fail("not exactly one king per side");

    PositionState fresh{};
    // Rights and the en-passant square cannot be derived from the placement, so they are copied as
    // inputs and tested separately at the end.
    fresh.castling = state->castling;
    fresh.enPassant = state->enPassant;
    computeKeysAndMaterial(&fresh);
    if (fresh.hash != state->hash) return fail("position key differs from a recomputation");
    if (fresh.pawnHash != state->pawnHash) return fail("pawn key differs from a recomputation");
    if (fresh.materialHash != state->materialHash) return fail("material key differs from a recomputation");
    if (fresh.pieceMaterial[WHITE] != state->pieceMaterial[WHITE] ||
        fresh.pieceMaterial[BLACK] != state->pieceMaterial[BLACK])
        return fail("non-pawn material differs from a recomputation");

    if ((attackersTo(kingSquare(sideToMove)) & pieces(~sideToMove)) != state->checkers)
        return fail("checkers differ from a recomputation");
    if (attackersTo(kingSquare(~sideToMove)) & pieces(sideToMove)) return fail("the side not to move is in check");
    computeCheckInfo(&fresh);
    for (Color color : {WHITE, BLACK}) {
        if (fresh.kingBlockers[color] != state->kingBlockers[color]) return fail("king blockers differ");
        if (fresh.pinningSliders[color] != state->pinningSliders[color]) return fail("pinning sliders differ");
    }
    for (PieceType pt = PAWN; pt <= KING; ++pt)
        if (fresh.checkingSquares[pt] != state->checkingSquares[pt]) return fail("checking squares differ");

    for (int right : {WhiteKingSide, WhiteQueenSide, BlackKingSide, BlackQueenSide}) {
        if (!canCastle(right)) continue;
        Color color = right & WhiteCastling ? WHITE : BLACK;
        if (board[castlingRook[right]] != makePiece(color, ROOK)) return fail("castling right without its rook");
        if (!(castlingMask[kingSquare(color)] & right)) return fail("castling right but the king has moved");
    }
    if (state->enPassant != SQUARE_NONE) {
        Square ep = state->enPassant;
        if (relativeRankOf(sideToMove, ep) != RANK_6 || !empty(ep))
            return fail("en-passant square " + squareToText(ep) + " is impossible");
        // Stepping back one push from ep reaches the pawn that passed it: with White to move, e6
        // leads to e5.
        if (board[ep - pawnPush(sideToMove)] != makePiece(~sideToMove, PAWN))
            return fail("en-passant square without the pawn that passed it");
    }
    return true;
}

}  // namespace Brenvik
