// Shared helpers of the tablebase tests: the real tables under
// BRENVIK_SYZYGY_DIR, the positions of probes.tsv, and scratch copies of
// table files in temporary directories.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "platform/platform.h"
#include "tablebases/registry.h"
#include "test_files.h"
#include "test_init.h"

namespace BrenvikTest {

inline std::string syzygyDirectory() { return BRENVIK_SYZYGY_DIR; }

// What joins the directories of a SyzygyPath on this system.
inline const std::string LIST_SEPARATOR(1, Brenvik::PATH_LIST_SEPARATOR);

// The placement field of a FEN for a square-indexed board.
inline std::string placementText(const Brenvik::Piece board[Brenvik::SQUARE_COUNT]) {
    using namespace Brenvik;
    std::string fen;
    for (Rank r = RANK_8; r >= RANK_1; --r) {
        int empty = 0;
        for (File f = FILE_A; f <= FILE_H; ++f) {
            const Piece p = board[makeSquare(f, r)];
            if (p == NO_PIECE) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += PIECE_CHARS[p];
        }
        if (empty) fen += char('0' + empty);
        if (r > RANK_1) fen += '/';
    }
    return fen;
}

inline bool syzygyAvailable() { return std::filesystem::exists(syzygyDirectory() + "/KQvK.rtbw"); }

// The tables are part of the test data: missing under CI is a failure, on a
// developer machine without them a skip.
#define REQUIRE_SYZYGY_TABLES()                                                                                  \
    do {                                                                                                         \
        if (!BrenvikTest::syzygyAvailable()) {                                                                   \
            if (std::getenv("CI")) FAIL() << "Syzygy test tables missing at " << BrenvikTest::syzygyDirectory(); \
            GTEST_SKIP() << "Syzygy test tables not found at " << BrenvikTest::syzygyDirectory();                \
        }                                                                                                        \
    } while (0)

struct ProbeCase {
    std::string fen;
    int wdl;
    int dtz;
    std::string table;
};

inline std::vector<ProbeCase> loadProbeCases() {
    std::vector<ProbeCase> cases;
    std::ifstream in(syzygyDirectory() + "/probes.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ProbeCase c;
        std::getline(fields, c.fen, '\t');
        fields >> c.wdl >> c.dtz >> c.table;
        cases.push_back(c);
    }
    return cases;
}

// A position with its own state record, set from FEN.
struct TestPosition {
    explicit TestPosition(const std::string& fen) {
        Brenvik::Testing::initEngineTables();
        pos.setFromFen(fen, false, &state, nullptr);
    }
    Brenvik::PositionState state{};
    Brenvik::Position pos;
};

// The registry the tablebase tests probe, one for the test process.
inline Brenvik::TablebaseRegistry& testTablebases() {
    static Brenvik::TablebaseRegistry registry;
    return registry;
}

// Points a registry (the tests' own unless another is given) at dir for the
// lifetime of the object, then empties it, so no test leaves tables
// registered for the next one.
struct TablesAt {
    explicit TablesAt(const std::string& dir, Brenvik::TablebaseRegistry& into = testTablebases()) : registry(into) {
        Brenvik::Testing::initEngineTables();
        testing::internal::CaptureStdout();
        registry.init(dir);
        output = testing::internal::GetCapturedStdout();
    }
    ~TablesAt() {
        testing::internal::CaptureStdout();
        registry.init("");
        testing::internal::GetCapturedStdout();
    }
    Brenvik::TablebaseRegistry& registry;
    std::string output;  // what the registration printed
};

inline void copyTable(const std::string& name, const std::string& toDir) {
    const std::filesystem::path target = Brenvik::pathFromUtf8(toDir + "/" + name);
    std::filesystem::copy_file(syzygyDirectory() + "/" + name, target,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

inline std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace BrenvikTest
