// The SPSA tuner's core, driven by synthetic objectives instead of engines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/rng.h"
#include "match/spsa.h"

using namespace Brenvik::Match;
using Brenvik::Tools::SplitMix64;

namespace {

// A quadratic hill: 0 at the optimum, falling by one per scale_i away from it.
struct Hill {
    // Both run parallel to the parameter list: the call operator indexes them by the size of x, so
    // they need at least as many entries, and no scale may be zero.
    std::vector<double> optimum, scale;
    double operator()(const std::vector<double>& x) const {
        double y = 0;
        for (size_t i = 0; i < x.size(); ++i) y -= std::pow((x[i] - optimum[i]) / scale[i], 2);
        return y;
    }
};

// The games of one iteration: each won by θ+ with the logistic chance of its
// height advantage, otherwise lost, with a draw in between for close points.
struct GameNoise {
    // The fixed default seed matters to the checkpoint test, where two separate generators must
    // deal out the same games.
    SplitMix64 rng{12345};
    // Overwrites w, d and l, which always add up to games. Draws keep a fixed share of 0.2 and the
    // chance of a win scales the other 0.8: at equal heights win = 0.5, so u below 0.4 wins, below
    // 0.6 draws and the rest loses. Each game takes exactly one random number whatever its result,
    // so the stream position depends only on the number of games played.
    void play(const Hill& hill, const SpsaPerturbation& p, int games, uint64_t& w, uint64_t& d, uint64_t& l) {
        const double diff = hill(p.plus) - hill(p.minus);
        const double win = 1 / (1 + std::exp(-diff));
        w = d = l = 0;
        for (int g = 0; g < games; ++g) {
            const double u = rng.unit();
            if (u < win * 0.8)
                ++w;
            else if (u < win * 0.8 + 0.2)
                ++d;
            else
                ++l;
        }
    }
};

// Every perturbation gets its result before the next one is drawn, so none is left waiting when
// this returns. With n = 0 neither the state nor the noise is touched, which the checkpoint test
// uses for its split at 0.
void runIterations(SpsaState& s, const Hill& hill, GameNoise& noise, int n) {
    for (int i = 0; i < n; ++i) {
        const SpsaPerturbation p = s.nextPerturbation();
        uint64_t w, d, l;
        noise.play(hill, p, s.settings().gamesPerIteration, w, d, l);
        s.update(w, d, l);
    }
}

// The fields are name, value, minimum, maximum, step and the integer flag. Three spins and one
// fraction cover both kinds, and the space in "Gamma Width" makes the checkpoint tests carry a
// name of two words.
std::vector<SpsaParameter> fourParameters() {
    return {{"Alpha", -300, -500, 500, 20, true},
            {"Beta", 200, -500, 500, 20, true},
            {"Gamma Width", -100, -500, 500, 20, true},
            {"Delta", 0.9, 0, 1, 0.05, false}};
}

// Copies the current θ in parameter order, so a snapshot taken before an update keeps the old
// values.
std::vector<double> values(const SpsaState& s) {
    std::vector<double> out;
    for (const SpsaParameter& p : s.parameters()) out.push_back(p.value);
    return out;
}

}  // namespace

TEST(SpsaConvergence, NoisyQuadraticReachesItsOptimumFromFarAway) {
    // The start is 4.2, 2.4, 4 and 2.4 scales away from this optimum, a height of about -45.
    const Hill hill{{120, -40, 300, 0.3}, {100, 100, 100, 0.25}};
    // Each tolerance is 0.4 of its parameter's scale, so a parameter at the edge of it costs only
    // 0.16 of height.
    const std::vector<double> tolerance{40, 40, 40, 0.1};
    const int iterations = 4000;
    for (uint64_t seed : {1, 2, 3, 4, 5}) {
        SpsaSettings settings;
        settings.seed = seed;
        settings.A = iterations / 10;
        // The gain is derived from A and alpha, so A has to be set first; here A = 4000 / 10 =
        // 400.
        settings.a = spsaDefaultA(settings.A, settings.alpha);
        settings.gamesPerIteration = 2;
        SpsaState s(fourParameters(), settings);
        GameNoise noise;
        // The games get their own stream for each run, so a pass does not hang on one lucky series
        // of results.
        noise.rng = SplitMix64(seed * 7919);
        runIterations(s, hill, noise, iterations);
        const std::vector<double> got = values(s);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], hill.optimum[i], tolerance[i]) << "seed " << seed << ", " << s.parameters()[i].name;
        }
        // Each update counts as one iteration and adds its w + d + l games: 4000 iterations of 2
        // games make 8000.
        EXPECT_EQ(s.iteration(), uint64_t(iterations));
        EXPECT_EQ(s.games(), uint64_t(2 * iterations));
    }
}

// The step is value += a_k x c_k x score x Δ, with a_k = a / (A + k + 1)^0.602 and c_k = step / (k
// + 1)^0.101. In the first case k = 0 and A = 0 make both divisors 1, so X moves by 0.1 x 10 x 1 =
// 1 and Y by 0.1 x 4 x 1 = 0.4, each in the direction of its Δ. The score may be negative, which
// reverses the direction, or fractional.
TEST(SpsaUpdate, MovesEachParameterByTheDocumentedStep) {
    struct Case {
        double a, A, score;
        uint64_t iteration;
    };
    // Run to the given iteration with draws (no move), then one update.
    const Case cases[] = {{0.1, 0, 1, 0}, {0.5, 10, -2, 0}, {2.0, 100, 1.5, 7}, {0.3, 0, 0, 3}};
    for (const Case& c : cases) {
        SpsaSettings settings;
        settings.a = c.a;
        settings.A = c.A;
        settings.seed = 99;
        // Bounds of ±1000 are far beyond any step taken here and neither parameter is an integer,
        // so no clamping or rounding disturbs the exact comparisons below.
        SpsaState s({{"X", 100, -1000, 1000, 10, false}, {"Y", -50, -1000, 1000, 4, false}}, settings);
        // No perturbation is drawn beforehand: an update with none waiting still moves on by one
        // iteration, which the assertion on p.iteration confirms.
        for (uint64_t i = 0; i < c.iteration; ++i) s.update(0.0);
        const std::vector<double> before = values(s);
        const SpsaPerturbation p = s.nextPerturbation();
        ASSERT_EQ(p.iteration, c.iteration);
        // The + 1 keeps the base at 1 or more, even for A = 0 at iteration 0.
        const double ak = c.a / std::pow(c.A + c.iteration + 1, 0.602);
        const double steps[] = {10, 4};
        for (size_t i = 0; i < 2; ++i) {
            const double ck = steps[i] / std::pow(c.iteration + 1.0, 0.101);
            EXPECT_DOUBLE_EQ(p.c[i], ck);
            EXPECT_TRUE(p.delta[i] == 1 || p.delta[i] == -1);
            EXPECT_DOUBLE_EQ(p.plus[i], before[i] + ck * p.delta[i]);
            EXPECT_DOUBLE_EQ(p.minus[i], before[i] - ck * p.delta[i]);
        }
        s.update(c.score);
        EXPECT_EQ(s.iteration(), c.iteration + 1);
        for (size_t i = 0; i < 2; ++i)
            EXPECT_DOUBLE_EQ(s.parameters()[i].value, before[i] + ak * p.c[i] * c.score * p.delta[i]);
    }
}

// Covers the random signs first, then the queue of perturbations that builds up when several are
// drawn before their results arrive.
TEST(SpsaUpdate, BothSignsOfDeltaOccurAndWaitingDrawsApplyInOrder) {
    SpsaSettings settings;
    settings.seed = 5;
    SpsaState s({{"X", 0, -1000, 1000, 10, false}}, settings);
    int positive = 0;
    for (int i = 0; i < 200; ++i) positive += s.nextPerturbation().delta[0] > 0;
    // About 100 of 200 fair signs are positive, with a standard deviation near 7, so the limits
    // lie more than five deviations out. They catch a generator stuck on one sign, not a slight
    // bias.
    EXPECT_GT(positive, 60);
    EXPECT_LT(positive, 140);

    // Three drawn around the same θ, results applied oldest first: the same
    // values as applying each result to its own perturbation by hand.
    SpsaState batch({{"X", 0, -1000, 1000, 10, false}}, settings);
    // Copies are kept because each update uses up the oldest waiting perturbation, while the sum
    // below still needs its c and Δ.
    std::vector<SpsaPerturbation> drawn;
    for (int i = 0; i < 3; ++i) drawn.push_back(batch.nextPerturbation());
    EXPECT_EQ(batch.waiting(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drawn[i].iteration, uint64_t(i));
        // θ is still 0, so the point is the bare offset c x Δ. This holds for the later draws too,
        // since drawing alone does not move θ.
        EXPECT_EQ(drawn[i].plus[0], drawn[i].c[0] * drawn[i].delta[0]);
    }
    const double scores[] = {2, -1, 1};
    double expected = 0;
    for (int i = 0; i < 3; ++i) {
        // The gain belongs to the iteration of the draw. The terms are added in the order in which
        // the updates apply them, so both sums round alike.
        expected += batch.gainA(i) * drawn[i].c[0] * scores[i] * drawn[i].delta[0];
        batch.update(scores[i]);
    }
    EXPECT_EQ(batch.waiting(), 0u);
    EXPECT_DOUBLE_EQ(batch.parameters()[0].value, expected);
    // The total is the plain sum of the scores, 2 - 1 + 1, without gains or signs.
    EXPECT_DOUBLE_EQ(batch.resultTotal(), 2.0);
}

TEST(SpsaBounds, PointsAndValuesStayInsideBoundsUnderHugeGains) {
    SpsaSettings settings;
    // Large enough that almost any result other than a draw throws a value past its bounds, so the
    // clamping is at work throughout.
    settings.a = 1e6;
    settings.seed = 77;
    // "Low" and "High" start on a bound. The step of "Low" is wider than its whole range: from 0
    // the points 50 and -50 become 10 and 0. "Frac" does the same without rounding, and "Wide" has
    // room to move before it is clamped.
    const std::vector<SpsaParameter> start{{"Low", 0, 0, 10, 50, true},
                                           {"High", 10, 0, 10, 3, true},
                                           {"Frac", 0.5, 0.25, 0.75, 2, false},
                                           {"Wide", 7, -100000, 100000, 1000, true}};
    SpsaState s(start, settings);
    SplitMix64 noise(3);
    for (int i = 0; i < 2000; ++i) {
        const SpsaPerturbation p = s.nextPerturbation();
        for (size_t j = 0; j < start.size(); ++j) {
            const SpsaParameter& b = start[j];
            for (double x : {p.plus[j], p.minus[j]}) {
                EXPECT_GE(x, b.minimum) << b.name;
                EXPECT_LE(x, b.maximum) << b.name;
                if (b.integer) {
                    // Rounding cannot leave the range here, because the bounds of the integer
                    // parameters are whole numbers themselves.
                    EXPECT_EQ(x, std::round(x)) << b.name;
                }
            }
        }
        // Scores run from -2 to 2. The cast to int comes before the subtraction to keep it signed,
        // so that a draw of 0 gives -2 and does not wrap around.
        s.update(double(int(noise.below(5)) - 2));
        for (size_t j = 0; j < start.size(); ++j) {
            EXPECT_GE(s.parameters()[j].value, start[j].minimum);
            EXPECT_LE(s.parameters()[j].value, start[j].maximum);
        }
    }
    // With gains this large the values sit on their bounds most of the time.
    EXPECT_TRUE(s.parameters()[0].value == 0 || s.parameters()[0].value == 10);
}

TEST(SpsaBounds, IntegerParametersPlayWholePointsAndOthersDoNot) {
    struct Case {
        SpsaParameter p;
        double plusUp, minusUp;  // θ+ and θ− when Δ = +1
    };
    // At iteration 0 the divisor of c is 1, so the offset is exactly the step and the expected
    // points can be read off as value ± step, before clamping and rounding.
    const Case cases[] = {
        {{"Spin", 10, 0, 100, 0.7, true}, 11, 9},      // 10.7 and 9.3 rounded
        {{"Spin", 10, 0, 100, 0.4, true}, 10, 10},     // too small a step to move a spin
        {{"Spin", 99, 0, 100, 2.6, true}, 100, 96},    // clamped, then 96.4 rounded
        {{"Real", 0.5, 0, 1, 0.1, false}, 0.6, 0.4},   // kept as is
        {{"Real", 0.95, 0, 1, 0.1, false}, 1.0, 0.85}  // clamped only
    };
    for (const Case& c : cases) {
        SpsaSettings settings;
        SpsaState s({c.p}, settings);
        const SpsaPerturbation p = s.nextPerturbation();
        // The sign of Δ is random: with Δ = -1, θ+ is the lower point. Swapping the two makes the
        // expected values hold for either sign.
        const double up = p.delta[0] > 0 ? p.plus[0] : p.minus[0];
        const double down = p.delta[0] > 0 ? p.minus[0] : p.plus[0];
        EXPECT_DOUBLE_EQ(up, c.plusUp) << c.p.name << " " << c.p.value;
        EXPECT_DOUBLE_EQ(down, c.minusUp) << c.p.name << " " << c.p.value;
    }
    // θ itself stays fractional between the integer points it plays.
    SpsaSettings settings;
    // With step 1 and score 1 the value moves by the first gain alone. Rounding it after each
    // update would lose every move smaller than half a unit.
    SpsaState s({{"Spin", 10, 0, 100, 1, true}}, settings);
    s.update(1.0);
    EXPECT_NE(s.parameters()[0].value, std::round(s.parameters()[0].value));
}

// Compares a run of 500 iterations with one that is saved and reloaded at the split. Equality is
// exact, without tolerances, so a value rounded in the checkpoint or a generator out of step would
// show.
TEST(SpsaCheckpoint, ResumedRunRepeatsTheUninterruptedRun) {
    const Hill hill{{120, -40, 300, 0.3}, {100, 100, 100, 0.25}};
    SpsaSettings settings;
    settings.seed = 42;
    settings.A = 50;
    settings.a = spsaDefaultA(settings.A, settings.alpha);
    // The splits include a state that has not been updated yet and one with a single iteration
    // left.
    for (int split : {0, 1, 137, 499}) {
        SpsaState whole(fourParameters(), settings);
        // This generator and the one of the split run start from the same seed. The split run
        // keeps using its own after the reload, so both runs see the same games in the same order.
        GameNoise noiseWhole;
        runIterations(whole, hill, noiseWhole, 500);

        SpsaState first(fourParameters(), settings);
        GameNoise noise;
        runIterations(first, hill, noise, split);
        // Draws waiting for their games are not saved: the resumed run
        // draws them again.
        first.nextPerturbation();
        first.nextPerturbation();
        // Two perturbations are waiting here. The text must hold the generator as it stood before
        // they were drawn, or the resumed run would continue with other signs than the whole one.
        std::optional<SpsaState> resumed = SpsaState::parse(first.serialise());
        ASSERT_TRUE(resumed.has_value()) << split;
        EXPECT_EQ(resumed->waiting(), 0u);
        // Only applied results count as iterations, so the two waiting draws leave the number at
        // split.
        EXPECT_EQ(resumed->iteration(), uint64_t(split));
        runIterations(*resumed, hill, noise, 500 - split);

        EXPECT_EQ(resumed->serialise(), whole.serialise()) << split;
        EXPECT_EQ(values(*resumed), values(whole)) << split;
        EXPECT_EQ(resumed->startValues(), whole.startValues());
        // Drawing once more on both sides shows that the generators, and not only the values,
        // ended in the same state.
        const SpsaPerturbation a = resumed->nextPerturbation(), b = whole.nextPerturbation();
        EXPECT_EQ(a.delta, b.delta);
        EXPECT_EQ(a.plus, b.plus);
    }
}

TEST(SpsaCheckpoint, SavedFileLoadsBackAndLeavesNoTemporary) {
    SpsaSettings settings;
    settings.seed = 8;
    SpsaState s(fourParameters(), settings);
    // Gives 5 wins (odd i) and 4 losses (i = 0, 3, 6, 9). The totals differ, so a checkpoint that
    // swapped the two would be noticed below.
    for (int i = 0; i < 10; ++i) s.update(uint64_t(i % 2), 0, uint64_t(i % 3 == 0));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "brenvik_spsa_test";
    // Accepts a directory that already exists, such as one left by an earlier run.
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "tune.ckpt").string();
    ASSERT_TRUE(s.save(path));
    ASSERT_TRUE(s.save(path));  // over an existing one
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const std::optional<SpsaState> back = SpsaState::load(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->serialise(), s.serialise());
    EXPECT_EQ(back->plusWins(), s.plusWins());
    EXPECT_EQ(back->plusLosses(), s.plusLosses());
    // A file that is not there yields an empty optional, the same answer as damaged text.
    EXPECT_FALSE(SpsaState::load((dir / "missing.ckpt").string()).has_value());
    std::filesystem::remove_all(dir);
}

TEST(SpsaCheckpoint, DamagedCheckpointsAreRefused) {
    SpsaSettings settings;
    settings.seed = 3;
    SpsaState s(fourParameters(), settings);
    for (int i = 0; i < 5; ++i) s.update(1.0);
    const std::string good = s.serialise();
    // The untouched text has to parse, or the refusals below would prove nothing about the damage.
    ASSERT_TRUE(SpsaState::parse(good).has_value());

    // Changes the first occurrence only. A failed search returns an empty text, which the parser
    // refuses as well, so the expectation is what reveals a case that no longer edits anything.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? std::string() : t.replace(at, from.size(), to);
    };
    // Returns the whole line with its newline. The key must be present, since npos + 1 wraps to 0
    // and would select the first line. The leading newline ties the match to the start of a line,
    // and the space ending each key keeps "a " apart from "alpha " and "param " apart from
    // "parameters ".
    auto lineStarting = [&](const std::string& key) {
        const size_t at = good.find("\n" + key) + 1;
        return good.substr(at, good.find('\n', at) - at + 1);
    };
    const std::string firstParam = lineStarting("param ");
    struct Case {
        const char* what;
        std::string text;
    };
    // Numbers are written in hexadecimal floating point: 0x1p+20 is 1048576, above the maximum
    // 0x1.f4p+8 = 500, and in the next case the minimum 0x1p+3 = 8 exceeds the maximum 0x1p+2 = 4.
    // Cutting four characters removes the closing end line. The case with swapped fields relies on
    // the alpha line standing directly before the gamma line. Dropping or doubling a param line
    // leaves the stored count as it was, so the two disagree.
    const Case cases[] = {
        {"empty", ""},
        {"wrong header", replace("brenvik-spsa 1", "brenvik-spsa 2")},
        {"truncated before the end line", good.substr(0, good.size() - 4)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"missing field", replace(lineStarting("gamma "), "")},
        {"fields out of order",
         replace(lineStarting("alpha ") + lineStarting("gamma "), lineStarting("gamma ") + lineStarting("alpha "))},
        {"bad number", replace(lineStarting("iteration "), "iteration 12x\n")},
        {"negative iteration", replace(lineStarting("iteration "), "iteration -1\n")},
        {"generator missing its value", replace(lineStarting("generator "), "generator\n")},
        {"extra value on a line", replace(lineStarting("a "), "a 0x1p-3 7\n")},
        {"zero games per iteration", replace(lineStarting("games-per-iteration "), "games-per-iteration 0\n")},
        {"fewer parameters than counted", replace(firstParam, "")},
        {"more parameters than counted", replace(firstParam, firstParam + firstParam)},
        {"zero parameters", replace(lineStarting("parameters "), "parameters 0\n")},
        {"value above its maximum", replace(firstParam, "param 0x1p+20 0x0p+0 -0x1.f4p+8 0x1.f4p+8 0x1p+2 1 X\n")},
        {"minimum above maximum", replace(firstParam, "param 0x0p+0 0x0p+0 0x1p+3 0x1p+2 0x1p+2 1 X\n")},
        {"zero step", replace(firstParam, "param 0x0p+0 0x0p+0 -0x1p+2 0x1p+2 0x0p+0 1 X\n")},
        {"bad integer flag", replace(firstParam, "param 0x0p+0 0x0p+0 -0x1p+2 0x1p+2 0x1p+0 2 X\n")},
        {"parameter without a name", replace(firstParam, "param 0x0p+0 0x0p+0 -0x1p+2 0x1p+2 0x1p+0 1\n")},
        {"not a number", replace(lineStarting("result-sum "), "result-sum nan\n")},
        {"junk after the end", good + "param 0 0 0 0 1 1 Z\n"},
    };
    for (const Case& c : cases) EXPECT_FALSE(SpsaState::parse(c.text).has_value()) << c.what;
}

TEST(SpsaParameters, ReadsTheParameterFile) {
    std::string error;
    // The last four fields are the numbers and everything before them is the name, which may
    // therefore contain spaces. Blank lines and text after # are skipped. The file has no integer
    // flag: the value 0.5 makes the second parameter fractional.
    const auto got = parseSpsaParameters(
        "# name value min max step\n"
        "FutilityMargin 120 0 400 10\n"
        "\n"
        "Use Some Thing 0.5 0 1 0.05   # a fraction\n"
        "Aspiration  -7 -20 20 1.5\n",
        error);
    ASSERT_TRUE(got.has_value()) << error;
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].name, "FutilityMargin");
    EXPECT_TRUE((*got)[0].integer);
    EXPECT_EQ((*got)[0].maximum, 400);
    EXPECT_EQ((*got)[1].name, "Use Some Thing");
    EXPECT_FALSE((*got)[1].integer);
    EXPECT_EQ((*got)[1].step, 0.05);
    EXPECT_EQ((*got)[2].value, -7);
    EXPECT_TRUE((*got)[2].integer);  // a fractional step does not make a spin fractional

    // In order: two texts without any parameter, a missing field, a word for a number, a value
    // above its maximum, bounds the wrong way round, a zero step, a negative step and a repeated
    // name.
    const char* bad[] = {"",
                         "# only a comment\n",
                         "X 1 0 2\n",
                         "X one 0 2 1\n",
                         "X 3 0 2 1\n",
                         "X 1 2 0 1\n",
                         "X 1 0 2 0\n",
                         "X 1 0 2 -1\n",
                         "X 1 0 2 1\nX 1 0 2 1\n"};
    for (const char* text : bad) EXPECT_FALSE(parseSpsaParameters(text, error).has_value()) << text;
}

TEST(SpsaHeader, PrintsOneConstantPerParameter) {
    // Integer parameters are rounded to the nearest whole number, halves away from zero: 119.6
    // gives 120 and -2.5 gives -3. Names become valid identifiers: spaces and hyphens turn into
    // underscores, and a leading digit gets one in front.
    const std::vector<SpsaParameter> params{{"FutilityMargin", 119.6, 0, 400, 10, true},
                                            {"Use Some-Thing", 0.25, 0, 1, 0.05, false},
                                            {"3rd", -2.5, -10, 10, 1, true}};
    EXPECT_EQ(spsaHeaderLines(params),
              "constexpr int FutilityMargin = 120;\n"
              "constexpr double Use_Some_Thing = 0.25;\n"
              "constexpr int _3rd = -3;\n");
}
