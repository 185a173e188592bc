/*
 * Holds the UCI options and applies changes to them. setOptionCommand splits a line into name and
 * value; assign() checks the value against the option's kind, stores it as text and number, and
 * then runs the option's handler. initOptions fills the table with defaults and with handlers that
 * reach into the engine's pool, network and tablebases. Filling the table runs no handler, so the
 * defaults wait there until Engine::start() reads them.
 */
#include "frontend/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

#include "frontend/debug_log.h"
#include "frontend/engine.h"
#include "frontend/settings.h"
#include "network/architecture.h"
#include "network/loader.h"
#include "output.h"
#include "tablebases/registry.h"
#include "tunable.h"

namespace Brenvik {

namespace {

// The cast matters for bytes above 127: std::tolower is undefined for a negative value other than
// EOF.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Six fraction digits, the way a spin default is kept as text.
std::string spinText(int value) { return std::to_string(double(value)); }

// The choices are the words of defaultText other than the "var" markers. Two words match when
// neither sorts before the other, so "off" is accepted for "Off". A value containing a space
// cannot match, since the list is split at whitespace.
bool isComboChoice(const EngineOption& option, const std::string& value) {
    std::istringstream choices(option.defaultText);
    std::string word;
    while (choices >> word)
        if (word != "var" && !CaseInsensitiveLess()(word, value) && !CaseInsensitiveLess()(value, word)) return true;
    return false;
}

}  // namespace

// Compares letter by letter in lower case; when one text is a prefix of the other, the shorter
// sorts first. "hash" and "Hash" are equivalent because neither is less.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char ca = lower(a[i]), cb = lower(b[i]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    return a.size() < b.size();
}

// Accepts an optional sign, digits with an optional point, and an optional exponent, and the whole
// text must be used up. This is stricter than strtod, which would also take "inf", "0x10", leading
// spaces or a number followed by other characters.
bool isDecimalNumber(const std::string& text) {
    size_t i = 0, n = text.size();
    auto digits = [&] {
        size_t start = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        // The number of digits passed over lets the caller tell an empty run from a valid one.
        return i - start;
    };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < n && text[i] == '.') {
        ++i;
        // Digits on both sides of the point are counted together, so "5." and ".5" pass while "."
        // alone fails.
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == n;
}

bool EngineOption::equalsIgnoringCase(const std::string& s) const {
    CaseInsensitiveLess less;
    return !less(currentText, s) && !less(s, currentText);
}

EngineOption makeSpin(int defaultValue, int minimum, int maximum, OptionHandler handler) {
    EngineOption o;
    o.kind = "spin";
    o.minimum = minimum;
    o.maximum = maximum;
    // The text form of 16 is "16.000000"; printOptions turns it back into an integer.
    o.defaultText = o.currentText = spinText(defaultValue);
    o.number = defaultValue;
    o.onChange = std::move(handler);
    return o;
}

EngineOption makeCheck(bool defaultValue, OptionHandler handler) {
    EngineOption o;
    o.kind = "check";
    o.defaultText = o.currentText = defaultValue ? "true" : "false";
    o.number = defaultValue ? 1 : 0;
    o.onChange = std::move(handler);
    return o;
}

EngineOption makeString(const std::string& defaultValue, OptionHandler handler) {
    EngineOption o;
    o.kind = "string";
    o.defaultText = o.currentText = defaultValue;
    o.number = defaultValue == "true" ? 1 : 0;
    o.onChange = std::move(handler);
    return o;
}

// The choices go into defaultText whole, default first, because printOptions writes that text
// after "default" and isComboChoice searches it. Whether current is among the choices is not
// checked here.
EngineOption makeCombo(const std::string& choices, const std::string& current, OptionHandler handler) {
    EngineOption o;
    o.kind = "combo";
    o.defaultText = choices;
    o.currentText = current;
    o.number = current == "true" ? 1 : 0;
    o.onChange = std::move(handler);
    return o;
}

EngineOption makeButton(OptionHandler handler) {
    EngineOption o;
    o.kind = "button";
    o.onChange = std::move(handler);
    return o;
}

// An unknown name yields one shared button with no handler and adds nothing to the table. It is
// static, so the returned reference stays valid.
const EngineOption& OptionTable::operator[](const std::string& name) const {
    static const EngineOption missing = makeButton();
    auto found = entries.find(name);
    return found != entries.end() ? found->second : missing;
}

EngineOption* OptionTable::find(const std::string& name) {
    auto found = entries.find(name);
    return found != entries.end() ? &found->second : nullptr;
}

bool OptionTable::contains(const std::string& name) const { return entries.count(name) != 0; }

// Adding an existing name replaces its option and gives it a new order number, but its place in
// the listing stays and it is still printed once.
void OptionTable::add(const std::string& name, const EngineOption& option) {
    auto [entry, inserted] = entries.insert_or_assign(name, option);
    entry->second.order = nextOrder++;
    if (inserted) listing.push_back(name);
}

// A refused value returns early without a message, leaving the option as it was and its handler
// not run.
void OptionTable::assign(const std::string& name, const std::string& value) {
    auto found = entries.find(name);
    if (found == entries.end()) return;
    EngineOption& option = found->second;
    const std::string& kind = option.kind;

    // A button is pressed without a value; for the other kinds an empty one is refused.
    if (kind != "button" && value.empty()) return;
    // Case counts here, unlike for combo choices: "True" is ignored.
    if (kind == "check" && value != "true" && value != "false") return;
    double number = value == "true" ? 1 : 0;
    if (kind == "spin") {
        // A value that is not a number at all is refused like one out of range.
        if (!isDecimalNumber(value)) return;
        // A well-formed number can still overflow: "1e999" becomes infinity and is refused. Both
        // bounds are themselves allowed.
        number = std::strtod(value.c_str(), nullptr);
        if (!std::isfinite(number) || number < option.minimum || number > option.maximum) return;
    }
    if (kind == "combo" && !isComboChoice(option, value)) return;

    // Stored before the handler runs, because handlers may read the table again instead of their
    // argument, as the network handler does. Setting the same value again still runs the handler.
    if (kind != "button") {
        option.currentText = value;
        option.number = number;
    }
    if (option.onChange) option.onChange(option);
}

void OptionTable::printOptions(std::ostream& out) const {
    // Follows the order in which names were first added, not the sorted order of the map.
    for (const std::string& name : listing) {
        auto found = entries.find(name);
        if (found == entries.end()) continue;
        const EngineOption& o = found->second;
        // The name as first written, which the map keeps as its key.
        out << "\noption name " << found->first << " type " << o.kind;
        // A button has no default to print.
        if (o.kind == "string" || o.kind == "check" || o.kind == "combo")
            out << " default " << o.defaultText;
        else if (o.kind == "spin")
            out << " default " << int(std::strtod(o.defaultText.c_str(), nullptr)) << " min " << o.minimum << " max "
                << o.maximum;
    }
}

void setOptionCommand(OptionTable& table, std::istream& words) {
    // Names and values may hold several words, joined again with single spaces: "name Skill Level
    // value 5" gives "Skill Level" and "5". The first "value" ends the name, and runs of spaces
    // inside a value shrink to one.
    std::string word, name, value;
    words >> word;  // "name", not checked
    while (words >> word && word != "value") name += (name.empty() ? "" : " ") + word;
    while (words >> word) value += (value.empty() ? "" : " ") + word;

    // An unknown name is answered here, since assign() would ignore it silently.
    if (!table.contains(name)) {
        writeLine("No such option: " + name);
        return;
    }
    table.assign(name, value);
}

void initOptions(OptionTable& table, Engine& engine) {
    // Handlers of subsystems that apply a change at once; each ends a running
    // search (it reports its bestmove as for "stop") before touching anything
    // the search reads. They read the engine's own table, which is the one
    // being built here.
    WorkerPool& pool = engine.pool;
    // The handlers keep references to the pool, the options and the engine, so the engine must
    // outlive its table's use.
    const OptionTable& options = engine.options;
    OptionHandler onDebugLogFile = [](const EngineOption& o) { startLogger(o.text()); };
    OptionHandler onThreads = [&pool, &options](const EngineOption& o) {
        pool.stopSearch();
        pool.setThreadCount(size_t(o.integer()), Settings::hashMegabytes(options));
    };
    // The new size comes from the option itself, the thread count from the table.
    OptionHandler onHash = [&pool, &options](const EngineOption& o) {
        pool.stopSearch();
        pool.table.resize(size_t(o.integer()), Settings::threads(options));
    };
    OptionHandler onClearHash = [&engine](const EngineOption&) { engine.searchClear(); };
    // A running search reads the registry that a new directory list rebuilds.
    OptionHandler onSyzygyPath = [&pool, &engine](const EngineOption& o) {
        pool.stopSearch();
        engine.tablebases.init(o.text());
    };
    // Move making and every evaluation read the switch and the parameters.
    OptionHandler onNetwork = [&pool, &options, &engine](const EngineOption&) {
        pool.stopSearch();
        engine.network.init(Settings::network(options));
    };

    table.add(OptionName::DEBUG_LOG_FILE, makeString("", onDebugLogFile));
    table.add(OptionName::CONTEMPT, makeSpin(24, -100, 100));
    table.add(OptionName::ANALYSIS_CONTEMPT, makeCombo("Both var Off var White var Black var Both", "Both"));
    table.add(OptionName::THREADS, makeSpin(1, 1, 512, onThreads));
    table.add(OptionName::HASH, makeSpin(16, 1, 33554432, onHash));
    table.add(OptionName::CLEAR_HASH, makeButton(onClearHash));
    table.add(OptionName::PONDER, makeCheck(false));
    table.add(OptionName::MULTI_PV, makeSpin(1, 1, 500));
    table.add(OptionName::SKILL_LEVEL, makeSpin(20, 0, 20));
    table.add(OptionName::MOVE_OVERHEAD, makeSpin(10, 0, 5000));
    table.add(OptionName::SLOW_MOVER, makeSpin(100, 10, 1000));
    table.add(OptionName::NODES_TIME, makeSpin(0, 0, 10000));
    table.add(OptionName::CHESS960, makeCheck(false));
    table.add(OptionName::ANALYSE_MODE, makeCheck(false));
    table.add(OptionName::LIMIT_STRENGTH, makeCheck(false));
    table.add(OptionName::ELO, makeSpin(1350, 1350, 2850));
    table.add(OptionName::SHOW_WDL, makeCheck(false));
    table.add(OptionName::SYZYGY_PATH, makeString("<empty>", onSyzygyPath));
    table.add(OptionName::SYZYGY_PROBE_DEPTH, makeSpin(1, 1, 100));
    table.add(OptionName::SYZYGY_50_MOVE_RULE, makeCheck(true));
    table.add(OptionName::SYZYGY_PROBE_LIMIT, makeSpin(7, 0, 7));
    // This option and the network file share a handler, which ignores its argument and derives the
    // network settings from the whole table.
    table.add(OptionName::USE_NNUE, makeCheck(true, onNetwork));
    table.add(OptionName::EVAL_FILE, makeString(Eval::NNUE::DEFAULT_NETWORK_NAME, onNetwork));

    // The tuning build's numbers, one spin each (none in the normal build).
    // The pool's reductions are computed from some of them and follow every change.
    for (const Tuning::Tunable& t : Tuning::all()) {
        // Copied into the handler, which runs long after this loop has ended.
        const std::string name = t.name;
        table.add(name, makeSpin(t.value, t.minimum, t.maximum, [name, &pool](const EngineOption& o) {
                      pool.stopSearch();
                      Tuning::set(name, o.integer());
                      // The new value must be set before the reductions are computed from it. An
                      // empty pool counts as one thread, so a change made before start() works as
                      // well.
                      pool.initReductions(std::max<size_t>(pool.size(), 1));
                  }));
    }
}

}  // namespace Brenvik
