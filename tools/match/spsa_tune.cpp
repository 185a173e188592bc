// Tunes an engine's UCI spin options by SPSA: each iteration plays a pair of
// games, one opening with colours reversed, between the engine set to θ+ and
// to θ−, and moves θ by the result (see match/spsa.h for the gains).
//
//   spsa_tune --engine cmd=build/brenvik [arg=X] [option.NAME=VALUE]...
//             --params tune.txt (lines: NAME VALUE MIN MAX STEP)
//             (--openings FILE | --startpos) (--tc 5+0.05 | --nodes N)
//             --iterations N [--concurrency N] --checkpoint FILE
//             [--seed N] [--a X] [--A X]
//
// With --concurrency N, N iterations are drawn around the same θ and played
// at once, each its own two-game match; their results are applied in
// iteration order once the whole batch is in. The checkpoint is written after
// every update; when it exists at the start the run resumes from it (its
// parameters, gains and seed win over the command line). The values are
// printed at the end as lines for a C++ header.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/engine_setup.h"
#include "common/rng.h"
#include "match/match_runner.h"
#include "match/spsa.h"

using namespace Brenvik::Match;
using namespace Brenvik::Tools;

namespace {

// Returns 2 so that main can write "return usage(...)" for a bad argument, an unreadable file or a
// damaged checkpoint alike; a finished run returns 0.
int usage(const char* why) {
    std::fprintf(stderr, "spsa_tune: %s\n", why);
    std::fprintf(stderr,
                 "usage: spsa_tune --engine cmd=PATH [arg=X] [option.NAME=VALUE]... --params FILE\n"
                 "                 (--openings FILE [--chess960] | --startpos) (--tc BASE[+INC] | --nodes N)\n"
                 "                 --iterations N [--concurrency N] --checkpoint FILE [--seed N] [--a X] [--A X]\n");
    return 2;
}

// Integer parameters are rounded to the nearest whole number, halves away from zero, so 12.5 is
// sent as "13". Others keep nine significant digits.
std::string optionValue(const SpsaParameter& p, double v) {
    if (p.integer) return std::to_string(std::llround(v));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// Values are matched to parameters by index, so both vectors must have the same length and order.
// The tuned options are appended after those given with --engine, so an option named in both
// places stands in the list twice, the tuned value later.
EngineConfig withValues(const EngineConfig& base, const std::string& name, const std::vector<SpsaParameter>& params,
                        const std::vector<double>& values) {
    EngineConfig e = base;
    e.name = name;
    for (size_t i = 0; i < params.size(); ++i)
        e.options.emplace_back(params[i].name, optionValue(params[i], values[i]));
    return e;
}

// Fractions are cut off and negative times count as zero. 3725.9 seconds become 3725, which gives
// 1h02m05s; hours are not wrapped into days.
std::string duration(double seconds) {
    const long s = long(std::max(0.0, seconds));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%ldh%02ldm%02lds", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}

// The three parameters furthest from where the run started, in steps.
std::string mostMoved(const SpsaState& state) {
    const auto& params = state.parameters();
    std::vector<size_t> order(params.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Dividing by the step makes parameters of different scale comparable: 100 moved to 112 with
    // step 4 scores 3, while 1.0 moved to 1.5 with step 0.1 scores 5 and is listed first.
    auto moved = [&](size_t i) { return std::abs(params[i].value - state.startValues()[i]) / params[i].step; };
    // Only the indices are sorted, so params and startValues() stay aligned. Being stable, the
    // sort keeps equal movers in parameter order, so a run where nothing has moved yet shows the
    // first three.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return moved(x) > moved(y); });
    std::ostringstream out;
    for (size_t j = 0; j < std::min<size_t>(3, order.size()); ++j) {
        const size_t i = order[j];
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s%s %g->%.2f", j ? ", " : "", params[i].name.c_str(),
                      state.startValues()[i], params[i].value);
        out << buffer;
    }
    return out.str();
}

}  // namespace

int main(int argc, char* argv[]) {
    initEngineForTools();
    EngineConfig base;
    std::string paramsPath, openingsPath, checkpointPath;
    bool chess960 = false, startpos = false, haveLimit = false, haveA = false, haveBigA = false;
    TimeControl tc;
    int iterations = 0, concurrency = 1;
    SpsaSettings settings;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument by advancing i. The reference a still names the option
        // itself, so when a number fails to parse or is out of range, the chain falls through to
        // the last else and reports the right option.
        auto value = [&](double& out) { return i + 1 < args.size() && parseNumber(args[++i], out); };
        double v = 0;
        if (a == "--engine") {
            // Takes every following item up to the next one that begins with "--". An engine
            // argument that itself begins with dashes still gets through, because it is written as
            // arg=--name.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                const std::string item = args[++i];
                if (const std::string why = applyEngineSetting(base, item); !why.empty()) return usage(why.c_str());
            }
        } else if (a == "--params" && i + 1 < args.size()) {
            paramsPath = args[++i];
        } else if (a == "--openings" && i + 1 < args.size()) {
            openingsPath = args[++i];
        } else if (a == "--chess960") {
            chess960 = true;
        } else if (a == "--startpos") {
            startpos = true;
        } else if (a == "--tc" && i + 1 < args.size()) {
            if (!parseTimeControl(args[++i], tc)) return usage("bad --tc, expected [moves/]seconds[+increment]");
            haveLimit = true;
        } else if (a == "--nodes" && value(v) && v >= 1) {
            // Starts from a fresh TimeControl, so a --tc given earlier on the command line is
            // dropped rather than combined with the node limit.
            tc = TimeControl{};
            tc.nodes = uint64_t(v);
            haveLimit = true;
        } else if (a == "--iterations" && value(v) && v >= 1) {
            iterations = int(v);
        } else if (a == "--concurrency" && value(v) && v >= 1) {
            concurrency = int(v);
        } else if (a == "--checkpoint" && i + 1 < args.size()) {
            checkpointPath = args[++i];
        } else if (a == "--seed" && value(v) && v >= 0) {
            settings.seed = uint64_t(v);
        } else if (a == "--a" && value(settings.a) && settings.a > 0) {
            haveA = true;
        } else if (a == "--A" && value(settings.A) && settings.A >= 0) {
            haveBigA = true;
        } else {
            return usage(("bad argument: " + a).c_str());
        }
    }
    // The engine, the limit, the iteration count and the openings are needed on a resumed run too;
    // only --params may be left out then, since its values come from the checkpoint.
    if (base.program.empty()) return usage("give --engine cmd=PATH");
    if (!haveLimit) return usage("give --tc or --nodes");
    if (iterations < 1) return usage("give --iterations N");
    if (checkpointPath.empty()) return usage("give --checkpoint FILE");
    std::vector<Opening> openings;
    // --startpos wins when --openings is given as well; the file is then not read.
    if (startpos) {
        openings.push_back({"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false});
    } else {
        if (openingsPath.empty()) return usage("give --openings FILE or --startpos");
        openings = loadOpenings(openingsPath, chess960);
        if (openings.empty()) return usage(("no openings read from " + openingsPath).c_str());
    }

    std::optional<SpsaState> state;
    // Existence is tested apart from loading, so that a file which is there but cannot be loaded
    // ends the run instead of being replaced by a fresh state.
    if (std::filesystem::exists(checkpointPath)) {
        state = SpsaState::load(checkpointPath);
        if (!state) return usage(("damaged checkpoint " + checkpointPath + ", not overwritten").c_str());
        std::fprintf(stderr, "spsa_tune: resuming %s at iteration %llu\n", checkpointPath.c_str(),
                     (unsigned long long)state->iteration());
    } else {
        if (paramsPath.empty()) return usage("give --params FILE");
        std::ifstream in(paramsPath);
        if (!in) return usage(("cannot read " + paramsPath).c_str());
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        const auto params = parseSpsaParameters(text.str(), error);
        if (!params) return usage((paramsPath + ": " + error).c_str());
        // A defaults to a tenth of the planned iterations, 500 for 5000. It has to be settled
        // before the next line, because the default for a is computed from it.
        if (!haveBigA) settings.A = iterations / 10.0;
        if (!haveA) settings.a = spsaDefaultA(settings.A, settings.alpha);
        settings.gamesPerIteration = 2;
        state.emplace(*params, settings);
        // Saving before the first game shows at once that the path cannot be written, not after a
        // batch has been played.
        if (!state->save(checkpointPath)) return usage(("cannot write " + checkpointPath).c_str());
    }

    const int64_t started = monotonicMs();
    // --iterations is the total for the whole tuning, not for this run: resuming at 300 with 1000
    // plays 700 more, and resuming at 1000 goes straight to printing the values.
    const uint64_t firstIteration = state->iteration(), lastIteration = uint64_t(iterations);
    uint64_t gamesThisRun = 0;
    while (state->iteration() < lastIteration) {
        // The last batch shrinks to what is left, so with concurrency 8 at iteration 996 of 1000
        // only four matches are played.
        const uint64_t batch = std::min<uint64_t>(uint64_t(concurrency), lastIteration - state->iteration());
        std::vector<SpsaPerturbation> points;
        std::vector<MatchSettings> matches;
        for (uint64_t j = 0; j < batch; ++j) {
            points.push_back(state->nextPerturbation());
            // This reference is good only within this pass, as the next push_back may move the
            // vector's elements.
            const SpsaPerturbation& p = points.back();
            MatchSettings m;
            m.engines = {withValues(base, "plus", state->parameters(), p.plus),
                         withValues(base, "minus", state->parameters(), p.minus)};
            m.timeControl = tc;
            // One opening per iteration, chosen from the seed and iteration
            // alone, so that a resumed run plays the same ones.
            SplitMix64 pick(state->settings().seed ^ (p.iteration * 0x9E3779B97F4A7C15ULL));
            // The index also depends on how many openings were read, so repeating the same choices
            // after a resume takes the same openings file.
            m.openings = {openings[pick.below(openings.size())]};
            m.games = state->settings().gamesPerIteration;
            // The parallel play comes from one thread per match below, so each match stays at one
            // game at a time.
            m.concurrency = 1;
            m.shuffleOpenings = false;
            m.seed = state->settings().seed + p.iteration;
            m.quiet = true;
            matches.push_back(m);
        }
        // Sized before the threads start, so each worker writes only its own slot and no lock is
        // needed. The index j is captured by value because the loop goes on changing it;
        // everything else may be captured by reference since all threads are joined within this
        // scope.
        std::vector<MatchSummary> results(batch);
        std::vector<std::thread> workers;
        for (uint64_t j = 0; j < batch; ++j) workers.emplace_back([&, j] { results[j] = runMatch(matches[j]); });
        for (auto& w : workers) w.join();
        for (uint64_t j = 0; j < batch; ++j) {
            const MatchTally& t = results[j].tally;
            state->update(t.wins, t.draws, t.losses);
            gamesThisRun += t.games();
            // Unlike the first save, a failure here is only reported: the values in memory are
            // still good, and the next update tries to write again.
            if (!state->save(checkpointPath))
                std::fprintf(stderr, "spsa_tune: cannot write checkpoint %s\n", checkpointPath.c_str());
            const double seconds = double(monotonicMs() - started) / 1000;
            const double rate = seconds > 0 ? double(gamesThisRun) / seconds : 0;
            const double done = double(state->iteration() - firstIteration);
            // Based on this run's iterations alone, so those done before a resume do not distort
            // the pace. With 40 done in 600 seconds and 60 left, it gives 15 * 60 = 900 seconds.
            const double left = done > 0 ? seconds / done * double(lastIteration - state->iteration()) : 0;
            std::fprintf(stderr, "iteration %llu/%llu games %llu (+%llu =%llu -%llu) %.2f games/s, %s left; %s\n",
                         (unsigned long long)state->iteration(), (unsigned long long)lastIteration,
                         (unsigned long long)state->games(), (unsigned long long)t.wins, (unsigned long long)t.draws,
                         (unsigned long long)t.losses, rate, duration(left).c_str(), mostMoved(*state).c_str());
        }
    }
    // Progress goes to stderr, so stdout can be redirected to collect these lines.
    std::cout << spsaHeaderLines(state->parameters()) << std::flush;
    return 0;
}
