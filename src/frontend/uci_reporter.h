// The search's reports as UCI lines on standard output.
#pragma once

#include "search/reporter.h"

namespace Brenvik {

class UciReporter final : public SearchReporter {
public:
    void iteration(const Position& root, Depth depth, Value alpha, Value beta) override;
    void currentMove(Depth depth, Move move, uint64_t moveNumber, bool chess960) override;
    void noLegalMove(bool inCheck) override;
    void bestMove(Move best, Move ponder, bool chess960) override;
    void perftMove(Move move, uint64_t leaves, bool chess960) override;
    void perftTotal(uint64_t leaves) override;
    // Writes the debug counters about once a second.
    void clockTick(int64_t tick) override;
};

// The one the UCI pool reports to.
UciReporter& uciReporter();

}  // namespace Brenvik
