/*
 * Tests the binary format for recorded games, first as single records in memory and then as files
 * of many games. makeGame derives moves and scores from a seed, and sameGame compares what comes
 * back field by field. Records stand on their own with no header for the file, so files can be
 * joined byte for byte and a reader can go on after a damaged record. GameFileReader delivers the
 * files in order and counts what it had to skip, while InterleavedGameReader mixes them in an
 * order set by its seed. Files are written to a TempDir, which is deleted when the test ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/game_record.h"

using namespace Brenvik::Tools;
namespace fs = std::filesystem;

namespace {

GameRecord makeGame(const std::string& fen, bool chess960, GameResult result, int plies, int seed) {
    GameRecord g;
    g.startFen = fen;
    g.chess960 = chess960;
    g.result = result;
    // Ply 0 has the move seed * 7, which the interleaving test decodes again. Later plies also
    // cycle through the top four bits: with seed 1, ply 1 has 0x1000 + 7 + 1 = 0x1008. Scores
    // start near the bottom of int16_t, at -32737 for seed 1, so the sign must survive as well.
    for (int i = 0; i < plies; ++i)
        g.plies.push_back({uint16_t(0x1000 * (i % 16) + seed * 7 + i), int16_t((i * 97 + seed * 31) % 65536 - 32768)});
    return g;
}

bool sameGame(const GameRecord& a, const GameRecord& b) {
    // The lengths are compared before the loop, which indexes both lists by the length of a.
    if (a.startFen != b.startFen || a.chess960 != b.chess960 || a.result != b.result ||
        a.plies.size() != b.plies.size())
        return false;
    for (size_t i = 0; i < a.plies.size(); ++i)
        if (a.plies[i].move != b.plies[i].move || a.plies[i].score != b.plies[i].score) return false;
    return true;
}

// A directory for one test, removed with everything in it on destruction. The process id and the
// test's name keep parallel runs and different tests apart. It can only be created inside a
// running test, since current_test_info() is null elsewhere.
class TempDir {
public:
    TempDir() {
        path = fs::temp_directory_path() / ("brenvik-games-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

std::vector<uint8_t> readBytes(const std::string& p) {
    // Binary mode and stream buffer iterators keep every byte, whitespace included. A file that
    // cannot be opened gives an empty vector.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& p, const std::vector<uint8_t>& bytes) {
    // Replaces a file of that name, which the tests use to put a damaged version in place of the
    // last one.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The edges of the format: a long game, a Chess960 start, a game with no plies, and a FEN of the
// greatest length allowed. The last is no real position, so encoding must not depend on the FEN
// being legal chess.
std::vector<GameRecord> sampleGames() {
    return {
        makeGame("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, GameResult::WhiteWins, 120, 1),
        makeGame("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true, GameResult::Draw, 3, 2),
        makeGame("8/8/8/4k3/8/8/8/4K3 w - - 0 1", false, GameResult::BlackWins, 0, 3),
        makeGame(std::string(MAX_FEN_LENGTH, 'x'), false, GameResult::Draw, 7, 4),
    };
}

std::vector<GameRecord> readAll(GameFileReader& reader) {
    std::vector<GameRecord> out;
    GameRecord g;
    while (reader.next(g)) out.push_back(g);
    return out;
}

}  // namespace

TEST(TrainingGameRecord, EncodedGamesDecodeToTheSameStartMovesScoresAndResult) {
    for (const GameRecord& game : sampleGames()) {
        // A new vector for each game, because encodeGame appends to what is already there.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(encodeGame(game, bytes));
        // Header, FEN, four bytes a ply, checksum: the whole cost of a game.
        EXPECT_EQ(bytes.size(), GAME_HEADER_BYTES + game.startFen.size() + 4 * game.plies.size() + GAME_CHECKSUM_BYTES);
        GameRecord back;
        size_t consumed = 0;
        ASSERT_EQ(decodeGame(bytes.data(), bytes.size(), back, consumed), DecodeStatus::Ok);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_TRUE(sameGame(game, back)) << game.startFen;
        // Every proper prefix asks for more bytes rather than decoding garbage.
        for (size_t cut : {size_t(0), size_t(3), size_t(7), bytes.size() / 2, bytes.size() - 1})
            EXPECT_EQ(decodeGame(bytes.data(), cut, back, consumed), DecodeStatus::NeedMoreBytes) << cut;
    }
}

TEST(TrainingGameRecord, GamesThatDoNotFitTheFormatAreRefusedNotTruncated) {
    // Shared by all the refusals, so the final check shows that none of them left a partial record
    // behind.
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(encodeGame(makeGame("", false, GameResult::Draw, 1, 0), bytes));
    EXPECT_FALSE(encodeGame(makeGame(std::string(MAX_FEN_LENGTH + 1, 'x'), false, GameResult::Draw, 1, 0), bytes));
    // A line break is refused even though the FEN is short enough.
    EXPECT_FALSE(encodeGame(makeGame("8/8 w\n", false, GameResult::Draw, 1, 0), bytes));
    EXPECT_FALSE(encodeGame(makeGame("8/8/8/8/8/8/8/8 w - -", false, GameResult::Draw, int(MAX_PLIES) + 1, 0), bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(TrainingGameRecord, SeveralFilesAndTheirConcatenationReadAsOneStream) {
    TempDir dir;
    const auto games = sampleGames();
    {
        // The writers live only in this block, so they are gone before the files are read back.
        GameFileWriter a, b;
        ASSERT_TRUE(a.open(dir.file("a.bvg")));
        ASSERT_TRUE(b.open(dir.file("b.bvg")));
        for (size_t i = 0; i < games.size(); ++i) ASSERT_TRUE((i < 2 ? a : b).write(games[i]));
    }
    auto joined = readBytes(dir.file("a.bvg"));
    const auto second = readBytes(dir.file("b.bvg"));
    joined.insert(joined.end(), second.begin(), second.end());
    writeBytes(dir.file("joined.bvg"), joined);

    // Two files or one joined file must give the same games, the same counters and the same number
    // of bytes, as joined.size() is the sum of both files.
    for (const std::vector<std::string>& files :
         {std::vector<std::string>{dir.file("a.bvg"), dir.file("b.bvg")}, {dir.file("joined.bvg")}}) {
        GameFileReader reader(files);
        const auto back = readAll(reader);
        ASSERT_EQ(back.size(), games.size());
        for (size_t i = 0; i < games.size(); ++i) EXPECT_TRUE(sameGame(games[i], back[i])) << i;
        EXPECT_EQ(reader.truncatedRecords(), 0u);
        EXPECT_EQ(reader.corruptRecords(), 0u);
        EXPECT_EQ(reader.bytesRead(), joined.size());
    }
}

TEST(TrainingGameRecord, AGameCutOffByAKilledRunIsSkippedAndTheRestIsKept) {
    TempDir dir;
    const auto games = sampleGames();
    {
        GameFileWriter w;
        ASSERT_TRUE(w.open(dir.file("cut.bvg")));
        for (const auto& g : games) ASSERT_TRUE(w.write(g));
    }
    auto bytes = readBytes(dir.file("cut.bvg"));
    std::vector<uint8_t> last;
    // Encoded again only to learn its length: cutting off half of that damages the last game and
    // leaves the ones before it whole.
    ASSERT_TRUE(encodeGame(games.back(), last));
    bytes.resize(bytes.size() - last.size() / 2);
    writeBytes(dir.file("cut.bvg"), bytes);

    // Alone, and followed by a later run's file (as cat would join them).
    {
        // Here the file ends inside the record, which counts as truncated, once for each file.
        // Each of the two passes yields 3 of the 4 games, 6 in all.
        GameFileReader reader({dir.file("cut.bvg"), dir.file("cut.bvg")});
        const auto back = readAll(reader);
        ASSERT_EQ(back.size(), 2 * (games.size() - 1));
        for (size_t i = 0; i + 1 < games.size(); ++i) EXPECT_TRUE(sameGame(games[i], back[i]));
        EXPECT_EQ(reader.truncatedRecords(), 2u);
    }
    // Now other bytes follow the cut record, so it counts as corrupt and the reader has to find
    // the next record's start. The 3 whole games and the appended one make 4.
    std::vector<uint8_t> joined = bytes;
    std::vector<uint8_t> extra;
    ASSERT_TRUE(encodeGame(games[0], extra));
    joined.insert(joined.end(), extra.begin(), extra.end());
    writeBytes(dir.file("joined.bvg"), joined);
    GameFileReader reader({dir.file("joined.bvg")});
    const auto back = readAll(reader);
    ASSERT_EQ(back.size(), games.size());
    EXPECT_TRUE(sameGame(back.back(), games[0]));
    EXPECT_EQ(reader.corruptRecords(), 1u);
}

TEST(TrainingGameRecord, ADamagedByteLosesOnlyTheGameItIsIn) {
    TempDir dir;
    const auto games = sampleGames();
    std::vector<uint8_t> bytes;
    std::vector<size_t> starts;
    for (const auto& g : games) {
        starts.push_back(bytes.size());
        ASSERT_TRUE(encodeGame(g, bytes));
    }
    // These offsets all lie in the first record, whose 120 plies alone take 480 bytes.
    for (size_t offset : {size_t(0), size_t(4), size_t(5), size_t(10), size_t(70)}) {
        auto damaged = bytes;
        // Flipping a bit always changes the byte, whatever its value was.
        damaged[starts[0] + offset] ^= 0x20;
        writeBytes(dir.file("damaged.bvg"), damaged);
        // The missing file is counted as unreadable and does not spoil the games from the other
        // one.
        GameFileReader reader({dir.file("damaged.bvg"), dir.file("missing.bvg")});
        const auto back = readAll(reader);
        ASSERT_EQ(back.size(), games.size() - 1) << offset;
        // The first game is the one lost, so game i comes back at position i - 1.
        for (size_t i = 1; i < games.size(); ++i) EXPECT_TRUE(sameGame(games[i], back[i - 1])) << offset;
        EXPECT_EQ(reader.corruptRecords(), 1u) << offset;
        EXPECT_EQ(reader.unreadableFiles(), 1u);
    }
}

// Reading the files one after the other would end every pass over the data
// on the last file's games alone; interleaved, the last stretch still holds
// games of every file in proportion to its size, and each game comes once.
TEST(TrainingGameRecord, InterleavedFilesMixToTheEndAndGiveEveryGameOnce) {
    TempDir dir;
    const char* fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const int counts[3] = {600, 300, 300};
    std::vector<std::string> files;
    for (int f = 0; f < 3; ++f) {
        files.push_back(dir.file("part" + std::to_string(f) + ".bvg"));
        GameFileWriter w;
        ASSERT_TRUE(w.open(files.back()));
        // The seed names the file and the game; the length is the same for all.
        for (int g = 0; g < counts[f]; ++g)
            ASSERT_TRUE(w.write(makeGame(fen, false, GameResult::Draw, 20, f * 1000 + g)));
    }
    // Undoes makeGame for ply 0: game 299 of file 2 has seed 2299 and move 16093; divided by 7
    // that is 2299, and by 1000 it is 2. The largest move still fits in 16 bits, so nothing wraps.
    auto sourceOf = [](const GameRecord& g) { return g.plies[0].move / 7 / 1000; };
    std::vector<int> order;
    for (uint64_t seed : {1u, 2u}) {
        InterleavedGameReader reader(files, seed);
        std::vector<int> sources;
        std::set<int> seen;
        GameRecord g;
        while (reader.next(g)) {
            sources.push_back(sourceOf(g));
            // First moves differ between all the games, so 1200 distinct values in 1200 reads mean
            // that none was repeated or left out.
            seen.insert(g.plies[0].move);
        }
        ASSERT_EQ(sources.size(), 1200u);
        EXPECT_EQ(seen.size(), 1200u);
        // The last tenth of the pass: every file there, roughly by its size.
        int tail[3] = {0, 0, 0};
        // By size, about 60, 30 and 30 of these 120 games are expected; the limits below leave
        // room for chance. The size was asserted above, so the subtraction cannot wrap.
        for (size_t i = sources.size() - 120; i < sources.size(); ++i) ++tail[sources[i]];
        EXPECT_GT(tail[0], 30) << seed;
        EXPECT_GT(tail[1], 10) << seed;
        EXPECT_GT(tail[2], 10) << seed;
        if (seed == 1)
            order = sources;
        else
            EXPECT_NE(order, sources) << "another seed gives another interleaving";
    }
    // A new reader with the first seed must deliver the files' games in the remembered order. Only
    // the file each game came from is compared, not the game itself.
    InterleavedGameReader again(files, 1);
    GameRecord g;
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(again.next(g));
        ASSERT_EQ(sourceOf(g), order[i]) << "the same seed repeats the sequence";
    }
}
