// The network as a GUI meets it through the real engine: "Use NNUE" and
// "EvalFile", the report before an evaluation, and the fatal error text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "network_fixtures.h"

using namespace BrenvikTest;

namespace {

const std::string ERROR_PREFIX = "info string ERROR: ";

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A valid network that scores every position the same.
void writeConstantNetwork(const std::string& path, int32_t outputBias) {
    NetworkFixtures::RawNetwork n;
    n.outputBias = outputBias;
    std::string image = NetworkFixtures::serialise(n);
    std::ofstream out(path, std::ios::binary);
    out.write(image.data(), std::streamsize(image.size()));
}

// The five lines of the fatal report for a network that did not load.
std::vector<std::string> errorBlockFor(const std::string& name) {
    return {
        ERROR_PREFIX +
            "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible "
            "with the engine must be available.",
        ERROR_PREFIX + "The option is set to true, but the network file " + name + " was not loaded successfully.",
        ERROR_PREFIX +
            "The UCI option EvalFile might need to specify the full path, including the directory "
            "name, to the network file.",
        ERROR_PREFIX + "The default net can be downloaded from: https://brenvik.invalid/api/nn/di-62za826r1o6d.nnue",
        ERROR_PREFIX + "The engine will be terminated now."};
}

}  // namespace

TEST(NetworkUci, DefaultNetworkIsReportedBeforeTheEvaluation) {
    EngineRun run = runEngine({}, {"eval"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(hasLine(run.lines, "info string NNUE evaluation using di-62za826r1o6d.nnue enabled"));
    EXPECT_EQ(linesStartingWith(run.lines, "NNUE evaluation:").size(), 1u);
}

TEST(NetworkUci, SwitchedOffNetworkReportsClassicalAndPrintsNoNetworkLine) {
    EngineRun run = runEngine({}, {"setoption name Use NNUE value false", "eval"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(hasLine(run.lines, "info string classical evaluation enabled"));
    EXPECT_TRUE(linesStartingWith(run.lines, "NNUE evaluation:").empty());
    EXPECT_TRUE(linesStartingWith(run.lines, ERROR_PREFIX).empty());
}

TEST(NetworkUci, MissingNetworkFilePrintsFiveErrorLinesAndExitsWithStatusOne) {
    EngineRun run = runEngine({}, {"setoption name EvalFile value no-such-network.nnue", "eval", "isready"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(linesStartingWith(run.lines, ERROR_PREFIX), errorBlockFor("no-such-network.nnue"));
    // The engine stopped there: nothing after the error text.
    EXPECT_FALSE(hasLine(run.lines, "readyok"));
}

TEST(NetworkUci, NetworkFileIsFoundByPathAndInTheWorkingDirectory) {
    TemporaryDirectory dir;
    writeConstantNetwork(dir.file("constant.nnue"), 16 * 208 * 3);  // three pawns for the side to move
    for (const std::string& name : {dir.file("constant.nnue"), std::string("constant.nnue")}) {
        EngineRun run = runEngine({}, {"setoption name EvalFile value " + name, "eval"}, DEFAULT_TIMEOUT, dir.path());
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_TRUE(hasLine(run.lines, "info string NNUE evaluation using " + name + " enabled")) << name;
        EXPECT_TRUE(hasLine(run.lines, "NNUE evaluation:      3.00 (white side)")) << name;
    }
}

TEST(NetworkUci, BrokenFileAfterAGoodOneIsNotTakenForIt) {
    TemporaryDirectory dir;
    writeConstantNetwork(dir.file("good.nnue"), 16 * 208);
    {
        std::ofstream broken(dir.file("broken.nnue"), std::ios::binary);
        broken << "not a network";
    }
    EngineRun run = runEngine({}, {"setoption name EvalFile value " + dir.file("good.nnue"),
                                   "setoption name EvalFile value " + dir.file("broken.nnue"), "eval"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(hasLine(run.lines, ERROR_PREFIX + "The option is set to true, but the network file " +
                                       dir.file("broken.nnue") + " was not loaded successfully."));
}

TEST(NetworkUci, NetworkBesideTheProgramIsFoundFromAnyWorkingDirectory) {
    TemporaryDirectory programDir, workDir;
    const std::string program = programDir.file("brenvik");
    std::filesystem::create_symlink(engineBinary(), program);
    writeConstantNetwork(programDir.file("beside.nnue"), 16 * 208 * 2);

    EngineProcess engine({}, workDir.path(), program);
    engine.send("setoption name EvalFile value beside.nnue");
    engine.send("eval");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_TRUE(hasLine(engine.lines(), "info string NNUE evaluation using beside.nnue enabled"));
    EXPECT_TRUE(hasLine(engine.lines(), "NNUE evaluation:      2.00 (white side)"));
}

TEST(NetworkUci, ThreadedOptionChangeDuringASearchWaitsForItsEnd) {
    // The search reads the switch on every move it makes; the change must
    // not land under it. The report of the new setting comes after bestmove.
    for (const char* change : {"setoption name Use NNUE value false", "setoption name EvalFile value missing.nnue"}) {
        EngineRun run = runEngine({}, {"position startpos", "go depth 10", change, "eval"});
        auto at = [&](const std::string& prefix) {
            for (size_t i = 0; i < run.lines.size(); ++i)
                if (run.lines[i].rfind(prefix, 0) == 0) return i;
            return run.lines.size();
        };
        size_t bestmove = at("bestmove ");
        size_t report = std::min(at("info string classical evaluation enabled"), at(ERROR_PREFIX));
        ASSERT_LT(bestmove, run.lines.size()) << change;
        ASSERT_LT(report, run.lines.size()) << change;
        EXPECT_LT(bestmove, report) << change;
    }
}

TEST(NetworkUci, ThreadedDefaultNetworkWithTrailingBytesIsReportedOnceAndTheEngineEndsCleanly) {
    // The search and an "eval" right behind it both find the failed load; the
    // report must come once, read from live memory, and the process must end
    // while the other threads still run without anything being freed under them.
    TemporaryDirectory dir;
    const std::string path = dir.file("three-zero-bytes.nnue");
    {
        std::ifstream shipped(std::string(BRENVIK_SOURCE_DIR) + "/data/di-62za826r1o6d.nnue", std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << shipped.rdbuf();
        out.write("\0\0\0", 3);
    }
    // The two checks meet only when they run at the same moment, so the
    // commands that race with the search's own check are tried more often.
    std::vector<std::string> followUps = {"", "isready", "quit"};
    for (int round = 0; round < 6; ++round) followUps.insert(followUps.end(), {"eval", "go depth 3"});
    for (const std::string& after : followUps) {
        std::vector<std::string> input = {"setoption name EvalFile value " + path, "position startpos", "go depth 3"};
        if (!after.empty()) input.push_back(after);
        EngineRun run = runEngine({}, input);
        EXPECT_EQ(run.status, 1) << after;
        EXPECT_EQ(linesStartingWith(run.lines, ERROR_PREFIX), errorBlockFor(path)) << after;
        EXPECT_TRUE(linesStartingWith(run.lines, "bestmove ").empty()) << after;
        EXPECT_EQ(run.errors, "") << after;
    }
}
