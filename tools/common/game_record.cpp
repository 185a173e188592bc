/*
 * Encodes games as checksummed binary records and reads them back from files that may be damaged
 * or cut short. The writer encodes into a scratch buffer, appends and flushes, then updates its
 * byte count and running checksum. The reader keeps a window of unread bytes between start and
 * end, lets decodeGame judge its front, and refills, skips a byte or moves to the next file
 * according to the answer. The interleaving reader holds one such reader per file and draws among
 * them by the bytes left.
 */
#include "common/game_record.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace Brenvik::Tools {

namespace {

constexpr size_t READ_CHUNK = 1 << 20;

void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t getU32(const uint8_t* p) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted left by 24 would
    // not fit a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool isFenCharacter(uint8_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

uint32_t checksumBytes(const uint8_t* data, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

// Passing the result back in as hash continues the sum, so hashing two pieces in turn equals
// hashing them joined; the writer relies on this to sum its output record by record.
uint64_t checksum64(const uint8_t* data, size_t length, uint64_t hash) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool encodeGame(const GameRecord& game, std::vector<uint8_t>& out) {
    if (game.startFen.empty() || game.startFen.size() > MAX_FEN_LENGTH || game.plies.size() > MAX_PLIES) return false;
    for (char c : game.startFen)
        if (!isFenCharacter(uint8_t(c))) return false;
    if (uint8_t(game.result) > uint8_t(GameResult::WhiteWins)) return false;

    // out may already hold other records, so the checksum has to start at this one's first byte.
    const size_t first = out.size();
    putU32(out, GAME_MAGIC);
    // A Chess960 game won by White gives 1 | (2 << 1) = 5.
    out.push_back(uint8_t((game.chess960 ? 1 : 0) | (uint8_t(game.result) << 1)));
    out.push_back(uint8_t(game.startFen.size()));
    putU16(out, uint16_t(game.plies.size()));
    out.insert(out.end(), game.startFen.begin(), game.startFen.end());
    for (const PlyRecord& ply : game.plies) {
        putU16(out, ply.move);
        putU16(out, uint16_t(ply.score));
    }
    putU32(out, checksumBytes(out.data() + first, out.size() - first));
    return true;
}

DecodeStatus decodeGame(const uint8_t* data, size_t length, GameRecord& game, size_t& consumed) {
    consumed = 0;
    // Check what we have of the header before asking for more bytes, so that
    // garbage is reported at once instead of waiting for a huge length.
    const size_t magicBytes = length < 4 ? length : 4;
    for (size_t i = 0; i < magicBytes; ++i)
        if (data[i] != uint8_t(GAME_MAGIC >> (8 * i))) return DecodeStatus::Corrupt;
    if (length >= 5 && (data[4] >> 3) != 0) return DecodeStatus::Corrupt;
    if (length >= 5 && ((data[4] >> 1) & 3) > uint8_t(GameResult::WhiteWins)) return DecodeStatus::Corrupt;
    if (length >= 6 && (data[5] == 0 || data[5] > MAX_FEN_LENGTH)) return DecodeStatus::Corrupt;
    if (length < GAME_HEADER_BYTES) return DecodeStatus::NeedMoreBytes;

    const size_t fenLength = data[5];
    const size_t plyCount = getU16(data + 6);
    // A 56-character FEN and 80 plies make 8 + 56 + 320 + 4 = 388 bytes.
    const size_t total = GAME_HEADER_BYTES + fenLength + 4 * plyCount + GAME_CHECKSUM_BYTES;
    for (size_t i = 0; i < fenLength && GAME_HEADER_BYTES + i < length; ++i)
        if (!isFenCharacter(data[GAME_HEADER_BYTES + i])) return DecodeStatus::Corrupt;
    if (length < total) return DecodeStatus::NeedMoreBytes;
    if (checksumBytes(data, total - GAME_CHECKSUM_BYTES) != getU32(data + total - GAME_CHECKSUM_BYTES))
        return DecodeStatus::Corrupt;

    // game is written only from here on, so a corrupt or incomplete record leaves the caller's
    // copy as it was.
    game.chess960 = (data[4] & 1) != 0;
    game.result = GameResult((data[4] >> 1) & 3);
    game.startFen.assign(reinterpret_cast<const char*>(data + GAME_HEADER_BYTES), fenLength);
    game.plies.resize(plyCount);
    const uint8_t* p = data + GAME_HEADER_BYTES + fenLength;
    for (size_t i = 0; i < plyCount; ++i, p += 4) {
        game.plies[i].move = getU16(p);
        game.plies[i].score = int16_t(getU16(p + 2));
    }
    consumed = total;
    return DecodeStatus::Ok;
}

GameFileReader::GameFileReader(std::vector<std::string> paths) : files(std::move(paths)) {}

GameFileReader::~GameFileReader() {
    if (current) std::fclose(current);
}

bool GameFileReader::openNextFile() {
    if (current) std::fclose(current);
    current = nullptr;
    start = end = 0;
    while (nextFile < files.size()) {
        current = std::fopen(files[nextFile++].c_str(), "rb");
        if (current) {
            currentAtEnd = false;
            return true;
        }
        ++unreadable;
    }
    currentAtEnd = true;
    return false;
}

bool GameFileReader::refill() {
    if (!current || currentAtEnd) return false;
    // Unread bytes move to the front to make room behind them: with start 1000 and end 1500, 500
    // bytes move and end becomes 500.
    if (start > 0) {
        std::memmove(buffer.data(), buffer.data() + start, end - start);
        end -= start;
        start = 0;
    }
    if (buffer.size() < end + READ_CHUNK) buffer.resize(end + READ_CHUNK);
    const size_t got = std::fread(buffer.data() + end, 1, READ_CHUNK, current);
    end += got;
    // A file whose size is an exact multiple of the chunk gets one more read, which returns 0
    // bytes and ends it.
    if (got < READ_CHUNK) currentAtEnd = true;
    return got > 0;
}

bool GameFileReader::next(GameRecord& game) {
    bool resyncing = false;
    for (;;) {
        if (start == end && !refill()) {
            if (!openNextFile()) return false;
            resyncing = false;
            continue;
        }
        size_t consumed = 0;
        switch (decodeGame(buffer.data() + start, end - start, game, consumed)) {
        case DecodeStatus::Ok:
            start += consumed;
            bytes += consumed;
            ++games;
            return true;
        case DecodeStatus::Corrupt:
            // One damaged stretch counts once, however many bytes it spans.
            if (!resyncing) ++corrupt;
            resyncing = true;
            // Moving on by a single byte means an intact record that follows the damage is still
            // found, wherever it begins.
            ++start;
            ++bytes;
            break;
        case DecodeStatus::NeedMoreBytes:
            if (!refill()) {
                // The file ends inside a record: a run stopped mid-write.
                bytes += end - start;
                ++truncated;
                start = end;
                if (!openNextFile()) return false;
                resyncing = false;
            }
            break;
        }
    }
}

GameFileWriter::~GameFileWriter() { close(); }

bool GameFileWriter::open(const std::string& path) {
    close();
    // Append mode keeps the records already there; written and sum cover what this writer adds and
    // carry on across a reopen.
    file = std::fopen(path.c_str(), "ab");
    return file != nullptr;
}

bool GameFileWriter::write(const GameRecord& game) {
    if (!file) return false;
    scratch.clear();
    if (!encodeGame(game, scratch)) return false;
    if (std::fwrite(scratch.data(), 1, scratch.size(), file) != scratch.size()) return false;
    if (std::fflush(file) != 0) return false;
    // Counted only after a successful flush, so a failed write changes neither total, even if part
    // of the record reached the file.
    written += scratch.size();
    sum = checksum64(scratch.data(), scratch.size(), sum);
    return true;
}

void GameFileWriter::close() {
    if (file) std::fclose(file);
    file = nullptr;
}

struct InterleavedGameReader::Source {
    explicit Source(const std::string& path) : reader({path}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        bytes = ec ? 0 : uint64_t(size);
    }
    // What is left to read, at least 1 so that a file whose size was
    // misjudged is still read to its end.
    uint64_t weight() const {
        return std::max<uint64_t>(1, bytes > reader.bytesRead() ? bytes - reader.bytesRead() : 0);
    }
    GameFileReader reader;
    uint64_t bytes = 0;
};

InterleavedGameReader::InterleavedGameReader(const std::vector<std::string>& paths, uint64_t seed) : rng(seed) {
    for (const std::string& p : paths) sources.push_back(std::make_unique<Source>(p));
}

// Defined here because destroying the sources needs the full Source type, which the header only
// declares.
InterleavedGameReader::~InterleavedGameReader() = default;

bool InterleavedGameReader::next(GameRecord& game) {
    while (!sources.empty()) {
        uint64_t total = 0;
        for (const auto& s : sources) total += s->weight();
        // With weights 300 and 100, a pick of 350 passes the first source, leaves 50 and lands in
        // the second. The order of the paths therefore shapes the sequence as much as the seed
        // does.
        uint64_t pick = rng.below(total);
        size_t i = 0;
        while (pick >= sources[i]->weight()) pick -= sources[i++]->weight();
        if (sources[i]->reader.next(game)) return true;
        // The drawn source has no games left, so the draw repeats among the rest.
        sources.erase(sources.begin() + long(i));
    }
    return false;
}

}  // namespace Brenvik::Tools
