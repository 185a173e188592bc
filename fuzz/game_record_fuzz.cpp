// Datagen's game files from outside: records decoded from a buffer, the same
// bytes read back through the file reader (which skips damage and resumes at
// the next record), and every intact game turned into training samples. The
// first byte chooses whether the bytes are taken as they are or with the
// checksum of each record made to match, so that the fuzzer also reaches
// games whose content is damaged behind a valid checksum.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/engine_setup.h"
#include "common/game_record.h"
#include "common/rng.h"
#include "fuzz_support.h"
#include "search/thread.h"
#include "training/trainer.h"
#include "training/training_data.h"

using namespace Brenvik;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;

namespace {

struct Scratch {
    std::string path;
    std::unique_ptr<Thread> thread;
    Scratch() {
        char pattern[] = "/tmp/brenvik-games-fuzz-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        path = pattern;
        initEngineForTools();
        thread = std::make_unique<Thread>(0);
    }
    ~Scratch() { std::remove(path.c_str()); }
};

Scratch& scratch() {
    static Scratch instance;
    return instance;
}

void useGame(const GameRecord& game, Thread& thread) {
    std::vector<PackedSample> samples;
    std::vector<int16_t> classical;
    ExtractStats stats;
    SampleFilter filter;
    filter.minPly = 0;
    extractSamples(game, &thread, filter, samples, stats, &classical);
    SplitMix64 rng(game.plies.size());
    extractClassicalSamples(game, &thread, filter, 1, rng, samples, stats);
    TrainingExample example;
    for (const PackedSample& s : samples) {
        expandSample(s, true, example);
        expandSample(s, false, example, true);
    }
    (void)isValidationGame(game, 50);
}

uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Rewrites the checksum of every record that the header and lengths describe.
void matchChecksums(std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at + GAME_HEADER_BYTES <= bytes.size() && readWord(&bytes[at]) == GAME_MAGIC) {
        const size_t plies = size_t(bytes[at + 6]) | size_t(bytes[at + 7]) << 8;
        const size_t body = GAME_HEADER_BYTES + bytes[at + 5] + 4 * plies;
        if (bytes.size() - at < body + GAME_CHECKSUM_BYTES) break;
        const uint32_t sum = checksumBytes(&bytes[at], body);
        for (size_t i = 0; i < 4; ++i) bytes[at + body + i] = uint8_t(sum >> (8 * i));
        at += body + GAME_CHECKSUM_BYTES;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzzing::silenceStandardOutput();
    Scratch& s = scratch();
    if (size < 1) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) matchChecksums(bytes);
    data = bytes.data();
    size = bytes.size();

    // From a buffer: one record after another until one is cut off or damaged.
    size_t at = 0;
    GameRecord game;
    while (at < size) {
        size_t consumed = 0;
        if (decodeGame(data + at, size - at, game, consumed) != DecodeStatus::Ok) break;
        if (consumed == 0 || consumed > size - at) std::abort();
        useGame(game, *s.thread);
        at += consumed;
    }

    // From a file, twice over (as cat would join two files).
    std::FILE* file = std::fopen(s.path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    GameFileReader reader({s.path, s.path});
    while (reader.next(game)) useGame(game, *s.thread);
    return 0;
}
