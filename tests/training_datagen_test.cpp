#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/game_record.h"
#include "common/uci_engine.h"

using namespace Brenvik::Training;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> gameFiles(const fs::path& dir) {
    std::vector<std::string> files;
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".bvg") files.push_back(e.path().string());
    return files;
}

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
        fs::remove_all(dir);
        UciEngine run;
        ASSERT_TRUE(run.start(std::string(BRENVIK_TOOLS_DIR) + "/datagen",
                              {"--out", dir.string(), "--threads", "2", "--nodes", "300", "--time", "120", "--seed",
                               "5", "--quiet"}));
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
        ASSERT_FALSE(how.empty()) << "datagen did not stop";
        if (signal == SIGINT) {
            EXPECT_EQ(how, "exit status 0");
        }

        const std::vector<std::string> files = gameFiles(dir);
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
