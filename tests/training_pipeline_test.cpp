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
    const std::string command = std::string("python3 ") + BRENVIK_SOURCE_DIR +
                                "/tools/training/pipeline.py --smoke --work " + work.string() + " --tools " +
                                BRENVIK_TOOLS_DIR + " --engine " + BRENVIK_BINARY + " --openings " + openings.string() +
                                " --seed 7 > " + (work.string() + ".out") + " 2>&1";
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

// The trainer must never hand out, under the name asked for, a network that
// computes something else than the model it trained: with a bound on the
// mean export error that no rounding can meet, the file is set aside and
// the run fails; within the bound it is written and the run succeeds, also
// when the budget ends before the last tenth of the steps has begun (eight
// steps at a high rate: the run still finishes on the integer grid).
TEST(TrainingPipeline, TrainerRefusesAnExportBeyondItsErrorBound) {
    const fs::path games = fs::path(BRENVIK_SHARED_DIR) / "training" / "games-s7003-20261221-152402-p7077.bvg";
    if (!fs::exists(games)) {
        if (std::getenv("CI")) FAIL() << "missing " << games;
        GTEST_SKIP() << "no training games in " << games;
    }
    const fs::path work = fs::temp_directory_path() / ("brenvik-train-bound-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    struct Case {
        const char* bound;
        const char* positions;
        const char* rate;
        int status;
    };
    for (const Case c :
         {Case{"0.001", "16384", "0.001", 1}, Case{"5", "16384", "0.001", 0}, Case{"5", "8192", "0.01", 0}}) {
        const fs::path out = work / "net.nnue";
        const std::string log = (work / "train.log").string();
        const std::string command = std::string(BRENVIK_TOOLS_DIR) + "/train --data " + games.string() + " --out " +
                                    out.string() + " --threads 2 --loaders 1 --batch 1024 --pool 8192 " +
                                    "--positions " + c.positions + " --lr " + c.rate +
                                    " --validation-positions 2000 --seed 3 --quiet " + "--max-export-error " + c.bound +
                                    " > " + log + " 2>&1";
        const int status = std::system(command.c_str());
        const std::string output = readFile(log);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.positions << " positions\n" << output;
        EXPECT_EQ(fs::exists(out), c.status == 0) << output;
        EXPECT_EQ(fs::exists(out.string() + ".rejected"), c.status != 0) << output;
        EXPECT_NE(output.find("against the classical evaluation's"), std::string::npos) << output;
        fs::remove(out);
        fs::remove(out.string() + ".rejected");
    }
    fs::remove_all(work);
}
