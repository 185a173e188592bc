// Self-play games as we store them: the start position, then per ply the move
// played and the search score before it. Files are plain concatenations of
// records, so several files can be joined with cat and read as one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/rng.h"

namespace Brenvik::Tools {

// Game result from White's point of view.
enum class GameResult : uint8_t { BlackWins = 0, Draw = 1, WhiteWins = 2 };

struct PlyRecord {
    uint16_t move;  // engine move encoding
    int16_t score;  // search score of the position before the move, side to move's view
};

struct GameRecord {
    std::string startFen;
    bool chess960 = false;
    GameResult result = GameResult::Draw;
    std::vector<PlyRecord> plies;
};

// Record layout, little-endian:
//   0      4  magic "BVG1"
//   4      1  flags: bit 0 Chess960, bits 1-2 result (0 black wins, 1 draw, 2 white wins)
//   5      1  FEN length L (1..MAX_FEN_LENGTH)
//   6      2  ply count N
//   8      L  FEN text
//   8+L   4N  plies: uint16 move, int16 score
//   8+L+4N 4  FNV-1a checksum of all bytes before it
constexpr uint32_t GAME_MAGIC = 0x31475642;  // "BVG1" read as a little-endian word
constexpr size_t GAME_HEADER_BYTES = 8;
constexpr size_t GAME_CHECKSUM_BYTES = 4;
constexpr size_t MAX_FEN_LENGTH = 120;
constexpr size_t MAX_PLIES = 65535;

uint32_t checksumBytes(const uint8_t* data, size_t length);

// 64-bit FNV-1a, continued from hash: whole files are told apart with it.
constexpr uint64_t FILE_CHECKSUM_START = 14695981039346656037ULL;
uint64_t checksum64(const uint8_t* data, size_t length, uint64_t hash = FILE_CHECKSUM_START);

// Appends the record to out. Returns false (out unchanged) when the game does
// not fit the format: empty or over-long FEN, too many plies.
bool encodeGame(const GameRecord& game, std::vector<uint8_t>& out);

enum class DecodeStatus { Ok, NeedMoreBytes, Corrupt };

// Decodes one record from the front of data. On Ok, consumed is its length.
DecodeStatus decodeGame(const uint8_t* data, size_t length, GameRecord& game, size_t& consumed);

// Reads the records of a list of files one after another without holding
// more than one buffer in memory. A record cut off at the end of a file (a
// run that was killed mid-write) and damaged records are skipped and counted;
// reading resumes at the next magic word.
class GameFileReader {
public:
    explicit GameFileReader(std::vector<std::string> paths);
    ~GameFileReader();
    GameFileReader(const GameFileReader&) = delete;
    GameFileReader& operator=(const GameFileReader&) = delete;

    // The next intact game; false when every file is exhausted.
    bool next(GameRecord& game);

    uint64_t gamesRead() const { return games; }
    uint64_t truncatedRecords() const { return truncated; }
    uint64_t corruptRecords() const { return corrupt; }
    uint64_t unreadableFiles() const { return unreadable; }
    // Bytes of all records read so far, intact or not.
    uint64_t bytesRead() const { return bytes; }

private:
    bool openNextFile();
    bool refill();

    std::vector<std::string> files;
    size_t nextFile = 0;
    std::FILE* current = nullptr;
    bool currentAtEnd = true;
    std::vector<uint8_t> buffer;
    size_t start = 0;
    size_t end = 0;
    uint64_t games = 0;
    uint64_t truncated = 0;
    uint64_t corrupt = 0;
    uint64_t unreadable = 0;
    uint64_t bytes = 0;
};

// Reads the records of several files interleaved: each game comes from a
// file drawn at random with a weight of the bytes it has left, so that every
// stretch of the sequence mixes all files in proportion to their size and no
// pass over the data ends on the games of one file. The same seed gives the
// same sequence.
class InterleavedGameReader {
public:
    InterleavedGameReader(const std::vector<std::string>& paths, uint64_t seed);
    ~InterleavedGameReader();
    InterleavedGameReader(const InterleavedGameReader&) = delete;
    InterleavedGameReader& operator=(const InterleavedGameReader&) = delete;

    bool next(GameRecord& game);

private:
    struct Source;
    std::vector<std::unique_ptr<Source>> sources;
    SplitMix64 rng;
};

// Appends whole records to a file and flushes after each game, so that a run
// killed at any moment leaves every finished game readable.
class GameFileWriter {
public:
    GameFileWriter() = default;
    ~GameFileWriter();
    GameFileWriter(const GameFileWriter&) = delete;
    GameFileWriter& operator=(const GameFileWriter&) = delete;

    bool open(const std::string& path);
    bool write(const GameRecord& game);
    void close();
    uint64_t bytesWritten() const { return written; }
    // checksum64 of every byte this writer wrote.
    uint64_t checksum() const { return sum; }

private:
    std::FILE* file = nullptr;
    std::vector<uint8_t> scratch;
    uint64_t written = 0;
    uint64_t sum = FILE_CHECKSUM_START;
};

}  // namespace Brenvik::Tools
