/*
 * Turns the search's reports into text and hands it to writeLine; the info lines come from the
 * search_info functions, the others are put together here.
 */
#include "frontend/uci_reporter.h"

#include <string>

#include "frontend/debug_counters.h"
#include "frontend/search_info.h"
#include "output.h"
#include "search/timeman.h"

namespace Brenvik {

namespace {

constexpr int64_t DEBUG_COUNTERS_EVERY_MS = 1000;

}  // namespace

void UciReporter::iteration(const Position& root, Depth depth, Value alpha, Value beta) {
    writeLine(pvInfo(root, depth, alpha, beta));
}

void UciReporter::currentMove(Depth depth, Move move, uint64_t moveNumber, bool chess960) {
    writeLine(currentMoveLine(depth, move, moveNumber, chess960));
}

void UciReporter::noLegalMove(bool inCheck) { writeLine(emptyRootLine(inCheck)); }

void UciReporter::bestMove(Move best, Move ponder, bool chess960) {
    std::string line = "bestmove " + moveToText(best, chess960);
    if (ponder != NO_MOVE) line += " ponder " + moveToText(ponder, chess960);
    writeLine(line);
}

void UciReporter::perftMove(Move move, uint64_t leaves, bool chess960) {
    writeLine(moveToText(move, chess960) + ": " + std::to_string(leaves));
}

void UciReporter::perftTotal(uint64_t leaves) { writeLine("\nNodes searched: " + std::to_string(leaves) + "\n"); }

// lastInfoTime is shared by all calls and starts at the time of the first one. If that is 5000, a
// tick of 5999 prints nothing, while one of 6000 prints the counters and starts the next interval.
void UciReporter::clockTick(int64_t tick) {
    static int64_t lastInfoTime = now();
    if (tick - lastInfoTime >= DEBUG_COUNTERS_EVERY_MS) {
        lastInfoTime = tick;
        printDebugCounters();
    }
}

UciReporter& uciReporter() {
    // Built at the first call and kept until the program ends, so the pool can hold its address.
    static UciReporter reporter;
    return reporter;
}

}  // namespace Brenvik
