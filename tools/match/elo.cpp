/*
 * Turns win, draw and loss counts into a mean score, an Elo difference with a 95% interval, and
 * the verdict of a sequential test. Both estimateElo overloads reduce their tally to a mean and a
 * variance and share estimateFromMean; they differ in what counts as one trial, a game or a pair.
 * The interval is built on the score scale and only then mapped to Elo, so its ends need not lie
 * equally far from the estimate. An empty tally scores 0.5, hence Elo 0.
 */
#include "match/elo.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace Brenvik::Match {

namespace {
// Two-sided 95% quantile of the standard normal distribution.
constexpr double Z95 = 1.959963984540054;
}  // namespace

double MatchTally::score() const {
    const uint64_t n = games();
    return n == 0 ? 0.5 : (double(wins) + 0.5 * double(draws)) / double(n);
}

double expectedScore(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

double eloFromScore(double score) {
    // Guards the division and logarithm below; estimateFromMean relies on it when the mean plus or
    // minus the margin leaves 0..1.
    if (score <= 0) return -std::numeric_limits<double>::infinity();
    if (score >= 1) return std::numeric_limits<double>::infinity();
    // A score of 0.75 gives 1/0.75 - 1 = 1/3, whose logarithm is about -0.477, so about +191 Elo.
    return -400.0 * std::log10(1.0 / score - 1.0);
}

namespace {

// Variance of one game's score around the observed mean.
double perGameVariance(const MatchTally& t, double mean) {
    const double n = double(t.games());
    if (n == 0) return 0;
    return (double(t.wins) * (1 - mean) * (1 - mean) + double(t.draws) * (0.5 - mean) * (0.5 - mean) +
            double(t.losses) * mean * mean) /
           n;
}

// The Elo of a mean score over independent trials whose scores spread with
// the given variance, and its 95% interval from the normal approximation.
EloEstimate estimateFromMean(double mean, double variance, double trials) {
    EloEstimate e;
    e.elo = eloFromScore(mean);
    if (trials == 0) return e;
    const double margin = Z95 * std::sqrt(variance / trials);
    e.lower = eloFromScore(mean - margin);
    e.upper = eloFromScore(mean + margin);
    return e;
}

}  // namespace

EloEstimate estimateElo(const MatchTally& tally) {
    const double mean = tally.score();
    return estimateFromMean(mean, perGameVariance(tally, mean), double(tally.games()));
}

uint64_t PairTally::pairs() const {
    uint64_t n = 0;
    for (const uint64_t c : counts) n += c;
    return n;
}

double PairTally::score() const {
    const uint64_t n = pairs();
    if (n == 0) return 0.5;
    double points = 0;
    // Index i is half points over two games, so i / 4 is points per game: index 3 is 1.5 points of
    // 2, or 0.75.
    for (size_t i = 0; i < counts.size(); ++i) points += double(counts[i]) * double(i) / 4;
    return points / double(n);
}

EloEstimate estimateElo(const PairTally& tally) {
    const double n = double(tally.pairs());
    const double mean = tally.score();
    double variance = 0;
    if (n != 0)
        for (size_t i = 0; i < tally.counts.size(); ++i)
            variance += double(tally.counts[i]) * (double(i) / 4 - mean) * (double(i) / 4 - mean) / n;
    return estimateFromMean(mean, variance, n);
}

SprtResult sprt(const MatchTally& tally, double elo0, double elo1, double alpha, double beta) {
    SprtResult r;
    // With alpha = beta = 0.05 the bounds are about -2.94 and +2.94. They are set before the early
    // return so that an undecided result still carries them.
    r.lowerBound = std::log(beta / (1 - alpha));
    r.upperBound = std::log((1 - beta) / alpha);
    const double n = double(tally.games());
    const double mean = tally.score();
    const double variance = perGameVariance(tally, mean);
    // Without any spread (no games, or all results equal) the test cannot
    // weigh the hypotheses yet.
    if (n == 0 || variance <= 0) return r;
    // With elo1 above elo0, the ratio is positive once the mean passes the midpoint of s0 and s1.
    const double s0 = expectedScore(elo0);
    const double s1 = expectedScore(elo1);
    // log of N(mean; s1, v/n) / N(mean; s0, v/n)
    r.llr = n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance);
    if (r.llr >= r.upperBound)
        r.decision = SprtDecision::AcceptH1;
    else if (r.llr <= r.lowerBound)
        r.decision = SprtDecision::AcceptH0;
    return r;
}

std::string describeSprt(const SprtResult& result) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    out << "LLR " << result.llr << " (" << result.lowerBound << ", " << result.upperBound << ") ";
    switch (result.decision) {
    case SprtDecision::Continue: out << "continue"; break;
    case SprtDecision::AcceptH0: out << "H0 accepted"; break;
    case SprtDecision::AcceptH1: out << "H1 accepted"; break;
    }
    return out.str();
}

}  // namespace Brenvik::Match
