// The debug log copies the dialogue into a file, one direction mark per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"

using namespace BrenvikTest;

// Runs the engine with its debug log directed to a file in a temporary directory, then compares
// that file with the commands sent and the lines printed. Input is marked ">> " and output "<< ",
// and logging starts only once the option naming the file has been carried out, so that command
// itself is absent. The file is read after the engine has ended, when nothing more can be added to
// it. The later tests cover a second file name, a file that cannot be opened, a fatal error, and
// output from a running search.
TEST(DebugLog, DialogueAfterTheOptionIsLoggedWithOneMarkPerLine) {
    TemporaryDirectory directory;
    std::string logFile = directory.file("io.log");
    EngineRun run = runEngine({}, {"setoption name Debug Log File value " + logFile, "isready", "foo bar", "quit"});
    EXPECT_EQ(run.status, 0);

    // The command that names the file was read before logging began.
    std::vector<std::string> expected = {">> isready", "<< readyok", ">> foo bar", "<< Unknown command: foo bar",
                                         ">> quit"};
    EXPECT_EQ(readTextLines(logFile), expected);
}

TEST(DebugLog, MultiLineAnswersGetAMarkOnEveryLine) {
    TemporaryDirectory directory;
    std::string logFile = directory.file("uci.log");
    EngineRun run = runEngine({}, {"setoption name Debug Log File value " + logFile, "uci"});
    EXPECT_EQ(run.status, 0);

    std::vector<std::string> logged = readTextLines(logFile);
    // Guards the fixed indices 0 to 3 below.
    ASSERT_GE(logged.size(), 4u);
    EXPECT_EQ(logged[0], ">> uci");
    EXPECT_EQ(logged[1].rfind("<< id name Brenvik ", 0), 0u);
    EXPECT_EQ(logged[2], "<< id author the Brenvik developers");
    // The blank line between the identity and the options is logged too, as a mark with nothing
    // behind it.
    EXPECT_EQ(logged[3], "<< ");
    EXPECT_EQ(logged.back(), "<< uciok");
    // Everything the engine printed after the option was logged, line for line.
    size_t firstAnswer = 1;  // after the banner
    // Each list has one line the other lacks: the printed output begins with the banner, from
    // before logging, and the log begins with ">> uci". Without those the lengths must agree,
    // which also keeps the loop's index within run.lines; logged[1] pairs with run.lines[1].
    ASSERT_EQ(run.lines.size() - firstAnswer, logged.size() - 1);
    for (size_t i = 1; i < logged.size(); ++i) EXPECT_EQ(logged[i], "<< " + run.lines[firstAnswer + i - 1]);
}

TEST(DebugLog, NamingAnotherFileKeepsTheFirstAndAnEmptyValueDoesNotStopIt) {
    TemporaryDirectory directory;
    std::string first = directory.file("first.log"), second = directory.file("second.log");
    EngineRun run = runEngine(
        {}, {"setoption name Debug Log File value " + first, "setoption name Debug Log File value " + second,
             "setoption name Debug Log File value", "isready"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> logged = readTextLines(first);
    ASSERT_FALSE(logged.empty());
    // The last answer landing in the first file shows that neither the second name nor the empty
    // value ended or moved the log.
    EXPECT_EQ(logged.back(), "<< readyok");
    EXPECT_TRUE(readTextLines(second).empty());
}

TEST(DebugLog, FileInAMissingDirectoryEndsTheEngineWithStatusOne) {
    TemporaryDirectory directory;
    std::string logFile = directory.file("no/such/dir/io.log");
    EngineRun run = runEngine({}, {"setoption name Debug Log File value " + logFile, "isready"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "Unable to open debug log file " + logFile + "\n");
    // It stopped at once: the next command was never answered.
    for (const std::string& line : run.lines) EXPECT_NE(line, "readyok");
}

TEST(DebugLog, SearchThreadOutputIsLoggedWholeLineByLine) {
    TemporaryDirectory directory;
    std::string logFile = directory.file("search.log");
    EngineProcess engine;
    engine.send("setoption name Debug Log File value " + logFile);
    engine.send("go depth 4");
    // "quit" is sent only after the best move has arrived. That fixes the end of the log: the best
    // move is second to last and ">> quit" is last.
    auto best = engine.waitFor("bestmove ");
    ASSERT_TRUE(best);
    engine.send("quit");
    ASSERT_EQ(engine.waitForExit(), 0);

    std::vector<std::string> logged = readTextLines(logFile);
    ASSERT_GE(logged.size(), 3u);
    EXPECT_EQ(logged.front(), ">> go depth 4");
    EXPECT_EQ(logged[logged.size() - 2], "<< " + *best);
    EXPECT_EQ(logged.back(), ">> quit");
    for (const std::string& line : logged) EXPECT_TRUE(line.rfind(">> ", 0) == 0 || line.rfind("<< ", 0) == 0) << line;
}

TEST(DebugLog, FatalErrorWhileLoggingStillEndsWithItsStatus) {
    TemporaryDirectory directory;
    std::string logFile = directory.file("fatal.log"), missing = directory.file("missing.fen");
    EngineRun run = runEngine({}, {"setoption name Debug Log File value " + logFile, "bench 16 1 1 " + missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "Unable to open file " + missing + "\n");
    // The command has to be in the file although the engine ended while carrying it out. The error
    // message is not there, as it goes to standard error and is no part of the dialogue.
    EXPECT_EQ(readTextLines(logFile), std::vector<std::string>{">> bench 16 1 1 " + missing});
}

TEST(DebugLogThreaded, StartingTheLogWhileASearchPrintsLosesNoLine) {
    TemporaryDirectory directory;
    std::string logFile = directory.file("during.log");
    EngineProcess engine;
    engine.send("go infinite");
    // Waiting for the first depth makes sure the search is already printing when the log is
    // opened; otherwise the two might never overlap.
    ASSERT_TRUE(engine.waitFor("info depth 1 "));
    engine.send("setoption name Debug Log File value " + logFile);
    engine.send("isready");
    // The answer proves that the option before it was handled while the infinite search was still
    // running, because "stop" has not been sent yet.
    ASSERT_TRUE(engine.waitFor("readyok"));
    engine.send("stop");
    auto best = engine.waitFor("bestmove ");
    ASSERT_TRUE(best);
    engine.send("quit");
    ASSERT_EQ(engine.waitForExit(), 0) << engine.errorText();
    EXPECT_EQ(engine.errorText(), "");

    // Every line is whole: one mark at its start and none inside.
    std::vector<std::string> logged = readTextLines(logFile);
    ASSERT_FALSE(logged.empty());
    for (const std::string& line : logged) {
        EXPECT_TRUE(line.rfind(">> ", 0) == 0 || line.rfind("<< ", 0) == 0) << line;
        // The search starts at index 3, behind the line's own mark. Two outputs run together, such
        // as "<< info depth 9<< readyok", would show a second mark there.
        EXPECT_EQ(line.find("<< ", 3), std::string::npos) << line;
        EXPECT_EQ(line.find(">> ", 3), std::string::npos) << line;
    }
    EXPECT_EQ(logged.back(), ">> quit");
    EXPECT_EQ(logged[logged.size() - 2], "<< " + *best);
}
