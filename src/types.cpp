/*
 * Turns squares and packed moves into coordinate text such as e2e4, handling the two special move
 * codes before any square is unpacked.
 */
#include "types.h"

namespace Brenvik {

std::string squareToText(Square s) { return std::string{char('a' + fileOf(s)), char('1' + rankOf(s))}; }

std::string moveToText(Move m, bool chess960) {
    if (m == NO_MOVE) return "(none)";
    if (m == NULL_MOVE) return "0000";
    Square from = moveFrom(m);
    Square to = moveTo(m);
    // Standard chess writes castling as the king's two-square step.
    if (moveKind(m) == Castling && !chess960) to = makeSquare(from < to ? FILE_G : FILE_C, rankOf(from));
    std::string text = squareToText(from) + squareToText(to);
    // Adding 8 reaches the lower-case half of PIECE_CHARS: QUEEN is 5, and index 13 holds 'q'.
    if (moveKind(m) == Promotion) text += PIECE_CHARS[promotionType(m) + 8];
    return text;
}

}  // namespace Brenvik
