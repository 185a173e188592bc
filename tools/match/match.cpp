// Plays two UCI engine configurations against each other and reports the
// result as an Elo difference with its 95% interval (per game and per pair of
// games on one opening), optionally as an SPRT.
//
//   match --engine name=new cmd=build/brenvik "option.EvalFile=net.nnue"
//         --engine name=old cmd=build/brenvik "option.Use NNUE=false"
//         --openings ../shared/openings/balanced.epd --games 400 --concurrency 8
//         --tc 10+0.1 | --tc 40/4 | --nodes 20000 | --movetime 100   [--pgn games.pgn]
//         [--sprt 0 5 [--alpha 0.05 --beta 0.05]] [--seed 1] [--chess960]
//
// SIGINT or SIGTERM stops it: the games in progress are played out and the
// summary covers the games played; a second signal ends it at once.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/engine_setup.h"
#include "match/match_runner.h"

using namespace Brenvik::Match;
using namespace Brenvik::Tools;

namespace {

std::atomic<bool> interrupted{false};

// The first signal lets the games in progress finish and the summary be
// written; a second one ends the runner at once.
extern "C" void onSignal(int signal) {
    interrupted = true;
    std::signal(signal, SIG_DFL);
}

int usage(const char* why) {
    std::fprintf(stderr, "match: %s\n", why);
    std::fprintf(stderr,
                 "usage: match --engine name=A cmd=PATH [arg=X] [option.NAME=VALUE]... --engine ...\n"
                 "             (--openings FILE [--chess960] | --startpos) --games N [--concurrency N]\n"
                 "             (--tc [MOVES/]BASE[+INC] | --nodes N | --movetime MS) [--pgn FILE] [--seed N]\n"
                 "             [--sprt ELO0 ELO1 [--alpha A] [--beta B]] [--max-plies N] [--time-margin MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    initEngineForTools();
    MatchSettings s;
    std::vector<EngineConfig> engines;
    std::string openingsPath;
    bool chess960 = false, startpos = false, haveLimit = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](double& out) { return i + 1 < args.size() && parseNumber(args[++i], out); };
        double v = 0;
        if (a == "--engine") {
            EngineConfig e;
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                const std::string item = args[++i];
                if (const std::string why = applyEngineSetting(e, item); !why.empty()) return usage(why.c_str());
            }
            if (e.program.empty()) return usage("an engine needs cmd=PATH");
            if (e.name.empty()) e.name = "engine" + std::to_string(engines.size() + 1);
            engines.push_back(e);
        } else if (a == "--openings" && i + 1 < args.size()) {
            openingsPath = args[++i];
        } else if (a == "--chess960") {
            chess960 = true;
        } else if (a == "--startpos") {
            startpos = true;
        } else if (a == "--games" && value(v) && v >= 1) {
            s.games = int(v);
        } else if (a == "--concurrency" && value(v) && v >= 1) {
            s.concurrency = int(v);
        } else if (a == "--tc" && i + 1 < args.size()) {
            if (!parseTimeControl(args[++i], s.timeControl))
                return usage("bad --tc, expected [moves/]seconds[+increment]");
            haveLimit = true;
        } else if (a == "--nodes" && value(v) && v >= 1) {
            s.timeControl = TimeControl{};
            s.timeControl.nodes = uint64_t(v);
            haveLimit = true;
        } else if (a == "--movetime" && value(v) && v >= 1) {
            s.timeControl = TimeControl{};
            s.timeControl.moveTimeMs = int64_t(v);
            haveLimit = true;
        } else if (a == "--pgn" && i + 1 < args.size()) {
            s.pgnPath = args[++i];
        } else if (a == "--seed" && value(v)) {
            s.seed = uint64_t(v);
        } else if (a == "--sprt" && value(s.elo0) && value(s.elo1)) {
            s.sprtEnabled = true;
        } else if (a == "--alpha" && value(s.alpha) && s.alpha > 0 && s.alpha < 1) {
        } else if (a == "--beta" && value(s.beta) && s.beta > 0 && s.beta < 1) {
        } else if (a == "--max-plies" && value(v) && v >= 1) {
            s.maxPlies = int(v);
        } else if (a == "--time-margin" && value(v) && v >= 0) {
            s.timeMarginMs = int(v);
        } else if (a == "--no-shuffle") {
            s.shuffleOpenings = false;
        } else if (a == "--quiet") {
            s.quiet = true;
        } else {
            return usage(("bad argument: " + a).c_str());
        }
    }
    if (engines.size() != 2) return usage("exactly two --engine configurations are needed");
    if (!haveLimit) return usage("give --tc, --nodes or --movetime");
    s.engines = {engines[0], engines[1]};
    if (startpos) {
        s.openings.push_back({"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false});
    } else {
        if (openingsPath.empty()) return usage("give --openings FILE or --startpos");
        s.openings = loadOpenings(openingsPath, chess960);
        if (s.openings.empty()) return usage(("no openings read from " + openingsPath).c_str());
    }

    // Installed even where the shell left them ignored, as it does for a
    // job started in the background.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    s.interrupt = &interrupted;
    const MatchSummary summary = runMatch(s);
    std::cout << describeSummary(s, summary) << std::flush;
    return 0;
}
