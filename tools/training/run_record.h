// What it takes to play a datagen run's games again: the code, the network,
// the openings and tables, the settings, and which worker finished each
// game in the order the file holds them. Every worker's games follow from
// the seed alone, so a record this small stands for a file of any size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Brenvik::Training {

// Workers a record can name: two characters of the order's alphabet each.
constexpr int MAX_RECORDED_WORKERS = 64 * 64;

struct RunRecord {
    std::string commit;                 // as buildCommit() gives it
    std::string gameFile;               // the game file's name, without its folder
    std::string network = "classical";  // "classical", "builtin" or a file's path
    uint64_t networkChecksum = 0;       // checksum64 of the network's bytes
    std::string openings;               // empty: none
    uint64_t openingsChecksum = 0;      // checksum64 of the openings file
    std::string syzygy;                 // empty: none
    int tablebases = 0;                 // tables found there
    uint64_t seed = 0;
    int threads = 1;
    uint64_t nodes = 0;
    uint64_t nodeCapMultiple = 0;
    double chess960Share = 0;
    int randomPliesFromBook = 0;
    int randomPliesFromStart = 0;
    uint64_t hashMegabytes = 0;

    // What has been written so far: the file's first `bytes` bytes, whose
    // checksum64 is `checksum`, hold these games; `complete` once the run
    // has ended and they are all of it.
    bool complete = false;
    std::vector<uint16_t> order;  // the worker of each game, in file order
    uint64_t bytes = 0;
    uint64_t checksum = 0;

    // How many games each worker finished, from the order.
    std::vector<uint64_t> gamesPerWorker() const;
};

std::string formatRecord(const RunRecord& record);
// False, with the reason in error, for a text that is not a whole record.
bool parseRecord(const std::string& text, RunRecord& record, std::string& error);

// Written to a temporary file beside the path and renamed over it, so that a
// reader never sees half a record.
bool writeRecordFile(const std::string& path, const RunRecord& record);
bool readRecordFile(const std::string& path, RunRecord& record, std::string& error);

// The record's name beside a game file: the same name ending in ".remake".
std::string recordPathFor(const std::string& gameFilePath);

// A checksum as the record writes it: 16 hexadecimal digits.
std::string checksumText(uint64_t checksum);

// checksum64 and length of a whole file, or of its first `limit` bytes.
bool checksumFile(const std::string& path, uint64_t& checksum, uint64_t& bytes, uint64_t limit = UINT64_MAX);

}  // namespace Brenvik::Training
