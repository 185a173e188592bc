// A datagen run's record plays its games again byte for byte, and a record
// that no longer fits the code, network or openings at hand is caught.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "match/uci_engine.h"
#include "training/run_record.h"

using namespace Brenvik::Match;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;
namespace fs = std::filesystem;

namespace {

// What one datagen run left behind: how it ended and the lines it printed, in the order they were
// read.
struct Finished {
    std::string how;  // "exit status N", or empty when it did not end in time
    std::vector<std::string> output;
};

// Runs the datagen tool to its end, collecting its lines as they come, with 120 seconds as the
// limit. A tool that fails to start returns with an empty how, just like one that runs out of
// time, so comparing how with an expected exit status catches both.
Finished runDatagen(const std::vector<std::string>& args) {
    Finished f;
    UciEngine run;
    if (!run.start(std::string(BRENVIK_TOOLS_DIR) + "/datagen", args)) return f;
    const int64_t deadline = monotonicMs() + 120000;
    std::string line;
    while (monotonicMs() < deadline) {
        const ReadStatus s = run.readLine(line, 100);
        if (s == ReadStatus::Line) f.output.push_back(line);
        // A closed pipe alone does not end the loop: the exit status must be there too, since the
        // tests compare it.
        if (s == ReadStatus::Closed && run.hasExited(&f.how)) break;
    }
    return f;
}

// Binary mode keeps each byte as it is on disk, which the byte-for-byte comparison relies on. A
// file that cannot be opened gives an empty string.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the single file in dir with this extension. None or several both give an empty path, so a
// run that left two game files fails the test instead of one being picked by chance.
fs::path onlyFile(const fs::path& dir, const std::string& extension) {
    fs::path found;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == extension) found = e.path(), ++count;
    return count == 1 ? found : fs::path();
}

// Looks for a line that begins with start; the same words further along a line do not count.
bool printed(const Finished& f, const std::string& start) {
    for (const std::string& line : f.output)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

// A record whose values are hard to carry through text: a network path with a space, checksums
// with the top bit set, and a share of 0.1, which has no exact binary form.
RunRecord sampleRecord(int threads, size_t games) {
    RunRecord r;
    r.commit = "0123456789abcdef0123456789abcdef01234567-dirty";
    r.gameFile = "games-s9-20261225-000000-p1.bvg";
    r.network = "/nets/with space.nnue";
    r.networkChecksum = 0xfedcba9876543210ULL;
    r.openings = "/books/balanced.epd";
    r.openingsChecksum = 42;
    r.syzygy = "/tb/a:/tb/b";
    r.tablebases = 41;
    r.seed = 9;
    r.threads = threads;
    r.nodes = 5000;
    r.nodeCapMultiple = 4;
    r.chess960Share = 0.1;
    r.randomPliesFromBook = 4;
    r.randomPliesFromStart = 8;
    r.hashMegabytes = 2;
    r.complete = true;
    // Keeps each entry below threads. With 3 threads the order runs 0, 2, 1, 0, 2, 1, since 7919
    // leaves 2 when divided by 3.
    for (size_t i = 0; i < games; ++i) r.order.push_back(uint16_t((i * 7919) % size_t(threads)));
    r.bytes = 123456;
    r.checksum = 0x8000000000000001ULL;
    return r;
}

// Replaces the value of one line of a record's text.
std::string withLine(const std::string& text, const std::string& key, const std::string& value) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        // The space after the key stops it from matching a longer key that begins the same way. An
        // empty value blanks the line, which is how a missing line is made.
        if (line.rfind(key + " ", 0) == 0) line = value.empty() ? "" : key + " " + value;
        out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(TrainingRemake, ARecordReadsBackAsWrittenAndADamagedOneIsRefused) {
    for (int threads : {3, 64, 65, MAX_RECORDED_WORKERS}) {
        const RunRecord r = sampleRecord(threads, 500);
        RunRecord back;
        std::string error;
        ASSERT_TRUE(parseRecord(formatRecord(r), back, error)) << threads << ": " << error;
        EXPECT_EQ(formatRecord(back), formatRecord(r));
        // Compared field by field as well, because a value that formatRecord left out would be
        // absent from both texts and go unnoticed there.
        EXPECT_EQ(back.order, r.order);
        EXPECT_EQ(back.network, r.network);
        EXPECT_EQ(back.chess960Share, r.chess960Share);
        uint64_t total = 0;
        for (uint64_t n : back.gamesPerWorker()) total += n;
        EXPECT_EQ(total, r.order.size());
    }

    // Three workers and ten games, so valid order entries are 0 to 2 and there must be ten. The
    // damaged orders below keep ten characters, so their length is right and only the last
    // character is wrong.
    const std::string good = formatRecord(sampleRecord(3, 10));
    const struct {
        const char* what;
        std::string text;
    } damaged[] = {
        {"a line missing", withLine(good, "seed", "")},
        {"a line twice", good + "seed 4\n"},
        {"an unknown line", good + "colour blue\n"},
        {"a later format", withLine(good, "format", "2")},
        {"a negative seed", withLine(good, "seed", "-1")},
        {"no threads", withLine(good, "threads", "0")},
        {"a checksum that is not hexadecimal", withLine(good, "checksum", "xyz")},
        {"a network without checksum", withLine(good, "network", "builtin")},
        {"a share above one", withLine(good, "chess960-share", "1.5")},
        {"a game file in another folder", withLine(good, "game-file", "../x.bvg")},
        {"an order shorter than the games", withLine(good, "games", "11")},
        {"a worker the run did not have", withLine(good, "order", "0120120123")},
        {"a character outside the order's alphabet", withLine(good, "order", "012012012*")},
        {"a word for completeness", withLine(good, "complete", "maybe")},
    };
    for (const auto& d : damaged) {
        RunRecord r;
        std::string error;
        EXPECT_FALSE(parseRecord(d.text, r, error)) << d.what;
        EXPECT_FALSE(error.empty()) << d.what;
    }
}

// The run is stopped by its clock with every worker in the middle of a game,
// so each worker has finished a different number; the remake plays exactly
// those, in the file's order.
TEST(TrainingRemake, ARunStoppedByTimeIsRemadeByteForByteAndAMismatchIsCaught) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path base = fs::temp_directory_path() / ("brenvik-remake-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const std::string openings = std::string(BRENVIK_SHARED_DIR) + "/openings/balanced.epd";
    if (std::getenv("CI") && !fs::exists(openings)) FAIL() << "missing " << openings;
    // Long enough for every worker to finish a few games, in the sanitizer
    // builds on a loaded machine too.
    const std::string seconds = std::to_string(3 * BrenvikTest::INSTRUMENTED_SLOWDOWN);
    std::vector<std::string> args = {
        "--out", (base / "a").string(), "--threads", "3",      "--nodes", "300", "--time", seconds, "--seed",
        "77",    "--use-nnue",          "true",      "--quiet"};
    if (fs::exists(openings)) args.insert(args.end(), {"--openings", openings});
    if (fs::exists(BRENVIK_SYZYGY_DIR)) args.insert(args.end(), {"--syzygy", BRENVIK_SYZYGY_DIR});

    const Finished made = runDatagen(args);
    ASSERT_EQ(made.how, "exit status 0");
    const fs::path games = onlyFile(base / "a", ".bvg"), recordPath = onlyFile(base / "a", ".remake");
    ASSERT_FALSE(games.empty());
    ASSERT_EQ(recordPath, fs::path(recordPathFor(games.string())));
    RunRecord record;
    std::string error;
    ASSERT_TRUE(readRecordFile(recordPath.string(), record, error)) << error;
    EXPECT_TRUE(record.complete);
    uint64_t sum = 0, bytes = 0;
    ASSERT_TRUE(checksumFile(games.string(), sum, bytes));
    EXPECT_EQ(record.bytes, bytes);
    EXPECT_EQ(record.checksum, sum);
    // More than two games per worker on average; the loop below also wants at least one from each.
    EXPECT_GT(record.order.size(), 6u);
    const std::vector<uint64_t> perWorker = record.gamesPerWorker();
    ASSERT_EQ(perWorker.size(), 3u);
    for (uint64_t n : perWorker) EXPECT_GT(n, 0u);

    // No settings are passed, so they have to come from the record. The remade file stays in b,
    // where a later case needs it.
    const Finished again = runDatagen({"--remake", recordPath.string(), "--out", (base / "b").string(), "--quiet"});
    EXPECT_EQ(again.how, "exit status 0");
    EXPECT_TRUE(printed(again, "identical to the record"));
    EXPECT_EQ(fileText(base / "b" / games.filename()), fileText(games)) << "the remade file differs";

    // Records that cannot give the same games, and a file that is there already.
    const std::string text = fileText(recordPath);
    const struct {
        const char* what;
        std::string record;
    } refused[] = {
        {"another seed", withLine(text, "seed", "78")},
        {"another network", withLine(text, "network", "0000000000000001 builtin")},
        {"other openings", withLine(text, "openings", "0000000000000001 " + openings)},
        {"a remade file in the way", text},
    };
    int n = 0;
    for (const auto& r : refused) {
        const fs::path dir = base / ("refused-" + std::to_string(n++));
        fs::create_directories(dir);
        const fs::path edited = dir / "run.remake";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // datagen reads it.
        std::ofstream(edited) << r.record;
        // The unedited record is sent to b, where the first remake already left a file of that
        // name. The edited ones get a folder of their own, so no earlier game file can be the
        // cause of their refusal.
        const fs::path out = r.record == text ? base / "b" : dir;
        const Finished f = runDatagen({"--remake", edited.string(), "--out", out.string(), "--quiet"});
        EXPECT_EQ(f.how, "exit status 1") << r.what;
        EXPECT_FALSE(printed(f, "identical to the record")) << r.what;
    }
    // Settings are the record's own: the command line cannot change them.
    const Finished overridden = runDatagen(
        {"--remake", recordPath.string(), "--out", (base / "c").string(), "--seed", "78"});
    // Status 2 tells a refused command line from a refused record, which ends with 1.
    EXPECT_EQ(overridden.how, "exit status 2");
    // Reached only when no ASSERT has returned early; after such a failure the files stay behind
    // for a look.
    fs::remove_all(base);
}
