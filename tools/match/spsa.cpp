/*
 * Reads tunable parameters from text, proposes pairs of points around their current values, and
 * moves those values by the results the caller reports. nextPerturbation() queues each draw and
 * update() consumes the queue from the front, so results must come back in the order the draws
 * were made. Two generators share the work: drawRng runs ahead with the queue, while rng advances
 * only as results are applied, and rng is the one saved. serialise() and parse() mirror each other
 * line by line and must be changed together. save() and load() put that text on disk, and
 * spsaHeaderLines() turns tuned values into C++ constants.
 */
#include "match/spsa.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Brenvik::Match {

namespace {

constexpr const char* CHECKPOINT_HEADER = "brenvik-spsa 1";

// The whole word must convert: "12x" stops at 'x' and fails. ERANGE rejects overflow, and isfinite
// rejects "inf" and "nan", which strtod itself accepts. Hexadecimal floats pass, which parse()
// needs for the output of hexDouble(). out may be overwritten even on failure.
bool readDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(out);
}

bool readUnsigned(const std::string& text, uint64_t& out) {
    // strtoull accepts a sign and wraps "-1" to the largest value, so the first character must be
    // a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

// "%a" writes the exact binary value, for instance 0.5 as 0x1p-1, so a saved run continues from
// identical doubles.
std::string hexDouble(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", v);
    return buffer;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool isWhole(double v) { return std::floor(v) == v; }

bool validParameter(const SpsaParameter& p) {
    return !p.name.empty() && std::isfinite(p.value) && std::isfinite(p.minimum) && std::isfinite(p.maximum) &&
           std::isfinite(p.step) && p.minimum <= p.maximum && p.value >= p.minimum && p.value <= p.maximum &&
           p.step > 0;
}

// Joins the half-open range [from, to) with single spaces, so a run of blanks inside a name
// becomes one space.
std::string joinWords(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : " ") + words[i];
    return out;
}

// std::clamp is undefined when minimum exceeds maximum. Both parsers ensure the order through
// validParameter(); code that builds parameters itself must do the same.
double clampTo(const SpsaParameter& p, double v) { return std::clamp(v, p.minimum, p.maximum); }

// A point to play: inside the bounds, and whole for a UCI spin (the bounds
// of an integer parameter are whole, so rounding keeps it inside them).
double playable(const SpsaParameter& p, double v) {
    v = clampTo(p, v);
    return p.integer ? std::round(v) : v;
}

}  // namespace

// The power cancels the divisor in gainA(0), provided the settings use the same A and alpha. With
// A = 99 and alpha = 0.5, a is 0.1 * 10 = 1, and gainA(0) is 1 / 10 = 0.1.
double spsaDefaultA(double bigA, double alpha) { return 0.1 * std::pow(bigA + 1, alpha); }

std::optional<std::vector<SpsaParameter>> parseSpsaParameters(const std::string& text, std::string& error) {
    std::vector<SpsaParameter> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the input text.
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (words.size() < 5) {
            error = where + "expected NAME VALUE MIN MAX STEP";
            return std::nullopt;
        }
        SpsaParameter p;
        const size_t n = words.size();
        // The four numbers are taken from the end, leaving the rest as the name: "Move Overhead 10
        // 0 100 5" has six words, and the first two form the name.
        p.name = joinWords(words, 0, n - 4);
        if (!readDouble(words[n - 4], p.value) || !readDouble(words[n - 3], p.minimum) ||
            !readDouble(words[n - 2], p.maximum) || !readDouble(words[n - 1], p.step)) {
            error = where + "a value, bound or step is not a number";
            return std::nullopt;
        }
        // The step plays no part here: a whole-valued parameter may have a fractional step.
        p.integer = isWhole(p.value) && isWhole(p.minimum) && isWhole(p.maximum);
        if (!validParameter(p)) {
            error = where + "needs MIN <= VALUE <= MAX and STEP > 0";
            return std::nullopt;
        }
        for (const SpsaParameter& q : out)
            if (q.name == p.name) {
                error = where + "parameter " + p.name + " given twice";
                return std::nullopt;
            }
        out.push_back(p);
    }
    if (out.empty()) {
        error = "no parameters";
        return std::nullopt;
    }
    return out;
}

SpsaState::SpsaState(std::vector<SpsaParameter> parameters, const SpsaSettings& settings)
    : params(std::move(parameters)), config(settings), rng(settings.seed), drawRng(settings.seed) {
    for (const SpsaParameter& p : params) start.push_back(p.value);
}

double SpsaState::gainA(uint64_t iteration) const {
    return config.a / std::pow(config.A + double(iteration) + 1, config.alpha);
}

double SpsaState::gainC(uint64_t iteration, size_t parameter) const {
    return params[parameter].step / std::pow(double(iteration) + 1, config.gamma);
}

SpsaPerturbation SpsaState::nextPerturbation() {
    SpsaPerturbation p;
    // apply() raises k as the queue shrinks by one, so numbers stay consecutive: with k = 5 and
    // two draws waiting, this one is iteration 7.
    p.iteration = k + pending.size();
    for (size_t i = 0; i < params.size(); ++i) {
        // The top bit picks the sign. One number is used per parameter, in order, so reordering
        // the parameters changes which sign each one gets.
        const int d = (drawRng.next() >> 63) ? 1 : -1;
        const double c = gainC(p.iteration, i);
        p.delta.push_back(d);
        p.c.push_back(c);
        // Near a bound the points are not symmetric: value 10, maximum 10 and c = 2 give 10 and 8.
        // The unclamped c is what gets stored and later used in the step.
        p.plus.push_back(playable(params[i], params[i].value + c * d));
        p.minus.push_back(playable(params[i], params[i].value - c * d));
    }
    // Lets apply() move rng past exactly this draw, even when later draws have already advanced
    // drawRng.
    p.generatorAfter = drawRng.currentState();
    pending.push_back(p);
    return p;
}

void SpsaState::apply(const SpsaPerturbation& p, double score) {
    const double a = gainA(p.iteration);
    for (size_t i = 0; i < params.size(); ++i)
        params[i].value = clampTo(params[i], params[i].value + a * p.c[i] * score * p.delta[i]);
    rng = Tools::SplitMix64(p.generatorAfter);
    resultSum += score;
    ++k;
}

void SpsaState::update(double score) {
    if (pending.empty()) nextPerturbation();
    // Copied, because pop_front() destroys the queued element.
    const SpsaPerturbation p = pending.front();
    pending.pop_front();
    apply(p, score);
}

void SpsaState::update(uint64_t w, uint64_t d, uint64_t l) {
    wins += w;
    draws += d;
    losses += l;
    // Converted before subtracting, since an unsigned difference would wrap: one win and three
    // losses must give -2. Draws enter the tally but do not move the parameters.
    update(double(w) - double(l));
}

std::string SpsaState::serialise() const {
    std::ostringstream out;
    out << CHECKPOINT_HEADER << "\n";
    out << "a " << hexDouble(config.a) << "\n";
    out << "A " << hexDouble(config.A) << "\n";
    out << "alpha " << hexDouble(config.alpha) << "\n";
    out << "gamma " << hexDouble(config.gamma) << "\n";
    out << "seed " << config.seed << "\n";
    out << "games-per-iteration " << config.gamesPerIteration << "\n";
    out << "iteration " << k << "\n";
    // Taken from rng, not drawRng, so draws still waiting are not counted as done.
    out << "generator " << rng.currentState() << "\n";
    out << "tally " << wins << " " << draws << " " << losses << "\n";
    out << "result-sum " << hexDouble(resultSum) << "\n";
    out << "parameters " << params.size() << "\n";
    for (size_t i = 0; i < params.size(); ++i) {
        const SpsaParameter& p = params[i];
        // The name goes last because it may contain spaces; parse() joins everything after the
        // seventh word.
        out << "param " << hexDouble(p.value) << " " << hexDouble(start[i]) << " " << hexDouble(p.minimum) << " "
            << hexDouble(p.maximum) << " " << hexDouble(p.step) << " " << (p.integer ? 1 : 0) << " " << p.name << "\n";
    }
    out << "end\n";
    return out.str();
}

std::optional<SpsaState> SpsaState::parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // The next line, split, which must start with the given key and hold
    // exactly count values after it.
    auto field = [&](const char* key, size_t count, std::vector<std::string>& values) {
        if (!std::getline(in, line)) return false;
        values = splitWords(line);
        if (values.size() != count + 1 || values[0] != key) return false;
        values.erase(values.begin());
        return true;
    };
    if (!std::getline(in, line) || line != CHECKPOINT_HEADER) return std::nullopt;
    SpsaSettings s;
    std::vector<std::string> v;
    uint64_t games = 0, iteration = 0, generator = 0, w = 0, d = 0, l = 0, count = 0;
    double sum = 0;
    if (!field("a", 1, v) || !readDouble(v[0], s.a)) return std::nullopt;
    // A negative A could make the base of the power in gainA() zero or negative.
    if (!field("A", 1, v) || !readDouble(v[0], s.A) || s.A < 0) return std::nullopt;
    if (!field("alpha", 1, v) || !readDouble(v[0], s.alpha)) return std::nullopt;
    if (!field("gamma", 1, v) || !readDouble(v[0], s.gamma)) return std::nullopt;
    if (!field("seed", 1, v) || !readUnsigned(v[0], s.seed)) return std::nullopt;
    // The upper limit also keeps the conversion to int below in range.
    if (!field("games-per-iteration", 1, v) || !readUnsigned(v[0], games) || games < 1 || games > 1000000)
        return std::nullopt;
    s.gamesPerIteration = int(games);
    if (!field("iteration", 1, v) || !readUnsigned(v[0], iteration)) return std::nullopt;
    if (!field("generator", 1, v) || !readUnsigned(v[0], generator)) return std::nullopt;
    if (!field("tally", 3, v) || !readUnsigned(v[0], w) || !readUnsigned(v[1], d) || !readUnsigned(v[2], l))
        return std::nullopt;
    if (!field("result-sum", 1, v) || !readDouble(v[0], sum)) return std::nullopt;
    if (!field("parameters", 1, v) || !readUnsigned(v[0], count) || count < 1 || count > 100000) return std::nullopt;
    std::vector<SpsaParameter> params;
    std::vector<double> start;
    for (uint64_t i = 0; i < count; ++i) {
        if (!std::getline(in, line)) return std::nullopt;
        const std::vector<std::string> words = splitWords(line);
        if (words.size() < 8 || words[0] != "param") return std::nullopt;
        SpsaParameter p;
        double from = 0;
        if (!readDouble(words[1], p.value) || !readDouble(words[2], from) || !readDouble(words[3], p.minimum) ||
            !readDouble(words[4], p.maximum) || !readDouble(words[5], p.step) || (words[6] != "0" && words[6] != "1"))
            return std::nullopt;
        p.integer = words[6] == "1";
        p.name = joinWords(words, 7, words.size());
        if (!validParameter(p) || from < p.minimum || from > p.maximum) return std::nullopt;
        // Only the bounds must be whole; the value of an integer parameter may be fractional in
        // mid-run, as apply() does not round it.
        if (p.integer && !(isWhole(p.minimum) && isWhole(p.maximum))) return std::nullopt;
        for (const SpsaParameter& q : params)
            if (q.name == p.name) return std::nullopt;
        params.push_back(p);
        start.push_back(from);
    }
    if (!std::getline(in, line) || line != "end") return std::nullopt;
    while (std::getline(in, line))
        if (!line.empty()) return std::nullopt;
    // The constructor takes the current values as start values and seeds the generators afresh, so
    // the saved progress is put back afterwards.
    SpsaState state(params, s);
    state.start = start;
    state.k = iteration;
    state.rng = Tools::SplitMix64(generator);
    // No draws are waiting after a load, so both generators must agree.
    state.drawRng = state.rng;
    state.wins = w;
    state.draws = d;
    state.losses = l;
    state.resultSum = sum;
    return state;
}

bool SpsaState::save(const std::string& path) const {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << serialise();
        // Pushes buffered data out so that a write error shows in the check below. The scope then
        // closes the file before it is renamed, and a failed write leaves the file at path
        // untouched.
        out.flush();
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::optional<SpsaState> SpsaState::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file yields an empty string, which parse() refuses for lack of the header line.
    // Callers get the same empty result for a file that cannot be opened and one that is
    // malformed.
    text << in.rdbuf();
    return parse(text.str());
}

std::string spsaHeaderLines(const std::vector<SpsaParameter>& parameters) {
    std::ostringstream out;
    for (const SpsaParameter& p : parameters) {
        std::string name;
        for (char ch : p.name) {
            const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
            name += ok ? ch : '_';
        }
        // An identifier cannot begin with a digit, so "2nd Move" becomes "_2nd_Move".
        if (name[0] >= '0' && name[0] <= '9') name = "_" + name;
        if (p.integer) {
            out << "constexpr int " << name << " = " << int64_t(std::llround(p.value)) << ";\n";
        } else {
            char buffer[64];
            // Seventeen significant digits are enough for a double to read back unchanged.
            std::snprintf(buffer, sizeof buffer, "%.17g", p.value);
            out << "constexpr double " << name << " = " << buffer << ";\n";
        }
    }
    return out.str();
}

}  // namespace Brenvik::Match
