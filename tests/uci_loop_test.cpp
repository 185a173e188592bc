// The command loop as a GUI meets it: start-up, simple answers, bad input,
// the single command-line command and the ways the loop ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"
#include "network/kernels.h"

using namespace BrenvikTest;

namespace {

bool isBanner(const std::string& line) {
    return line.rfind("Brenvik ", 0) == 0 && line.find(" by the Brenvik developers") != std::string::npos;
}

}  // namespace

TEST(UciLoop, BannerIsTheFirstLineBeforeAnyCommand) {
    EngineProcess engine;
    auto first = engine.readLine();
    ASSERT_TRUE(first);
    EXPECT_TRUE(isBanner(*first)) << *first;
    // Nothing else is printed until a command arrives.
    EXPECT_TRUE(engine.drain(std::chrono::milliseconds(200)).empty());
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(UciLoop, BlankAndCommentLinesPrintNothing) {
    EngineRun run = runEngine({}, {"", "   ", "\t", "# a comment", "#", "  #indented comment with words", "isready"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u) << run.lines.back();
    EXPECT_EQ(run.lines[1], "readyok");
}

TEST(UciLoop, UnknownCommandsAreEchoedWholeAndTheLoopGoesOn) {
    struct Case {
        const char* line;
    };
    // Tokens compare exactly: capitals and near-misses are unknown too.
    const Case cases[] = {{"foo bar"}, {"UCI"}, {"IsReady"}, {"quitnow"}, {"  xyz   spaced  "}, {"go-fast 1"}};
    std::vector<std::string> input, expected;
    for (const Case& c : cases) {
        input.push_back(c.line);
        expected.push_back(std::string("Unknown command: ") + c.line);
    }
    input.push_back("isready");
    expected.push_back("readyok");

    EngineRun run = runEngine({}, input);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 1, run.lines.end()), expected);
}

TEST(UciLoop, IsreadyIsAnsweredEveryTime) {
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine());
    for (int i = 0; i < 3; ++i) {
        engine.send("isready");
        EXPECT_EQ(engine.readLine(), "readyok");
    }
}

TEST(UciLoop, EndOfInputActsAsQuit) {
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine());
    engine.send("isready");
    EXPECT_EQ(engine.readLine(), "readyok");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(UciLoop, QuitEndsTheLoopAndLaterLinesAreNotRead) {
    EngineRun run = runEngine({}, {"quit", "isready", "uci"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines.size(), 1u);  // just the banner
}

TEST(UciLoop, CommandLineArgumentsRunExactlyOneCommand) {
    // The arguments form one command; standard input is never read.
    EngineRun run = runEngine({"isready"}, {"uci", "isready"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_TRUE(isBanner(run.lines[0]));
    EXPECT_EQ(run.lines[1], "readyok");
}

TEST(UciLoop, CommandLineArgumentsAreJoinedEachWithATrailingSpace) {
    // An unknown command shows the exact line the arguments made.
    EngineRun run = runEngine({"foo", "bar", "baz"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "Unknown command: foo bar baz ");

    EngineRun quoted = runEngine({"setoption name", "Syzygy Path"});
    ASSERT_EQ(quoted.lines.size(), 2u);
    EXPECT_EQ(quoted.lines[1], "No such option: Syzygy Path");
}

TEST(UciLoop, CompilerReportNamesTheBuild) {
    EngineRun run = runEngine({"compiler"});
    EXPECT_EQ(run.status, 0);
    // The banner, an empty line, then the four report lines and an empty one.
    ASSERT_EQ(run.lines.size(), 7u);
    EXPECT_EQ(run.lines[1], "");
    EXPECT_EQ(run.lines[2].rfind("Compiled by ", 0), 0u) << run.lines[2];
    EXPECT_NE(run.lines[2].find(" on Linux"), std::string::npos);
    EXPECT_EQ(run.lines[3].rfind("Compilation settings include:  64bit", 0), 0u) << run.lines[3];
    // The wide kernels wherever this processor can run them, whatever the build targets.
    EXPECT_EQ(run.lines[4], std::string("Network kernels in use: ") + (Brenvik::processorHasAvx2() ? "AVX2" : "SSSE3"));
    EXPECT_EQ(run.lines[5], std::string("__VERSION__ macro expands to: ") + __VERSION__);
    EXPECT_EQ(run.lines[6], "");

    // The release build is compiled for at least these, in this order.
    const std::string& settings = run.lines[3];
    size_t ssse3 = settings.find(" SSSE3"), sse2 = settings.find(" SSE2"), popcnt = settings.find(" POPCNT");
    ASSERT_NE(ssse3, std::string::npos);
    ASSERT_NE(sse2, std::string::npos);
    ASSERT_NE(popcnt, std::string::npos);
    EXPECT_LT(ssse3, sse2);
    EXPECT_LT(sse2, popcnt);
#if defined(__AVX2__)
    EXPECT_NE(settings.find(" AVX2"), std::string::npos);
#else
    EXPECT_EQ(settings.find(" AVX2"), std::string::npos);
#endif
}

TEST(UciLoop, LongDialoguesNeverStallOnFullPipes) {
    // Far more input and output than a pipe holds, sent before anything is read.
    std::vector<std::string> input;
    for (int i = 0; i < 300; ++i) {
        input.push_back("uci");
        input.push_back("# " + std::string(1000, 'x'));
    }
    input.push_back("isready");
    EngineRun run = runEngine({}, input);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "readyok");
    EXPECT_EQ(run.lines.size(), 1 + 300 * 27 + 1);
}
