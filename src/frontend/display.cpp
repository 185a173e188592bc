/*
 * Builds the text answers to "d" and "eval" and writes them out. positionReport gathers the
 * diagram, FEN, key and checkers into one string, and adds tablebase lines when the position
 * qualifies; displayCommand writes that string in a single call. evalCommand leaves the breakdown
 * to the evaluation code.
 */
#include "frontend/display.h"

#include <cstdio>

#include "board/bitboard.h"
#include "eval/evaluate.h"
#include "frontend/engine.h"
#include "frontend/settings.h"
#include "network/loader.h"
#include "output.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace Brenvik {

namespace {

// Begins and ends with a newline, so a row of pieces can follow it directly.
constexpr const char* RANK_SEPARATOR = "\n +---+---+---+---+---+---+---+---+\n";

const char* wdlName(int wdl) {
    switch (wdl) {
    case -2: return "Loss";
    case -1: return "Blessed loss";
    case 0: return "Draw";
    case 1: return "Cursed win";
    case 2: return "Win";
    default: return "None";
    }
}

const char* statusName(int status) {
    switch (status) {
    case 0: return "Failed";
    case 1: return "Success";
    case -1: return "Probed opponent side";
    case 2: return "Best move zeroes DTZ";
    default: return "None";
    }
}

}  // namespace

std::string tablebaseLines(int wdl, int wdlStatus, int dtz, int dtzStatus) {
    char text[160];
    // Both values are padded to four characters: "Win" prints as " Win" and -5 as "  -5". snprintf
    // cuts the text at the buffer's size instead of writing past it.
    std::snprintf(text, sizeof text, "\nTablebases WDL: %4s (%s)\nTablebases DTZ: %4d (%s)", wdlName(wdl),
                  statusName(wdlStatus), dtz, statusName(dtzStatus));
    return text;
}

std::string positionReport(const Position& position, const TablebaseRegistry& tables) {
    std::string report = RANK_SEPARATOR;
    // Ranks run from the eighth down, so White's side is at the bottom of the diagram.
    for (Rank r = RANK_8; r >= RANK_1; --r) {
        for (File f = FILE_A; f <= FILE_H; ++f) {
            report += " | ";
            report += PIECE_CHARS[position.pieceOn(makeSquare(f, r))];
        }
        report += " | " + std::to_string(r + 1) + RANK_SEPARATOR;
    }
    report += "   a   b   c   d   e   f   g   h\n";

    report += "\nFen: " + position.toFen();

    char key[20];
    std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(position.searchKey()));
    report += "\nKey: " + std::string(key);

    report += "\nCheckers: ";
    // The loop has no step of its own: popLsb takes a square out of b, and the loop ends when b is
    // empty.
    for (Bitboard b = position.checkers(); b;) report += squareToText(popLsb(b)) + " ";

    // Tablebase lines for positions small enough for the registered tables
    // and without castling rights, probed on a copy so the game is untouched.
    if (position.countOnBoard() <= tables.maxPieces() && !position.castlingRights()) {
        // Declared before probed, so the state handed to the copy is destroyed after it.
        PositionState state{};
        Position probed;
        probed.setFromFen(position.toFen(), position.isChess960(), &state, position.owner());
        ProbeStatus wdlStatus, dtzStatus;
        // A failed probe does not shorten the report: its value is still printed, with the status
        // beside it.
        const int wdl = probeWdl(tables, probed, wdlStatus);
        const int dtz = probeDtz(tables, probed, dtzStatus);
        report += tablebaseLines(wdl, wdlStatus, dtz, dtzStatus);
    }
    return report;
}

void displayCommand(Engine& engine, const Position& position) {
    writeLine(positionReport(position, engine.tablebases));
}

void evalCommand(Engine& engine, const Position& position) {
    engine.network.check();
    writeLine(
        Eval::evaluationReport(position, Settings::chess960(engine.options), engine.network.view(), engine.trace));
}

}  // namespace Brenvik
