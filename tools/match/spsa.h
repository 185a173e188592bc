// The core of the SPSA tuner: simultaneous perturbation of every parameter
// at once, a pair of games between the two perturbed points as the noisy
// measurement, and a step along the estimated gradient. Pure (no engines),
// so it can be driven by a match runner or by a synthetic objective.
//
// Iteration k (from 0) uses the gains
//     a_k   = a / (A + k + 1)^alpha
//     c_k,i = step_i / (k + 1)^gamma
// draws Δ_i = ±1 for every parameter, and measures the points
//     θ+ = clamp(θ + c_k Δ),  θ− = clamp(θ − c_k Δ)
// (rounded to whole numbers for integer parameters). With r the result of θ+
// against θ− over the iteration's games, as wins minus losses of θ+ (so
// r ≈ y(θ+) − y(θ−) in units of games), the update is
//     θ_i ← clamp(θ_i + a_k · c_k,i · r · Δ_i).
// This is the usual gradient step a_k · r / (2 c_k,i Δ_i) scaled by 2 c_k,i²,
// so that a is free of units: one net won game moves each parameter by a_k
// of its current perturbation. The default a makes that first move a tenth
// of a step (a = 0.1 · (A + 1)^alpha), with A a tenth of the planned run.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/rng.h"

namespace Brenvik::Match {

struct SpsaParameter {
    std::string name;
    double value = 0, minimum = 0, maximum = 0, step = 1;
    bool integer = true;  // a UCI spin: the points played are whole numbers
};

struct SpsaSettings {
    double a = 0.1, A = 0, alpha = 0.602, gamma = 0.101;
    uint64_t seed = 1;
    int gamesPerIteration = 2;
};

// The default a for a given A: the first move after one net won game is a
// tenth of each parameter's step.
double spsaDefaultA(double bigA, double alpha);

// One line per parameter, "NAME VALUE MIN MAX STEP" (the name may hold
// spaces, as UCI option names do; '#' starts a comment). A parameter is
// integer-valued when its value, minimum and maximum are whole numbers.
// Nothing on any error, with the reason in error.
std::optional<std::vector<SpsaParameter>> parseSpsaParameters(const std::string& text, std::string& error);

struct SpsaPerturbation {
    uint64_t iteration = 0;
    std::vector<int> delta;     // ±1 per parameter
    std::vector<double> c;      // c_k,i
    std::vector<double> plus;   // θ+, clamped (and rounded)
    std::vector<double> minus;  // θ−
    uint64_t generatorAfter = 0;
};

class SpsaState {
public:
    SpsaState(std::vector<SpsaParameter> parameters, const SpsaSettings& settings);

    // The perturbation of the next iteration not yet drawn: iteration() plus
    // the draws still waiting for their update. Several may be drawn before
    // their results come back (games played in parallel); all are taken
    // around the current θ, and update() applies results in drawing order.
    SpsaPerturbation nextPerturbation();
    // The result of θ+ against θ− for the oldest waiting perturbation (one
    // is drawn first if none waits): wins minus losses of θ+.
    void update(double score);
    // As above, with the games' tally of θ+ kept in the statistics.
    void update(uint64_t wins, uint64_t draws, uint64_t losses);

    const std::vector<SpsaParameter>& parameters() const { return params; }
    const std::vector<double>& startValues() const { return start; }
    const SpsaSettings& settings() const { return config; }
    uint64_t iteration() const { return k; }
    size_t waiting() const { return pending.size(); }
    uint64_t games() const { return wins + draws + losses; }
    uint64_t plusWins() const { return wins; }
    uint64_t plusDraws() const { return draws; }
    uint64_t plusLosses() const { return losses; }
    double resultTotal() const { return resultSum; }  // sum of the results given to update()
    double gainA(uint64_t iteration) const;
    double gainC(uint64_t iteration, size_t parameter) const;

    // Text, one field a line; doubles in hexadecimal so the round trip is
    // exact. Waiting perturbations are not kept: a resumed run draws them
    // again from the saved generator, so it sees the same Δ sequence.
    std::string serialise() const;
    static std::optional<SpsaState> parse(const std::string& text);
    // Writes to path + ".tmp" and renames it over path.
    bool save(const std::string& path) const;
    static std::optional<SpsaState> load(const std::string& path);

private:
    void apply(const SpsaPerturbation& p, double score);

    std::vector<SpsaParameter> params;
    std::vector<double> start;
    SpsaSettings config;
    uint64_t k = 0;
    Tools::SplitMix64 rng;      // the generator as of iteration k
    Tools::SplitMix64 drawRng;  // ahead of it by the waiting draws
    std::deque<SpsaPerturbation> pending;
    uint64_t wins = 0, draws = 0, losses = 0;
    double resultSum = 0;
};

// The values for pasting into a C++ header, one line per parameter:
//     constexpr int NAME = 123;      (integer parameters, rounded)
//     constexpr double NAME = 0.25;  (others)
// with characters that cannot be in an identifier turned into '_'.
std::string spsaHeaderLines(const std::vector<SpsaParameter>& parameters);

}  // namespace Brenvik::Match
