// The tuning build: every tuned number is a spin with a sound range, a spin
// set to its default leaves the engine exactly as the normal build, and a
// change reaches what is computed from the numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine_process.h"
// Included so that their numbers register in this program too.
#include "eval/hybrid.h"
#include "search/parameters.h"
#include "tunable.h"

using namespace BrenvikTest;
namespace Tuning = Brenvik::Tuning;

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const Tuning::Tunable& tunableNamed(const std::string& name) {
    for (const Tuning::Tunable& t : Tuning::all())
        if (name == t.name) return t;
    ADD_FAILURE() << name << " is not registered";
    return Tuning::all().front();
}

// "bestmove" after the search, and the nodes of its last info line.
std::string nodesOfSearch(EngineProcess& engine, const std::string& go) {
    engine.send(go);
    std::string nodes;
    for (const std::string& line : engine.readUntil("bestmove")) {
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (word == "nodes") words >> nodes;
    }
    return nodes;
}

// The count of a "bench" run given on the command line (written to stderr).
std::string benchNodes(EngineProcess& engine) {
    engine.closeInput();
    const std::optional<int> status = engine.waitForExit(milliseconds(300000));
    if (!status || *status != 0) return "";
    const std::string& errors = engine.errorText();
    const size_t at = errors.rfind("Nodes searched");
    return at == std::string::npos ? "" : errors.substr(at, errors.find('\n', at) - at);
}

}  // namespace

TEST(TuningBuild, EveryNumberHasASoundRangeAndAUniqueName) {
    const auto& all = Tuning::all();
    ASSERT_GE(all.size(), 100u) << "the search's numbers are not registered";
    std::set<std::string> names;
    for (const Tuning::Tunable& t : all) {
        SCOPED_TRACE(t.name);
        EXPECT_LT(t.minimum, t.maximum);
        EXPECT_LE(t.minimum, t.value);
        EXPECT_LE(t.value, t.maximum);
        EXPECT_GE(t.step, 0.5) << "a step below half a spin unit rounds to no perturbation";
        // Both perturbed points must fit in the range.
        EXPECT_LE(t.step, double(t.maximum - t.minimum) / 2);
        // UCI option names are matched regardless of case.
        EXPECT_TRUE(names.insert(lowerCase(t.name)).second) << "the name is registered twice";
    }
}

TEST(TuningBuild, TheDefaultSpinGivesBackTheDeclaredValueExactly) {
    for (const Tuning::Tunable& t : Tuning::all()) {
        SCOPED_TRACE(t.name);
        const double declared = t.read(t.target);
        // A default that the spin cannot express would change the engine
        // as soon as a tuner sets it back.
        EXPECT_EQ(Tuning::spinOf(declared, t.scale), t.value);
        ASSERT_TRUE(Tuning::set(t.name, t.value));
        EXPECT_EQ(t.read(t.target), declared);
    }
}

TEST(TuningBuild, SettingKeepsWithinTheBoundsAndRefusesUnknownNames) {
    const Tuning::Tunable& t = tunableNamed("REDUCTION_BASE");
    const double declared = t.read(t.target);
    ASSERT_EQ(t.scale, 10);
    ASSERT_TRUE(Tuning::set("REDUCTION_BASE", t.maximum + 1000));
    EXPECT_DOUBLE_EQ(t.read(t.target), double(t.maximum) / t.scale);
    ASSERT_TRUE(Tuning::set("REDUCTION_BASE", t.minimum - 1000));
    EXPECT_DOUBLE_EQ(t.read(t.target), double(t.minimum) / t.scale);
    ASSERT_TRUE(Tuning::set("REDUCTION_BASE", t.value));
    EXPECT_EQ(t.read(t.target), declared);
    EXPECT_FALSE(Tuning::set("NO_SUCH_NUMBER", 1));
}

TEST(TuningBuild, TheEngineListsEveryNumberAsTheSpinOfItsParametersLine) {
    EngineRun run = runEngine({}, {"uci", "tunables"});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::map<std::string, std::string> listed;  // name -> "default D min A max B"
    std::vector<std::string> parameterLines;
    bool afterUciok = false;
    for (const std::string& line : run.lines) {
        if (line == "uciok") {
            afterUciok = true;
            continue;
        }
        if (afterUciok) {
            parameterLines.push_back(line);
            continue;
        }
        const std::string prefix = "option name ";
        const size_t type = line.find(" type spin ");
        if (line.rfind(prefix, 0) == 0 && type != std::string::npos)
            listed[line.substr(prefix.size(), type - prefix.size())] = line.substr(type + 11);
    }
    ASSERT_EQ(parameterLines.size(), Tuning::all().size());
    for (const std::string& line : parameterLines) {
        std::istringstream words(line);
        std::string name, value, minimum, maximum;
        double step = 0;
        ASSERT_TRUE(words >> name >> value >> minimum >> maximum >> step) << line;
        EXPECT_GT(step, 0) << line;
        ASSERT_TRUE(listed.count(name)) << name << " is not an option";
        EXPECT_EQ(listed[name], "default " + value + " min " + minimum + " max " + maximum);
    }
}

TEST(TuningBuild, TheDefaultsSearchExactlyAsTheNormalBuild) {
    if (::access(BRENVIK_DEFAULT_BINARY, X_OK) != 0) {
        if (std::getenv("CI")) FAIL() << "no normal build at " << BRENVIK_DEFAULT_BINARY;
        GTEST_SKIP() << "no normal build at " << BRENVIK_DEFAULT_BINARY;
    }
    EngineProcess normal({"bench"}, "", BRENVIK_DEFAULT_BINARY);
    EngineProcess tuning({"bench"});
    const std::string expected = benchNodes(normal);
    ASSERT_FALSE(expected.empty()) << "the normal build's bench printed no count";
    EXPECT_EQ(benchNodes(tuning), expected);
}

TEST(TuningBuild, AChangedNumberReachesTheReductionsAndGoesBackExactly) {
    EngineProcess engine;
    const std::string go = "go depth 11";
    auto search = [&](const std::string& setting) {
        if (!setting.empty()) engine.send("setoption name REDUCTION_BASE value " + setting);
        engine.send("ucinewgame");
        engine.send("position startpos moves e2e4 c7c5 g1f3");
        return nodesOfSearch(engine, go);
    };
    const std::string declared = search("");
    ASSERT_FALSE(declared.empty());
    const std::string changed = search("150");
    EXPECT_NE(changed, declared) << "the reduction table was not rebuilt";
    EXPECT_EQ(search(std::to_string(tunableNamed("REDUCTION_BASE").value)), declared);
    // Out of range: refused, the number stays as it was.
    EXPECT_EQ(search("1000"), declared);
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}
