/*
 * Builds the text breakdown of a position's evaluation. evaluationReport makes sure there is an
 * owner with caches, sets up a copy of the position on it, and lets tracedReport do the printing
 * unless the king is in check. tracedReport runs the classical evaluation first, because that
 * fills the table the rows are read from, then adds the network's value when there is one and the
 * final value.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "board/position.h"
#include "board/position_owner.h"
#include "eval/evaluate.h"
#include "eval/trace.h"
#include "network/accumulator_state.h"
#include "network/architecture.h"
#include "network/evaluate_network.h"

namespace Brenvik::Eval {

namespace {

// Pawn units: the endgame value of a pawn.
std::string pawns(Value v, int width) {
    char buf[32];
    // The width is a minimum, so 0 prints without padding. Dividing by a double keeps the
    // fraction: half a pawn prints as 0.50.
    std::snprintf(buf, sizeof buf, "%*.2f", width, v / double(PAWN_VALUE_EG));
    return buf;
}

std::string cell(TaperedScore s) { return pawns(mgValue(s), 5) + " " + pawns(egValue(s), 5); }

// Without hasColours the two side columns show dashes and the difference alone is printed.
struct ReportRow {
    EvalTerm term;
    const char* label;
    bool hasColours;
};

// Printed in this order, which is not that of the enum. The labels are padded to equal width and
// carry the column bar.
constexpr ReportRow REPORT_ROWS[] = {
    {TermMaterial, "    Material | ", false},  {TermImbalance, "   Imbalance | ", false},
    {TermPawns, "       Pawns | ", true},      {TermKnights, "     Knights | ", true},
    {TermBishops, "     Bishops | ", true},    {TermRooks, "       Rooks | ", true},
    {TermQueens, "      Queens | ", true},     {TermMobility, "    Mobility | ", true},
    {TermKingSafety, " King safety | ", true}, {TermThreats, "     Threats | ", true},
    {TermPassed, "      Passed | ", true},     {TermSpace, "       Space | ", true},
    {TermWinnable, "    Winnable | ", false},
};

std::string row(const EvalTraceTable& table, const char* label, EvalTerm term, bool hasColours) {
    const TaperedScore white = table.scores[term][WHITE];
    const TaperedScore black = table.scores[term][BLACK];
    std::string line = label;
    line += hasColours ? cell(white) + " | " + cell(black) : std::string(" ----  ----") + " | " + " ----  ----";
    return line + " | " + cell(white - black) + "\n";
}

std::string tracedReport(const Position& p, EvalTraceTable& table) {
    // Contempt belongs to the owner, so it is zeroed there before any of the evaluations below
    // run.
    p.owner()->contempt = SCORE_ZERO;
    Value v = tracedClassicalEvaluation(p, table);

    std::string out;
    out += "     Term    |    White    |    Black    |    Total   \n";
    out += "             |   MG    EG  |   MG    EG  |   MG    EG \n";
    out += " ------------+-------------+-------------+------------\n";
    for (const ReportRow& r : REPORT_ROWS) out += row(table, r.label, r.term, r.hasColours);
    out += " ------------+-------------+-------------+------------\n";
    out += row(table, "       Total | ", TermTotal, false);

    // The values are from the side to move's view: with Black to move, +100 becomes -100 for
    // White.
    const int whiteView = p.side() == WHITE ? 1 : -1;
    out += "\nClassical evaluation: " + pawns(whiteView * v, 0) + " (white side)\n";

    const NNUE::NetworkView& network = *p.owner()->network;
    if (network.enabled && network.layers) {
        // The raw network output, before the material scaling of the blend.
        Value n = NNUE::evaluateNetwork(p);
        out += "\nNNUE evaluation:      " + pawns(whiteView * n, 0) + " (white side)\n";
    }

    out += "\nFinal evaluation:     " + pawns(whiteView * evaluatePosition(p), 0) + " (white side)\n";
    return out;
}

}  // namespace

std::string evaluationReport(const Position& current, bool chess960, const NNUE::NetworkView& network,
                             EvalTraceTable& table) {
    // A position without an owner still gets a report, from an owner made for
    // it; an owner of the position's own keeps its network.
    std::unique_ptr<PositionOwner> standIn;
    PositionOwner* th = current.owner();
    if (!th) {
        th = (standIn = std::make_unique<PositionOwner>()).get();
        th->network = &network;
    }
    // Remembers whether the caches were allocated here, since those of an owner that had both must
    // outlive the report.
    const bool ownCaches = !th->pawnCache || !th->materialCache;
    if (ownCaches) allocateCaches(*th);

    // A fresh copy, so that the caches and accumulators are exercised from scratch.
    Position p;
    PositionState st{};
    // The FEN carries the clocks and castling rights but not the earlier moves of the game.
    p.setFromFen(current.toFen(), chess960, &st, th);

    std::string out = "\n";
    // In check nothing is evaluated and the caller's table stays as it was.
    if (p.checkers())
        out += "Final evaluation: none (in check)";
    else
        out += tracedReport(p, table);

    if (ownCaches) releaseCaches(*th);
    return out;
}


}  // namespace Brenvik::Eval
