/*
 * Turns a RunRecord into lines of text and back, and checksums files. Writing goes from
 * formatRecord through a temporary file to the final name; reading hands the file's text to
 * parseRecord, which collects the lines by key, then checks each value. Both directions share the
 * key names, the format number, the order's alphabet and orderWidth, so a change on one side needs
 * its match on the other. The worker order takes one or two characters a game, depending on the
 * thread count.
 */
#include "training/run_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/game_record.h"

namespace Brenvik::Training {

namespace {

constexpr const char* HEADER = "# datagen run record: datagen --remake THIS --out DIR plays its games again";
// A character's place is its base-64 digit: '0' is 0, 'a' is 10, 'A' is 36, '_' is 63. Reordering
// them would change what existing records mean.
constexpr const char* ORDER_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
constexpr int FORMAT = 1;

// Characters per game. 64 threads have workers 0 to 63, which fit one digit; from 65 threads on
// every game takes two, so the line can be cut at fixed steps.
int orderWidth(int threads) { return threads <= 64 ? 1 : 2; }

// Accepts the text only if all of it is a number. strtoull alone would skip leading spaces and
// turn "-1" into a huge value, so these are refused first; errno then catches overflow and the end
// pointer trailing characters.
bool parseUnsigned(const std::string& text, uint64_t& out, int base = 10) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(uint8_t(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

// Both bounds must be zero or more: they are compared as unsigned, and a negative lo would become
// a huge lower limit.
bool parseInt(const std::string& text, int& out, int lo, int hi) {
    uint64_t v = 0;
    if (!parseUnsigned(text, v) || v < uint64_t(lo) || v > uint64_t(hi)) return false;
    out = int(v);
    return true;
}

// "CHECKSUM REST": a hex checksum and the rest of the line (a path, which may hold spaces).
bool splitChecksum(const std::string& value, uint64_t& checksum, std::string& rest) {
    const size_t space = value.find(' ');
    if (space == std::string::npos || !parseUnsigned(value.substr(0, space), checksum, 16)) return false;
    rest = value.substr(space + 1);
    return !rest.empty();
}

}  // namespace

std::string checksumText(uint64_t checksum) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, checksum);
    return text;
}

// Sized by threads, so workers without a game count as 0. Entries at or above threads are skipped,
// and a negative thread count gives an empty result.
std::vector<uint64_t> RunRecord::gamesPerWorker() const {
    std::vector<uint64_t> counts(size_t(std::max(threads, 0)), 0);
    for (uint16_t w : order)
        if (w < counts.size()) ++counts[w];
    return counts;
}

std::string formatRecord(const RunRecord& r) {
    std::ostringstream out;
    out << HEADER << "\n";
    out << "format " << FORMAT << "\n";
    out << "commit " << r.commit << "\n";
    out << "game-file " << r.gameFile << "\n";
    // The classical evaluation has no file to checksum. Other networks, builtin too, put the
    // checksum first and the name last, so that a path with spaces can run to the line's end.
    if (r.network == "classical")
        out << "network classical\n";
    else
        out << "network " << checksumText(r.networkChecksum) << " " << r.network << "\n";
    if (r.openings.empty())
        out << "openings none\n";
    else
        out << "openings " << checksumText(r.openingsChecksum) << " " << r.openings << "\n";
    if (r.syzygy.empty())
        out << "syzygy none\n";
    else
        out << "syzygy " << r.tablebases << " " << r.syzygy << "\n";
    char share[40];
    // Seventeen significant digits bring a double back exactly when it is parsed; the stream's
    // default of six would not.
    std::snprintf(share, sizeof share, "%.17g", r.chess960Share);
    out << "seed " << r.seed << "\n"
        << "threads " << r.threads << "\n"
        << "nodes " << r.nodes << "\n"
        << "node-cap " << r.nodeCapMultiple << "\n"
        << "chess960-share " << share << "\n"
        << "random-plies-book " << r.randomPliesFromBook << "\n"
        << "random-plies-start " << r.randomPliesFromStart << "\n"
        << "hash-mb " << r.hashMegabytes << "\n"
        << "complete " << (r.complete ? "yes" : "no") << "\n"
        << "games " << r.order.size() << "\n"
        << "bytes " << r.bytes << "\n"
        << "checksum " << checksumText(r.checksum) << "\n";
    std::string order;
    const int width = orderWidth(r.threads);
    order.reserve(r.order.size() * size_t(width));
    // With 100 threads worker 75 becomes "1b": 75 / 64 = 1, and 75 % 64 = 11 is 'b'. Entries must
    // be below threads, or parseRecord refuses the text.
    for (uint16_t w : r.order) {
        if (width == 2) order += ORDER_ALPHABET[w / 64];
        order += ORDER_ALPHABET[w % 64];
    }
    out << "order " << order << "\n";
    return out.str();
}

// Fills a local record and hands it over only after the last check, so on false the caller's
// record is unchanged. Lines may come in any order; skipping those that start with # lets the
// header through.
bool parseRecord(const std::string& text, RunRecord& record, std::string& error) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (!fields.emplace(key, value).second) {
            error = "'" + key + "' given twice";
            return false;
        }
    }
    static const char* const KEYS[] = {"format",
                                       "commit",
                                       "game-file",
                                       "network",
                                       "openings",
                                       "syzygy",
                                       "seed",
                                       "threads",
                                       "nodes",
                                       "node-cap",
                                       "chess960-share",
                                       "random-plies-book",
                                       "random-plies-start",
                                       "hash-mb",
                                       "complete",
                                       "games",
                                       "bytes",
                                       "checksum",
                                       "order"};
    for (const char* key : KEYS)
        if (!fields.count(key)) {
            error = std::string("no '") + key + "' line";
            return false;
        }
    // Keys are unique and the known ones are all present by now, so a different count can only
    // mean an unknown key.
    if (fields.size() != std::size(KEYS)) {
        error = "unknown lines in the record";
        return false;
    }

    RunRecord r;
    auto bad = [&](const char* key) {
        error = std::string("bad '") + key + "' line: " + fields[key];
        return false;
    };
    int format = 0;
    if (!parseInt(fields["format"], format, 1, 1000) || format != FORMAT) return bad("format");
    r.commit = fields["commit"];
    r.gameFile = fields["game-file"];
    if (r.gameFile.empty() || r.gameFile.find('/') != std::string::npos) return bad("game-file");
    if (fields["network"] != "classical" && !splitChecksum(fields["network"], r.networkChecksum, r.network))
        return bad("network");
    if (fields["openings"] != "none" && !splitChecksum(fields["openings"], r.openingsChecksum, r.openings))
        return bad("openings");
    if (fields["syzygy"] != "none") {
        const std::string& v = fields["syzygy"];
        const size_t space = v.find(' ');
        if (space == std::string::npos || !parseInt(v.substr(0, space), r.tablebases, 0, 1 << 20) ||
            space + 1 >= v.size())
            return bad("syzygy");
        r.syzygy = v.substr(space + 1);
    }
    uint64_t games = 0;
    if (!parseUnsigned(fields["seed"], r.seed)) return bad("seed");
    // Must come before the order line, whose width and highest worker number depend on it.
    if (!parseInt(fields["threads"], r.threads, 1, MAX_RECORDED_WORKERS)) return bad("threads");
    if (!parseUnsigned(fields["nodes"], r.nodes) || r.nodes == 0) return bad("nodes");
    if (!parseUnsigned(fields["node-cap"], r.nodeCapMultiple)) return bad("node-cap");
    char* end = nullptr;
    r.chess960Share = std::strtod(fields["chess960-share"].c_str(), &end);
    // The negated range test also refuses "nan", which strtod accepts: both comparisons with it
    // are false.
    if (fields["chess960-share"].empty() || *end != '\0' || !(r.chess960Share >= 0 && r.chess960Share <= 1))
        return bad("chess960-share");
    if (!parseInt(fields["random-plies-book"], r.randomPliesFromBook, 0, 1000)) return bad("random-plies-book");
    if (!parseInt(fields["random-plies-start"], r.randomPliesFromStart, 0, 1000)) return bad("random-plies-start");
    if (!parseUnsigned(fields["hash-mb"], r.hashMegabytes) || r.hashMegabytes == 0) return bad("hash-mb");
    if (fields["complete"] != "yes" && fields["complete"] != "no") return bad("complete");
    r.complete = fields["complete"] == "yes";
    if (!parseUnsigned(fields["games"], games)) return bad("games");
    if (!parseUnsigned(fields["bytes"], r.bytes)) return bad("bytes");
    if (!parseUnsigned(fields["checksum"], r.checksum, 16)) return bad("checksum");

    const std::string& order = fields["order"];
    const size_t width = size_t(orderWidth(r.threads));
    // The games line must agree with the order's length: 3 games at 100 threads take 6 characters.
    if (order.size() != games * width) return bad("order");
    r.order.reserve(games);
    for (size_t i = 0; i < order.size(); i += width) {
        int w = 0;
        for (size_t k = 0; k < width; ++k) {
            // strchr also finds the alphabet's terminating zero, so a zero byte in the text gives
            // a non-null pointer; *at turns it away.
            const char* at = std::strchr(ORDER_ALPHABET, order[i + k]);
            if (!at || !*at) return bad("order");
            w = w * 64 + int(at - ORDER_ALPHABET);
        }
        if (w >= r.threads) return bad("order");
        r.order.push_back(uint16_t(w));
    }
    record = std::move(r);
    return true;
}

bool writeRecordFile(const std::string& path, const RunRecord& record) {
    const std::string temporary = path + ".tmp";
    {
        // The block closes the stream before the rename. Flushing first brings a failed write into
        // the stream's state, and the old record at path then stays as it was.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << formatRecord(record);
        out.flush();
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

bool readRecordFile(const std::string& path, RunRecord& record, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseRecord(text.str(), record, error);
}

std::string recordPathFor(const std::string& gameFilePath) {
    std::filesystem::path p(gameFilePath);
    p.replace_extension(".remake");
    return p.string();
}

// Reads in pieces of up to 1 MiB, carrying the checksum from one into the next. A file shorter
// than limit is not a failure: bytes tells how much was there, so a caller that needs exactly
// limit bytes must compare.
bool checksumFile(const std::string& path, uint64_t& checksum, uint64_t& bytes, uint64_t limit) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    checksum = Tools::FILE_CHECKSUM_START;
    bytes = 0;
    std::vector<uint8_t> buffer(1 << 20);
    while (bytes < limit) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), limit - bytes));
        const size_t got = std::fread(buffer.data(), 1, want, file);
        checksum = Tools::checksum64(buffer.data(), got, checksum);
        bytes += got;
        // A short read means the end of the file or an error; ferror below tells which.
        if (got < want) break;
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace Brenvik::Training
