// A sequence of UCI lines from outside, run through the engine's own command
// loop as if a GUI had sent it, ending with the end of input. Lines are
// passed on as they are, except where a command would make the run slow or
// touch files: the depth, nodes and time of searches are capped, the hash and
// thread counts kept small, "bench" kept to the current position, the debug
// log and the network file left alone (the network reader has a target of
// its own) and tablebase paths pointed at the real tables.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/engine.h"
#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/uci.h"
#include "fuzz_support.h"
#include "network/loader.h"
#include "search/thread.h"
#include "tablebases/registry.h"

using namespace Brenvik;

namespace {

constexpr size_t MAX_LINES = 64;

bool sameName(const std::string& a, const std::string& b) {
    CaseInsensitiveLess less;
    return !less(a, b) && !less(b, a);
}

// The word with the number it starts with capped (the engine reads "6m" as
// 6); unchanged when it starts with no number.
std::string capped(const std::string& word, double cap) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || !std::isfinite(v)) return word;
    return v > cap ? std::to_string(int64_t(cap)) : word;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Caps for the numbers after the words of "go" that limit a search.
double goCap(const std::string& word) {
    if (word == "depth") return 6;
    if (word == "nodes") return 20000;
    if (word == "movetime") return 20;
    if (word == "mate") return 4;
    if (word == "perft") return 3;
    if (word == "wtime" || word == "btime") return 200;
    if (word == "winc" || word == "binc") return 10;
    return -1;
}

// The line to run in place of the given one; empty to leave it out.
std::string tamed(const std::string& line, bool& touchedTables) {
    std::vector<std::string> w = wordsOf(line);
    if (w.empty()) return line;
    if (w[0] == "go") {
        for (size_t i = 1; i + 1 < w.size(); ++i) {
            if (w[i] == "searchmoves") break;
            const double cap = goCap(w[i]);
            if (cap >= 0) w[i + 1] = capped(w[i + 1], cap);
        }
        return joined(w);
    }
    if (w[0] == "bench") {
        // Hash, threads, limit, source, limit type, evaluation mode.
        std::string type = w.size() > 5 ? w[5] : "depth";
        if (type != "depth" && type != "nodes" && type != "movetime" && type != "perft" && type != "eval")
            type = "depth";
        const double cap = type == "depth" ? 3 : type == "nodes" ? 2000 : type == "perft" ? 2 : 5;
        std::string out = "bench " + capped(w.size() > 1 ? w[1] : "1", 4) + " " + capped(w.size() > 2 ? w[2] : "1", 2) +
                          " " + capped(w.size() > 3 ? w[3] : "1", cap) + " current " + type;
        if (w.size() > 6) out += " " + w[6];
        return out;
    }
    if (w[0] == "setoption") {
        std::string name, value;
        size_t i = 2;
        for (; i < w.size() && w[i] != "value"; ++i) name += (name.empty() ? "" : " ") + w[i];
        const size_t valueAt = i + 1;
        if (sameName(name, OptionName::DEBUG_LOG_FILE) || sameName(name, OptionName::EVAL_FILE)) return "";
        if (sameName(name, OptionName::HASH) && valueAt < w.size()) w[valueAt] = capped(w[valueAt], 4);
        if (sameName(name, OptionName::THREADS) && valueAt < w.size()) w[valueAt] = capped(w[valueAt], 2);
        if (sameName(name, OptionName::SYZYGY_PATH)) {
            touchedTables = true;
            if (valueAt < w.size() && w[valueAt] != "<empty>") {
                w.resize(valueAt);
                w.push_back(BRENVIK_SYZYGY_DIR);
            }
        }
        return joined(w);
    }
    return line;
}

// The fuzzed engine, made on first use.
Engine& engine() {
    static Engine theEngine;
    return theEngine;
}

void initEngine() {
    static const bool done = [] {
        Fuzzing::silenceStandardOutput();
        static char program[] = "brenvik";
        char* argv[] = {program, nullptr};
        recordCommandLine(1, argv);
        engine().start();
        engine().options.assign(OptionName::HASH, "1");
        return true;
    }();
    (void)done;
}

// Every option back to its default (with the small table of the first
// input), and what the options drive along with them.
void resetEngine(bool touchedTables) {
    engine().options = OptionTable();
    initOptions(engine().options, engine());
    engine().options.assign(OptionName::HASH, "1");
    if (engine().pool.size() != 1) engine().pool.setThreadCount(1, Settings::hashMegabytes(engine().options));
    if (touchedTables) engine().tablebases.init(Settings::syzygyPath(engine().options));
    engine().network.init(Settings::network(engine().options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    initEngine();

    std::istringstream lines(Fuzzing::textOf(data, size));
    std::string script, line;
    bool touchedTables = false;
    for (size_t n = 0; n < MAX_LINES && std::getline(lines, line); ++n) {
        const std::string command = tamed(line, touchedTables);
        if (!command.empty()) script += command + "\n";
    }

    std::istringstream input(script);
    std::streambuf* keyboard = std::cin.rdbuf(input.rdbuf());
    std::cin.clear();
    static char program[] = "brenvik";
    char* argv[] = {program, nullptr};
    commandLoop(engine(), 1, argv);
    engine().pool.waitForSearchFinished();
    std::cin.rdbuf(keyboard);
    std::cin.clear();

    resetEngine(touchedTables);
    return 0;
}
