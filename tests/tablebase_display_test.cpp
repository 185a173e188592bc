// The engine itself, driven over pipes: "SyzygyPath", the "d" command's
// tablebase lines and the fatal file errors.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine_process.h"
#include "tablebase_test_support.h"

using namespace BrenvikTest;

namespace {

// Builds only the start of the line, up to the parenthesis, so the caller checks the probe status
// separately. Adding 2 turns a result of -2 to 2 into an index from 0 to 4, and any other value
// would read outside the array. The width of 4 pads just "Win", giving two spaces after the colon.
std::string expectedWdlLine(int wdl) {
    const char* names[] = {"Loss", "Blessed loss", "Draw", "Cursed win", "Win"};
    char line[64];
    std::snprintf(line, sizeof line, "Tablebases WDL: %4s (", names[wdl + 2]);
    return line;
}

// Right-aligns the distance in four columns, sign included: -12 becomes " -12" and 0 becomes "
// 0".
std::string expectedDtzLine(int dtz) {
    char line[64];
    std::snprintf(line, sizeof line, "Tablebases DTZ: %4d (", dtz);
    return line;
}

}  // namespace

TEST(TablebaseDisplay, DiagramShowsTheListedResultsForASampleOfPositions) {
    REQUIRE_SYZYGY_TABLES();
    const std::vector<ProbeCase> cases = loadProbeCases();
    EngineProcess engine;
    engine.send("setoption name SyzygyPath value " + syzygyDirectory());
    ASSERT_TRUE(engine.waitFor("info string Found "));
    // Every 25th position: all tables, cursed wins and blessed losses among them.
    for (size_t i = 0; i < cases.size(); i += 25) {
        const ProbeCase& c = cases[i];
        engine.send("position fen " + c.fen);
        engine.send("d");
        std::vector<std::string> lines = engine.readUntil("Tablebases DTZ:");
        // Guards the index below: with fewer than two lines, the unsigned subtraction would wrap
        // around. The WDL line is expected directly before the DTZ line that ended the reading.
        ASSERT_GE(lines.size(), 2u) << c.fen;
        const std::string& wdlLine = lines[lines.size() - 2];
        const std::string& dtzLine = lines.back();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(wdlLine.rfind(expectedWdlLine(c.wdl), 0), 0u) << c.fen << "\n" << wdlLine;
        EXPECT_EQ(dtzLine.rfind(expectedDtzLine(c.dtz), 0), 0u) << c.fen << "\n" << dtzLine;
        // The prefixes stop before the status, and a failed probe also prints a result: "Draw
        // (Failed)" would pass for a listed draw without this check.
        EXPECT_EQ(wdlLine.find("Failed"), std::string::npos) << c.fen;
        EXPECT_EQ(dtzLine.find("Failed"), std::string::npos) << c.fen;
    }
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(TablebaseDisplay, NoTablebaseLinesWithCastlingRightsOrWithoutTables) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory empty;
    // Three diagrams are asked for: before any path is set, with Black's queenside castling right,
    // and with bare kings. Only the last may print tablebase lines. Setting the empty directory
    // first produces the count of 0 checked below.
    EngineRun run = runEngine(
        {}, {"position fen 8/8/8/6Q1/8/K7/8/1k6 w - - 0 1", "d", "setoption name SyzygyPath value " + empty.path(),
             "setoption name SyzygyPath value " + syzygyDirectory(), "position fen r3k3/8/8/8/8/8/8/4K3 w q - 0 1", "d",
             "position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1", "d"});
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> tablebaseLines;
    bool foundNone = false;
    for (const std::string& line : run.lines) {
        if (line.rfind("Tablebases", 0) == 0) tablebaseLines.push_back(line);
        foundNone |= line == "info string Found 0 tablebases";
    }
    EXPECT_TRUE(foundNone);
    // Only the bare kings, probed once tables are registered and no castling right is left.
    ASSERT_EQ(tablebaseLines.size(), 2u);
    EXPECT_EQ(tablebaseLines[0], "Tablebases WDL: Draw (Success)");
    EXPECT_EQ(tablebaseLines[1], "Tablebases DTZ:    0 (Success)");
}

TEST(TablebaseDisplay, TableFileOfImpossibleSizeEndsTheEngineWithStatusOne) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory dir;
    copyTable("KQvK.rtbw", dir.path());
    std::vector<char> bytes = readBytes(dir.file("KQvK.rtbw"));
    // A valid size is 16 past a multiple of 64; five extra bytes make the remainder 21.
    bytes.resize(bytes.size() + 5);
    writeBytes(dir.file("KQvK.rtbw"), bytes);
    EngineRun run = runEngine(
        {}, {"setoption name SyzygyPath value " + dir.path(), "position fen 8/8/8/6Q1/8/K7/8/1k6 w - - 0 1", "d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("Corrupt tablebase file " + dir.file("KQvK.rtbw")), std::string::npos) << run.errors;
}

TEST(TablebaseDisplay, TableWithWrongMagicIsReportedAndTheEngineGoesOn) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory dir;
    copyTable("KQvK.rtbw", dir.path());
    std::vector<char> bytes = readBytes(dir.file("KQvK.rtbw"));
    // Changes one bit in the last of the four magic bytes and keeps the file size, so the fatal
    // size error is not what gets tested.
    bytes[3] ^= 0x01;
    writeBytes(dir.file("KQvK.rtbw"), bytes);
    EngineRun run = runEngine({}, {"setoption name SyzygyPath value " + dir.path(),
                                   "position fen 8/8/8/6Q1/8/K7/8/1k6 w - - 0 1", "d", "d", "isready"});
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    // The answer to the final command shows that the engine survived both failed probes.
    EXPECT_EQ(run.lines.back(), "readyok");
    // Reported once, when the file is first mapped.
    EXPECT_EQ(run.errors, "Corrupted table in file " + dir.file("KQvK.rtbw") + "\n");
    // Both diagrams must show the failure, although the error stream names the file just once.
    int failedProbes = 0;
    for (const std::string& line : run.lines) failedProbes += line == "Tablebases WDL: Draw (Failed)";
    EXPECT_EQ(failedProbes, 2);
}
