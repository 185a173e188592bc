// What a set of game files holds: games, positions, results, game lengths,
// the spread of the recorded scores, and how many positions the trainer's
// filter would keep.
//
//   datasummary FILE... [--no-replay]
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/engine_setup.h"
#include "common/game_record.h"
#include "search/thread.h"
#include "training/training_data.h"

using namespace Brenvik;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;

// All counters are filled in one pass over the games and printed afterwards, because the means,
// shares and percentages need final totals. The exit code is 2 when no input file was named or
// found, and 0 otherwise, even if no game could be read.
int main(int argc, char* argv[]) {
    std::vector<std::string> files;
    bool replay = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-replay")
            replay = false;
        else if (std::filesystem::is_directory(a)) {
            // The listing does not descend into subdirectories and takes just the .bvg entries. A
            // path that is not a directory is passed on whatever its extension, and one that
            // cannot be opened is left for the reader to deal with.
            for (const auto& e : std::filesystem::directory_iterator(a))
                if (e.path().extension() == ".bvg") files.push_back(e.path().string());
        } else
            files.push_back(a);
    }
    // A directory without a matching file also ends here, since the test is on the files collected
    // and not on the arguments.
    if (files.empty()) {
        std::fprintf(stderr, "usage: datasummary FILE|DIR... [--no-replay]\n");
        return 2;
    }
    initEngineForTools();
    // A search thread carries megabytes of statistics: never on the stack.
    const auto threadOwner = std::make_unique<Thread>(1);
    Thread& thread = *threadOwner;

    GameFileReader reader(files);
    GameRecord game;
    // results is indexed by the game's result code: 0 is a black win, 1 a draw and 2 a white win,
    // which is how the percentages below read it.
    uint64_t games = 0, positions = 0, chess960 = 0, results[3] = {0, 0, 0};
    // Starting at the largest value lets the first game replace it, whatever its length.
    uint64_t shortest = UINT64_MAX, longest = 0;
    // Score buckets by magnitude, in value units.
    const int edges[] = {0, 25, 50, 100, 200, 400, 800, 1600, 3200, 10000, 32768};
    const int bucketCount = int(std::size(edges)) - 1;
    std::vector<uint64_t> buckets(size_t(bucketCount), 0);
    double sum = 0, sumSquares = 0;
    std::vector<PackedSample> samples;
    ExtractStats extract;
    const SampleFilter filter;
    while (reader.next(game)) {
        ++games;
        positions += game.plies.size();
        chess960 += game.chess960;
        ++results[int(game.result)];
        shortest = std::min<uint64_t>(shortest, game.plies.size());
        longest = std::max<uint64_t>(longest, game.plies.size());
        for (const PlyRecord& p : game.plies) {
            // The sign is dropped, and buckets include their lower edge but not their upper one. A
            // score of -120 has magnitude 120 and is counted in bucket 3, which holds 100 to 199.
            const int a = std::abs(int(p.score));
            for (int b = 0; b < bucketCount; ++b)
                if (a >= edges[b] && a < edges[b + 1]) ++buckets[size_t(b)];
            sum += p.score;
            sumSquares += double(p.score) * p.score;
        }
        if (replay) {
            // Just the counts in extract are reported, so the samples of one game are dropped
            // before the next and memory does not grow with the number of games.
            samples.clear();
            extractSamples(game, &thread, filter, samples, extract);
        }
    }
    std::printf("files %zu (unreadable %llu), bytes %llu, games %llu (chess960 %llu), positions %llu\n", files.size(),
                (unsigned long long)reader.unreadableFiles(), (unsigned long long)reader.bytesRead(),
                (unsigned long long)games, (unsigned long long)chess960, (unsigned long long)positions);
    if (reader.truncatedRecords() || reader.corruptRecords())
        std::printf("skipped: %llu truncated, %llu damaged records\n", (unsigned long long)reader.truncatedRecords(),
                    (unsigned long long)reader.corruptRecords());
    // The averages below divide by the number of games. The line about files is already out, so an
    // empty or unreadable set still gets a report.
    if (games == 0) return 0;
    std::printf("bytes per position %.2f, plies per game %.1f (shortest %llu, longest %llu)\n",
                positions ? double(reader.bytesRead()) / double(positions) : 0.0, double(positions) / double(games),
                (unsigned long long)shortest, (unsigned long long)longest);
    std::printf("results: white wins %.1f%%, draws %.1f%%, black wins %.1f%%\n",
                100.0 * double(results[2]) / double(games), 100.0 * double(results[1]) / double(games),
                100.0 * double(results[0]) / double(games));
    if (positions) {
        const double mean = sum / double(positions);
        // The variance is the mean square less the squared mean: scores 10 and 30 give 500 - 400 =
        // 100, a deviation of 10. When all scores are nearly equal, rounding can leave a tiny
        // negative number, which the max turns into 0 before the root.
        std::printf("scores (side to move): mean %.1f, standard deviation %.1f\n", mean,
                    std::sqrt(std::max(0.0, sumSquares / double(positions) - mean * mean)));
        for (int b = 0; b < bucketCount; ++b)
            std::printf("  |score| %5d..%-5d %6.2f%%\n", edges[b], edges[b + 1] - 1,
                        100.0 * double(buckets[size_t(b)]) / double(positions));
    }
    // The share is taken of the positions the extractor counted, not of the total from the loop
    // above, so the two position counts need not agree.
    if (replay)
        std::printf("training filter keeps %llu of %llu positions (%.1f%%); invalid games %llu\n",
                    (unsigned long long)extract.kept, (unsigned long long)extract.positions,
                    extract.positions ? 100.0 * double(extract.kept) / double(extract.positions) : 0.0,
                    (unsigned long long)extract.invalidGames);
    return 0;
}
