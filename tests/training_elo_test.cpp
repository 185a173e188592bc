#include <gtest/gtest.h>

#include <cmath>

#include "match/elo.h"

using namespace Brenvik::Match;

TEST(TrainingElo, ScoresMapToTheLogisticEloDifference) {
    struct Case {
        double score, elo;
    };
    // 400 * log10(s / (1 - s)) worked out by hand.
    const Case cases[] = {{0.5, 0.0},
                          {0.75, 400 * std::log10(3.0)},
                          {0.25, -400 * std::log10(3.0)},
                          {10.0 / 11.0, 400.0},
                          {1.0 / 101.0, -800.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(eloFromScore(c.score), c.elo, 1e-9) << c.score;
        EXPECT_NEAR(expectedScore(c.elo), c.score, 1e-12) << c.elo;
    }
    EXPECT_TRUE(std::isinf(eloFromScore(1.0)) && eloFromScore(1.0) > 0);
    EXPECT_TRUE(std::isinf(eloFromScore(0.0)) && eloFromScore(0.0) < 0);
}

TEST(TrainingElo, IntervalComesFromThePerGameVarianceOfTheResults) {
    // 60 wins, 20 draws, 20 losses: mean 0.7; per-game variance
    // (60 * 0.09 + 20 * 0.04 + 20 * 0.49) / 100 = 0.16, standard error 0.04.
    MatchTally t{60, 20, 20};
    const EloEstimate e = estimateElo(t);
    EXPECT_NEAR(e.elo, eloFromScore(0.7), 1e-9);
    EXPECT_NEAR(e.lower, eloFromScore(0.7 - 1.959963984540054 * 0.04), 1e-6);
    EXPECT_NEAR(e.upper, eloFromScore(0.7 + 1.959963984540054 * 0.04), 1e-6);
    EXPECT_LT(e.lower, e.elo);
    EXPECT_GT(e.upper, e.elo);

    // An even match is centred on zero.
    const EloEstimate even = estimateElo(MatchTally{30, 40, 30});
    EXPECT_NEAR(even.elo, 0.0, 1e-9);
    EXPECT_NEAR(even.lower, -even.upper, 1e-9);
}

TEST(TrainingElo, PairsWeighTheResultsOfAnOpeningTogether) {
    // The same 100 games (50 wins, 50 losses) in 50 pairs, three ways round:
    // every opening split, every opening won twice or lost twice, and the
    // two mixed. Per game the spread is the same; per pair it is not.
    struct Case {
        PairTally pairs;
        double pairVariance;  // of the pair's points per game, worked out by hand
    };
    const Case cases[] = {
        {PairTally{{0, 0, 50, 0, 0}}, 0.0},    // each pair 1 of 2: nothing but colour
        {PairTally{{25, 0, 0, 0, 25}}, 0.25},  // 0 or 1 per game, mean 0.5
        {PairTally{{10, 0, 30, 0, 10}}, 0.1},  // 20 pairs off by 0.5
    };
    const EloEstimate perGame = estimateElo(MatchTally{50, 0, 50});
    for (const Case& c : cases) {
        EXPECT_EQ(c.pairs.pairs(), 50u);
        EXPECT_DOUBLE_EQ(c.pairs.score(), 0.5);
        const EloEstimate e = estimateElo(c.pairs);
        EXPECT_NEAR(e.elo, 0.0, 1e-9);
        const double margin = 1.959963984540054 * std::sqrt(c.pairVariance / 50);
        EXPECT_NEAR(e.upper, eloFromScore(0.5 + margin), 1e-6) << c.pairVariance;
        EXPECT_NEAR(e.lower, -e.upper, 1e-9);
    }
    // Split openings leave no doubt at all; doubled results more than the
    // games alone suggest.
    EXPECT_LT(estimateElo(cases[0].pairs).upper, perGame.upper);
    EXPECT_GT(estimateElo(cases[1].pairs).upper, perGame.upper);

    // An uneven tally: 30 pairs of 1.5 and 20 of 1, 1.3 of 2 per pair.
    const PairTally ahead{{0, 0, 20, 30, 0}};
    EXPECT_NEAR(ahead.score(), 0.65, 1e-12);
    const EloEstimate a = estimateElo(ahead);
    // (20 * 0.15^2 + 30 * 0.1^2) / 50 = 0.015
    EXPECT_NEAR(a.lower, eloFromScore(0.65 - 1.959963984540054 * std::sqrt(0.015 / 50)), 1e-6);
    EXPECT_NEAR(estimateElo(PairTally{}).elo, 0.0, 1e-12);
}

TEST(TrainingElo, SprtStopsOnlyWhenTheLikelihoodRatioCrossesItsBounds) {
    const double alpha = 0.05, beta = 0.05;
    const double upper = std::log(0.95 / 0.05);
    // The log-likelihood ratio of two normal means with the observed
    // variance, computed here independently of the code under test.
    auto expectedLlr = [](const MatchTally& t, double elo0, double elo1) {
        const double n = double(t.games());
        const double m = (t.wins + 0.5 * t.draws) / n;
        const double v = (t.wins * (1 - m) * (1 - m) + t.draws * (0.5 - m) * (0.5 - m) + t.losses * m * m) / n;
        const double s0 = 1 / (1 + std::pow(10, -elo0 / 400)), s1 = 1 / (1 + std::pow(10, -elo1 / 400));
        const double sd = std::sqrt(v / n);
        auto logDensity = [&](double mu) { return -0.5 * std::pow((m - mu) / sd, 2); };
        return logDensity(s1) - logDensity(s0);
    };
    struct Case {
        MatchTally tally;
        SprtDecision decision;
    };
    const Case cases[] = {
        {{40, 20, 40}, SprtDecision::Continue},
        {{400, 200, 200}, SprtDecision::AcceptH1},
        {{200, 200, 400}, SprtDecision::AcceptH0},
        {{520, 1000, 480}, SprtDecision::Continue},
    };
    for (const Case& c : cases) {
        const SprtResult r = sprt(c.tally, 0, 10, alpha, beta);
        EXPECT_NEAR(r.llr, expectedLlr(c.tally, 0, 10), 1e-9) << c.tally.wins;
        EXPECT_NEAR(r.upperBound, upper, 1e-12);
        EXPECT_NEAR(r.lowerBound, -upper, 1e-12);
        EXPECT_EQ(r.decision, c.decision) << c.tally.wins << " " << r.llr;
    }
    // No games or no spread of results yet: nothing is decided.
    EXPECT_EQ(sprt(MatchTally{}, 0, 10, alpha, beta).decision, SprtDecision::Continue);
    EXPECT_EQ(sprt(MatchTally{5, 0, 0}, 0, 10, alpha, beta).decision, SprtDecision::Continue);
}
