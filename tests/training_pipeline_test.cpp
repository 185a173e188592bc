#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "common/engine_setup.h"
#include "common/game_board.h"
#include "common/game_record.h"
#include "common/rng.h"
#include "search/thread.h"

namespace fs = std::filesystem;
using namespace Brenvik;
using namespace Brenvik::Tools;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Games of random legal moves from the start position, with made-up scores
// and results, enough for a few hundred positions past the filter.
void writeRandomGames(const fs::path& path, int games, uint64_t seed) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    SplitMix64 rng(seed);
    GameFileWriter w;
    ASSERT_TRUE(w.open(path.string()));
    const GameResult results[] = {GameResult::WhiteWins, GameResult::Draw, GameResult::BlackWins};
    for (int g = 0; g < games; ++g) {
        GameBoard board(threadOwner.get());
        GameRecord record;
        record.startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
        ASSERT_TRUE(board.setStart(record.startFen, false));
        record.result = results[g % 3];
        while (record.plies.size() < 90 && board.end() == GameEnd::None) {
            const MoveList<Legal> moves(board.position());
            const Move m = moves.begin()[rng.below(moves.size())].move;
            record.plies.push_back({uint16_t(m), int16_t(int(rng.below(801)) - 400)});
            ASSERT_TRUE(board.play(m));
        }
        ASSERT_TRUE(w.write(record));
    }
}

struct TrainRun {
    int status;
    std::string output;
};

TrainRun runTrain(const std::string& args, const fs::path& log) {
    const std::string command = std::string(BRENVIK_TOOLS_DIR) + "/train " + args + " > " + log.string() + " 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(log)};
}

// The network's and the classical evaluation's figures on the --measure
// line that starts with what; NaN when there is no such line.
std::pair<double, double> measured(const std::string& output, const std::string& what) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(what + ": network builtin ", 0) != 0) continue;
        double network = NAN, classical = NAN;
        std::sscanf(line.c_str() + what.size(), ": network builtin %lf, classical evaluation %lf", &network,
                    &classical);
        return {network, classical};
    }
    return {NAN, NAN};
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.emplace_back();
        std::istringstream fields(line + ",");
        for (std::string f; std::getline(fields, f, ',');) rows.back().push_back(f);
    }
    return rows;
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

// train --measure gives, for the network and the classical evaluation, the
// result loss on the validation positions and both deep losses on the deep
// set; one set alone is enough, and the new options refuse bad values.
TEST(TrainingPipeline, MeasureReportsTheResultAndDeepLossesOfTheNetworkAndTheClassicalEvaluation) {
    const fs::path work = fs::temp_directory_path() / ("brenvik-measure-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "empty");
    const std::string games = (work / "games.bvg").string();
    writeRandomGames(games, 24, 5);
    const std::string result = "result loss (the game results alone)";
    const std::string deepLabel = "deep-label loss (the deep labels alone)";
    const std::string deepResult = "deep result loss (the game results alone)";
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> lines;   // with both figures
        std::vector<std::string> absent;  // lines that must not be there
        std::string says;                 // in the output
    };
    const std::string measure = "--measure builtin ";
    const Case cases[] = {
        {measure + "--validation-data " + games, 0, {result}, {deepLabel, deepResult}, "validation positions"},
        {measure + "--validation-data " + games + " --deep-validation " + games,
         0,
         {result, deepLabel, deepResult},
         {},
         "deep validation positions"},
        {measure + "--deep-validation " + games, 0, {deepLabel, deepResult}, {result}, "deep validation positions"},
        {measure + "--validation-data " + games + " --keep-best-on best", 2, {}, {}, "bad value for --keep-best-on"},
        {"--data " + games + " --positions 64 --keep-best-on deep", 2, {}, {}, "needs --deep-validation"},
        {"--data " + games + " --positions 64 --keep-best-on mix", 2, {}, {}, "needs --deep-validation"},
        {measure + "--validation-data " + games + " --deep-validation " + (work / "empty").string(),
         2,
         {},
         {},
         "names no game file"},
        {measure + "--validation-data " + games + " --deep-validation " + (work / "missing.bvg").string(),
         1,
         {},
         {},
         "hold no usable position"},
    };
    for (const Case& c : cases) {
        const TrainRun r = runTrain(c.args, work / "log");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        for (const std::string& line : c.lines) {
            const auto [network, classical] = measured(r.output, line);
            EXPECT_GT(network, 0) << line << "\n" << r.output;
            EXPECT_LT(network, 1) << line;
            EXPECT_GT(classical, 0) << line << "\n" << r.output;
            EXPECT_LT(classical, 1) << line;
        }
        for (const std::string& line : c.absent)
            EXPECT_TRUE(std::isnan(measured(r.output, line).first)) << line << "\n" << r.output;
    }

    // The same games as both sets, through the same filter (a --min-ply of
    // its own): the results are the same targets on the same positions, and
    // at lambda 1 the training target is the label alone.
    const TrainRun both = runTrain(
        measure + "--validation-data " + games + " --deep-validation " + games + " --lambda 1 --min-ply 30",
        work / "log");
    ASSERT_EQ(both.status, 0) << both.output;
    EXPECT_EQ(measured(both.output, result), measured(both.output, deepResult)) << both.output;
    double blended = NAN;
    const size_t at = both.output.find("validation positions: network builtin loss ");
    ASSERT_NE(at, std::string::npos) << both.output;
    std::sscanf(both.output.c_str() + at, "validation positions: network builtin loss %lf", &blended);
    EXPECT_EQ(blended, measured(both.output, deepLabel).first) << both.output;
    EXPECT_NE(measured(both.output, result).first, measured(both.output, deepLabel).first);
    fs::remove_all(work);
}

// A short run writes the new losses after the old columns of its curve and
// says which loss keep-best minimises: the deep-label loss by default when
// there is a deep set, the blend without one, or the one asked for.
TEST(TrainingPipeline, TrainingCurveKeepsItsColumnsAndAddsTheResultAndDeepLosses) {
    const fs::path work = fs::temp_directory_path() / ("brenvik-curve-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string games = (work / "games.bvg").string();
    writeRandomGames(games, 24, 6);
    const std::string common = "--data " + games + " --validation-data " + games +
                               " --threads 2 --loaders 1 --batch 256 --pool 1024 --positions 1024 --snap-fraction 0 "
                               "--seed 3 --quiet --curve " +
                               (work / "curve.csv").string();
    struct Case {
        std::string args;
        bool deep;
        std::string keptOn;
    };
    const Case cases[] = {
        {" --keep-best", false, "validation loss"},
        {" --keep-best --deep-validation " + games, true, "deep-label loss"},
        {" --keep-best-on result --deep-validation " + games, true, "result loss"},
        {" --keep-best-on mix --deep-validation " + games, true, "mean of the deep-label and deep result losses"},
    };
    for (const Case& c : cases) {
        const TrainRun r = runTrain(common + c.args, work / "log");
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find("keep-best minimises the " + c.keptOn + "\n"), std::string::npos) << c.args << "\n"
                                                                                                  << r.output;
        const auto rows = csvRows(readFile(work / "curve.csv"));
        ASSERT_GE(rows.size(), 3u) << c.args;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"positions", "seconds", "train_loss", "validation_loss",
                                                     "validation_result_loss", "deep_label_loss", "deep_result_loss"}));
        for (size_t i = 1; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 7u) << c.args << " row " << i;
            EXPECT_GT(std::stod(rows[i][3]), 0) << c.args << " row " << i;
            EXPECT_GT(std::stod(rows[i][4]), 0) << c.args << " row " << i;
            if (c.deep) {
                // The same positions with the same targets.
                EXPECT_EQ(rows[i][6], rows[i][4]) << c.args << " row " << i;
                EXPECT_GT(std::stod(rows[i][5]), 0) << c.args << " row " << i;
            } else {
                EXPECT_EQ(rows[i][5], "") << c.args << " row " << i;
                EXPECT_EQ(rows[i][6], "") << c.args << " row " << i;
            }
        }
        EXPECT_NE(r.output.find(c.deep ? "deep validation on " : "result loss "), std::string::npos) << r.output;
    }
    fs::remove_all(work);
}

// Keep-best weighs the parameters a run starts from too: training on from a
// network at a rate that only does harm exports that network unchanged, both
// off the grid and in a grid phase, whose first candidate is its start.
TEST(TrainingPipeline, KeepBestExportsTheStartingNetworkWhenTrainingOnlyMadeItWorse) {
    const fs::path games = fs::path(BRENVIK_SHARED_DIR) / "training" / "games-s7003-20261221-152402-p7077.bvg";
    if (!fs::exists(games)) {
        if (std::getenv("CI")) FAIL() << "missing " << games;
        GTEST_SKIP() << "no training games in " << games;
    }
    const fs::path work = fs::temp_directory_path() / ("brenvik-keep-start-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path start = fs::path(BRENVIK_SOURCE_DIR) / "data" / "di-62za826r1o6d.nnue";
    const fs::path out = work / "out.nnue";
    struct Case {
        std::string phase, exporting;
    };
    const Case cases[] = {
        {"--lr 0.5 --lr-final 0.5 --snap-fraction 0", "exporting the parameters of the best validation loss"},
        {"--snap-lr 0.5 --snap-fraction 1", "exporting the grid phase's best validation loss"},
    };
    for (const Case& c : cases) {
        fs::remove(out);
        const TrainRun r = runTrain("--data " + games.string() + " --validation-positions 2000 --init " +
                                        start.string() + " --threads 2 --loaders 1 --batch 256 --pool 1024 " +
                                        "--positions 2048 " + c.phase + " --keep-best --seed 3 --quiet --out " +
                                        out.string(),
                                    work / "log");
        ASSERT_EQ(r.status, 0) << c.phase << "\n" << r.output;
        EXPECT_NE(r.output.find(c.exporting), std::string::npos) << c.phase << "\n" << r.output;
        EXPECT_NE(r.output.find(" after 0 positions"), std::string::npos) << c.phase << "\n" << r.output;
        EXPECT_EQ(readFile(out), readFile(start)) << c.phase
                                                  << ": the exported network is not the one the run "
                                                     "started from";
    }
    fs::remove_all(work);
}
