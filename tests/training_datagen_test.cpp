/*
 * Runs the datagen tool as a child process and judges it by the game files it leaves behind. One
 * test polls the output directory until three games can be read, sends a signal, waits for the
 * exit and then reads the files again. The other runs the tool to its end three times and compares
 * the games field by field. Both find the files by extension and read them with GameFileReader,
 * and both put the process id in directory names so that parallel test processes stay apart.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/game_record.h"
#include "match/uci_engine.h"

using namespace Brenvik::Match;
using namespace Brenvik::Tools;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> gameFiles(const fs::path& dir) {
    std::vector<std::string> files;
    // The stop test polls as soon as the child has started, perhaps before the directory exists,
    // and directory_iterator would throw on a missing one.
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".bvg") files.push_back(e.path().string());
    return files;
}

// Reads from the beginning on each call, running the reader to its end before taking the count. A
// directory that is missing or has no game files gives it an empty list.
uint64_t intactGames(const fs::path& dir) {
    GameFileReader reader(gameFiles(dir));
    GameRecord g;
    while (reader.next(g)) {
    }
    return reader.gamesRead();
}

}  // namespace

// A run stopped from outside keeps every game it finished: interrupted
// politely it ends cleanly, killed outright it loses at most the game it
// was writing.
TEST(TrainingDatagen, StoppingARunAtAnyMomentKeepsEveryFinishedGame) {
    for (int signal : {SIGINT, SIGKILL}) {
        const fs::path dir = fs::temp_directory_path() /
                             ("brenvik-datagen-" + std::to_string(::getpid()) + "-" + std::to_string(signal));
        // Leftovers under a reused process id would count towards the three games awaited below.
        fs::remove_all(dir);
        UciEngine run;
        ASSERT_TRUE(run.start(
            std::string(BRENVIK_TOOLS_DIR) + "/datagen",
            {"--out", dir.string(), "--threads", "2", "--nodes", "300", "--time", "120", "--seed", "5", "--quiet"}));
        // Wait until some games are on disk.
        const int64_t deadline = monotonicMs() + 60000;
        while (intactGames(dir) < 3 && monotonicMs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GE(intactGames(dir), 3u) << "no games written in time";
        ASSERT_TRUE(run.sendSignal(signal));
        const int64_t ended = monotonicMs() + 30000;
        std::string how;
        while (!run.hasExited(&how) && monotonicMs() < ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The text stays empty when the deadline passes first, so emptiness marks the timeout.
        ASSERT_FALSE(how.empty()) << "datagen did not stop";
        // SIGKILL cannot be caught, so only SIGINT lets the tool choose its exit status.
        if (signal == SIGINT) {
            EXPECT_EQ(how, "exit status 0");
        }

        const std::vector<std::string> files = gameFiles(dir);
        // Two workers ran, yet their games share one file.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(files[0].find("games-s5-"), std::string::npos) << files[0];
        GameFileReader reader(files);
        GameRecord g;
        uint64_t games = 0;
        while (reader.next(g)) {
            ++games;
            EXPECT_FALSE(g.plies.empty());
        }
        EXPECT_GE(games, 3u);
        EXPECT_EQ(reader.corruptRecords(), 0u);
        EXPECT_LE(reader.truncatedRecords(), signal == SIGKILL ? 1u : 0u);
        run.stop(100);
        fs::remove_all(dir);
    }
}

namespace {

// Runs datagen to completion on one worker and reads back what it wrote.
std::vector<GameRecord> generate(const fs::path& dir, const std::string& seed) {
    fs::remove_all(dir);
    UciEngine run;
    if (!run.start(std::string(BRENVIK_TOOLS_DIR) + "/datagen", {"--out", dir.string(), "--threads", "1", "--nodes",
                                                                 "400", "--games", "3", "--seed", seed, "--quiet"}))
        return {};
    std::string how;
    const int64_t deadline = monotonicMs() + 120000;
    while (!run.hasExited(&how) && monotonicMs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A timeout leaves the text empty and fails here, but the games written so far are still read
    // and returned.
    EXPECT_EQ(how, "exit status 0");
    GameFileReader reader(gameFiles(dir));
    std::vector<GameRecord> games;
    GameRecord g;
    while (reader.next(g)) games.push_back(g);
    fs::remove_all(dir);
    return games;
}

// Order counts: game i is compared with game i. The size checks come first and keep the indexing
// of b in range.
bool sameGames(const std::vector<GameRecord>& a, const std::vector<GameRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].startFen != b[i].startFen || a[i].result != b[i].result || a[i].plies.size() != b[i].plies.size())
            return false;
        for (size_t p = 0; p < a[i].plies.size(); ++p)
            if (a[i].plies[p].move != b[i].plies[p].move || a[i].plies[p].score != b[i].plies[p].score) return false;
    }
    return true;
}

}  // namespace

// Every move is searched to a node budget, never to a clock, so a seed
// fixes the games (moves and scores) whatever the machine's load.
TEST(TrainingDatagen, TheSameSeedGivesTheSameGamesAndAnotherSeedOthers) {
    const fs::path base = fs::temp_directory_path() / ("brenvik-datagen-seed-" + std::to_string(::getpid()));
    const std::vector<GameRecord> first = generate(base.string() + "-a", "5");
    const std::vector<GameRecord> second = generate(base.string() + "-b", "5");
    const std::vector<GameRecord> other = generate(base.string() + "-c", "6");
    // Two empty lists would compare equal, so the count must be settled before the comparison
    // means anything.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(sameGames(first, second));
    EXPECT_FALSE(sameGames(first, other));
}
