// Match statistics: the Elo difference a score stands for, its 95% interval,
// and a sequential probability ratio test between two Elo hypotheses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Brenvik::Match {

struct MatchTally {
    uint64_t wins = 0;  // from the first engine's point of view
    uint64_t draws = 0;
    uint64_t losses = 0;
    uint64_t games() const { return wins + draws + losses; }
    double score() const;  // points per game, 0..1
};

// Logistic Elo model: expected score of a player rated elo above the other.
double expectedScore(double elo);
// Inverse of expectedScore; infinite for scores of 0 or 1.
double eloFromScore(double score);

struct EloEstimate {
    double elo = 0;
    double lower = 0;  // 95% interval
    double upper = 0;
};

// Normal approximation of the per-game score distribution (win/draw/loss).
EloEstimate estimateElo(const MatchTally& tally);

// Pairs of games on one opening with the colours reversed, counted by the
// first engine's points over the pair: 0, 1/2, 1, 3/2 or 2.
struct PairTally {
    std::array<uint64_t, 5> counts{};
    uint64_t pairs() const;
    double score() const;  // points per game, 0..1
};

// The same estimate with the pair as the trial: the two games of an opening
// are not independent (a lopsided opening tends to go to whichever engine
// has the better side, and the split pair says nothing of their strength),
// so the spread of the pair scores measures the noise more truly than the
// spread of single games.
EloEstimate estimateElo(const PairTally& tally);

enum class SprtDecision { Continue, AcceptH0, AcceptH1 };

struct SprtResult {
    double llr = 0;
    double lowerBound = 0;  // accept H0 at or below
    double upperBound = 0;  // accept H1 at or above
    SprtDecision decision = SprtDecision::Continue;
};

// H0: the Elo difference is elo0, H1: it is elo1; alpha and beta are the
// error rates. The log-likelihood ratio uses the normal approximation of the
// mean score with the variance observed so far.
SprtResult sprt(const MatchTally& tally, double elo0, double elo1, double alpha, double beta);

std::string describeSprt(const SprtResult& result);

}  // namespace Brenvik::Match
