/*
 * Turns the words of a "position" command into a board. The FEN is checked before anything is
 * replaced, then each move text is matched against the legal moves of the position reached so far
 * and played on it.
 */
#include "frontend/position_command.h"

#include <cctype>
#include <istream>

#include "board/movegen.h"
#include "output.h"

namespace Brenvik {

Move parseMove(const Position& position, std::string text) {
    // Only a five-character text can carry a promotion letter, so "e7e8Q" becomes "e7e8q" before
    // the comparison.
    if (text.size() == 5) text[4] = char(std::tolower(static_cast<unsigned char>(text[4])));
    for (const ScoredMove& m : MoveList<Legal>(position))
        if (moveToText(m, position.isChess960()) == text) return m;
    return NO_MOVE;
}

void positionCommand(Position& position, std::istream& words, StateListPtr& states, PositionOwner* owner,
                     bool chess960) {
    std::string word, fen;
    words >> word;
    if (word == "startpos") {
        fen = START_FEN;
        words >> word;  // "moves", not checked
    } else if (word == "fen") {
        while (words >> word && word != "moves") fen += word + " ";
    } else
        return;

    std::string refusal = position.validateFen(fen);
    if (!refusal.empty()) {
        writeLine("info string Invalid FEN, position unchanged: " + refusal);
        return;
    }

    states = std::make_unique<StateList>(1);
    position.setFromFen(fen, chess960, &states->back(), owner);

    while (words >> word) {
        Move m = parseMove(position, word);
        // The first word that matches no legal move ends the list; the moves before it stay
        // played.
        if (m == NO_MOVE) break;
        states->emplace_back();
        position.doMove(m, states->back());
    }
}

}  // namespace Brenvik
