#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The whole pipeline on a tiny budget: self-play data, training, export, the
// engine's check of the exported file and a short match with it.
TEST(TrainingPipeline, SmokeRunTrainsANetworkTheEngineLoadsAndPlaysWithoutFaults) {
    const fs::path openings = fs::path(BRENVIK_SHARED_DIR) / "openings" / "balanced.epd";
    if (!fs::exists(openings) && std::getenv("CI")) FAIL() << "missing " << openings;
    const fs::path work = fs::temp_directory_path() / ("brenvik-pipeline-" + std::to_string(::getpid()));
    fs::remove_all(work);
    const std::string command = std::string("python3 ") + BRENVIK_SOURCE_DIR + "/tools/pipeline.py --smoke --work " +
                                work.string() + " --tools " + BRENVIK_TOOLS_DIR + " --engine " + BRENVIK_BINARY +
                                " --openings " + openings.string() + " --seed 7 > " + (work.string() + ".out") +
                                " 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = readFile(work.string() + ".out");
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;

    // A network of the engine's file size, written by the trainer.
    const fs::path network = work / "trained.nnue";
    ASSERT_TRUE(fs::exists(network)) << output;
    EXPECT_EQ(fs::file_size(network), 21022697u);
    const std::string report = readFile(work / "report.txt");
    EXPECT_NE(report.find("differs from the integer reference on 0 of"), std::string::npos) << report;
    EXPECT_NE(report.find("4 games"), std::string::npos) << report;
    EXPECT_NE(readFile(work / "match.pgn").find("[White \"trained\"]"), std::string::npos);
    fs::remove_all(work);
    fs::remove(work.string() + ".out");
}
