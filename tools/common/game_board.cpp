/*
 * Runs one chess game on the engine's position class and answers the questions a game driver asks
 * of it. setStart resets position, state list, move list and key list together; play extends all
 * four in step after a legality check. Endings are worked out on demand from the current position,
 * with the key list supplying the history that repetition counting needs. Text is turned into a
 * move by comparing it with the legal moves, and san() tries its move on a second board.
 */
#include "common/game_board.h"

#include "board/bitboard.h"
#include "board/movegen.h"
#include "search/thread.h"

namespace Brenvik::Tools {

const char* gameEndText(GameEnd end) {
    switch (end) {
    case GameEnd::None: return "in progress";
    case GameEnd::Checkmate: return "checkmate";
    case GameEnd::Stalemate: return "stalemate";
    case GameEnd::Repetition: return "threefold repetition";
    case GameEnd::FiftyMoves: return "fifty-move rule";
    case GameEnd::InsufficientMaterial: return "insufficient material";
    }
    return "?";
}

GameBoard::GameBoard(Thread* owner) : thread(owner), states(std::make_unique<StateList>(1)) {
    setStart("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false);
}

bool GameBoard::setStart(const std::string& fen, bool isChess960) {
    if (!pos.validateFen(fen).empty()) return false;
    // setFromFen is given the first element of this list and doMove the newest one for each move,
    // so the list must live as long as the position uses it.
    states = std::make_unique<StateList>(1);
    pos.setFromFen(fen, isChess960, &states->back(), thread);
    start = fen;
    chess960 = isChess960;
    played.clear();
    keys.assign(1, pos.key());
    return true;
}

Move GameBoard::parseMove(const std::string& text) const {
    for (const ScoredMove& m : MoveList<Legal>(pos))
        if (moveToText(m.move, chess960) == text) return m.move;
    return NO_MOVE;
}

bool GameBoard::play(Move m) {
    if (!MoveList<Legal>(pos).contains(m)) return false;
    states->emplace_back();
    pos.doMove(m, states->back());
    played.push_back(m);
    keys.push_back(pos.key());
    return true;
}

int GameBoard::repetitions() const {
    // Only positions with the same side to move and no irreversible move in
    // between can repeat the current one.
    const int window = pos.halfmoveClock();
    int count = 0;
    // Back 0 is the current position itself, so the result is at least 1. After both sides move a
    // knight out and back twice from a clock of 0, the matches at back 0, 4 and 8 give 3. The size
    // test stops at the start position when its FEN brought a higher clock.
    for (int back = 0; back <= window && back < int(keys.size()); back += 2)
        if (keys[keys.size() - 1 - size_t(back)] == keys.back()) ++count;
    return count;
}

bool GameBoard::insufficientMaterial() const {
    if (pos.pieces(PAWN) || pos.pieces(ROOK) || pos.pieces(QUEEN)) return false;
    const Bitboard minors = pos.pieces(KNIGHT) | pos.pieces(BISHOP);
    if (popcount(minors) <= 1) return true;
    // Only bishops, all on squares of one colour: no mate can ever arise.
    if (pos.pieces(KNIGHT)) return false;
    constexpr Bitboard DARK = 0xAA55AA55AA55AA55ULL;
    const Bitboard bishops = pos.pieces(BISHOP);
    // True when the bishops all stand inside the mask or all outside it, whichever side owns them.
    return (bishops & DARK) == 0 || (bishops & ~DARK) == 0;
}

GameEnd GameBoard::end() const {
    if (MoveList<Legal>(pos).size() == 0) return pos.checkers() ? GameEnd::Checkmate : GameEnd::Stalemate;
    if (insufficientMaterial()) return GameEnd::InsufficientMaterial;
    if (pos.halfmoveClock() >= 100) return GameEnd::FiftyMoves;
    if (repetitions() >= 3) return GameEnd::Repetition;
    return GameEnd::None;
}

std::string GameBoard::san(Move m) const {
    const Square from = moveFrom(m), to = moveTo(m);
    const Piece piece = pos.pieceOn(from);
    std::string text;
    if (moveKind(m) == Castling) {
        text = to > from ? "O-O" : "O-O-O";
    } else {
        const PieceType type = typeOf(piece);
        if (type == PAWN) {
            if (pos.isCapture(m)) text += char('a' + fileOf(from));
        } else {
            text += PIECE_CHARS[type];
            // Name the origin's file, rank or both when another piece of the
            // same kind could also go there.
            bool clash = false, sameFile = false, sameRank = false;
            for (const ScoredMove& other : MoveList<Legal>(pos)) {
                const Square of = moveFrom(other.move);
                // Only legal moves are listed, so a pinned twin causes no extra letter.
                if (other.move == m || moveTo(other.move) != to || of == from || pos.pieceOn(of) != piece) continue;
                if (moveKind(other.move) == Castling) continue;
                clash = true;
                sameFile |= fileOf(of) == fileOf(from);
                sameRank |= rankOf(of) == rankOf(from);
            }
            // Knights on b1 and f3 that both reach d2 give Nbd2; rooks on a1 and a5 that both
            // reach a3 share the file and give R1a3.
            if (clash) {
                if (!sameFile)
                    text += char('a' + fileOf(from));
                else if (!sameRank)
                    text += char('1' + rankOf(from));
                else
                    text += squareToText(from);
            }
        }
        if (pos.isCapture(m)) text += 'x';
        text += squareToText(to);
        if (moveKind(m) == Promotion) {
            text += '=';
            text += PIECE_CHARS[promotionType(m)];
        }
    }
    if (pos.givesCheck(m)) {
        // Mate or check: look one move ahead on a copy of the game.
        GameBoard after(thread);
        // The FEN carries no earlier moves, which is enough here because only the number of
        // replies matters.
        after.setStart(pos.toFen(), chess960);
        after.play(m);
        text += MoveList<Legal>(after.pos).size() == 0 ? '#' : '+';
    }
    return text;
}

}  // namespace Brenvik::Tools
