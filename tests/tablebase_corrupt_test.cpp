// Table files whose contents do not match their name or are damaged: the
// specified messages, an unusable record, and never a read outside the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "board/movegen.h"
#include "tablebase_test_support.h"
#include "tablebases/probe.h"
#include "tablebases/table_index.h"
#include "tablebases/table_setup.h"

using namespace Brenvik;
using namespace BrenvikTest;

namespace {

std::vector<ProbeCase> casesOf(const std::string& table, size_t limit) {
    std::vector<ProbeCase> out;
    for (const ProbeCase& c : loadProbeCases())
        if (c.table == table && out.size() < limit) out.push_back(c);
    return out;
}

// The registry's description of a table (material, pawns, halves) without its mapping.
void describeLike(const TablebaseEntry& from, TablebaseEntry& to) {
    to.kind = from.kind;
    to.key = from.key;
    to.key2 = from.key2;
    to.pieceCount = from.pieceCount;
    to.hasPawns = from.hasPawns;
    to.hasUniquePieces = from.hasUniquePieces;
    to.pawnCount[0] = from.pawnCount[0];
    to.pawnCount[1] = from.pawnCount[1];
    std::copy(std::begin(from.materialCount), std::end(from.materialCount), to.materialCount);
}

struct ProbeOutcome {
    int value;
    ProbeStatus status;
};

ProbeOutcome probeOnce(const std::string& fen, bool distance) {
    TestPosition tp(fen);
    ProbeStatus status;
    int value = distance ? probeDtz(testTablebases(), tp.pos, status) : int(probeWdl(testTablebases(), tp.pos, status));
    EXPECT_EQ(tp.pos.toFen(), fen);
    return {value, status};
}

// Registers dir, probes every case (silencing the error stream) and checks
// each answer is either a failure or a value a probe can give.
void expectSoundAnswers(const std::string& dir, const std::vector<ProbeCase>& cases, bool distance,
                        const std::string& what) {
    TablesAt tables(dir);
    testing::internal::CaptureStderr();
    for (const ProbeCase& c : cases) {
        ProbeOutcome o = probeOnce(c.fen, distance);
        if (o.status == Failed) {
            EXPECT_EQ(o.value, 0) << what;
        } else if (distance) {
            EXPECT_LE(std::abs(o.value), 0xFFFF) << what;
        } else {
            EXPECT_TRUE(o.value >= Loss && o.value <= Win) << what << ": " << o.value;
        }
    }
    testing::internal::GetCapturedStderr();
}

// A link where the system lets a test make one (Windows asks for a right
// that users seldom hold), a copy elsewhere.
void linkOrCopy(const std::filesystem::path& from, const std::string& to) {
    std::error_code refused;
    std::filesystem::create_symlink(from, to, refused);
    if (refused) std::filesystem::copy_file(from, to);
}

}  // namespace

TEST(TablebaseCorruptFile, SizeThatIsNotSixteenPastASixtyFourMultipleEndsTheEngine) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory dir;
    copyTable("KQvK.rtbw", dir.path());
    std::vector<char> bytes = readBytes(dir.file("KQvK.rtbw"));
    bytes.resize(bytes.size() - 1);
    writeBytes(dir.file("KQvK.rtbw"), bytes);
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            TablesAt tables(dir.path());
            probeOnce("8/8/8/8/8/2k5/8/1Q4K1 w - - 0 1", false);
        },
        // The threadsafe style runs the test again in a new process, with its own directory.
        testing::ExitedWithCode(1), "Corrupt tablebase file .*/KQvK.rtbw");
}

TEST(TablebaseCorruptFile, DamagedFileIsReportedOnceAndEveryProbeOfItFails) {
    REQUIRE_SYZYGY_TABLES();
    const std::string name = "KRPvK.rtbw";
    const std::vector<ProbeCase> cases = casesOf("KRPvK", 5);
    ASSERT_FALSE(cases.empty());

    struct Damage {
        const char* what;
        void (*apply)(std::vector<char>&);
    };
    const Damage damages[] = {
        {"wrong magic", [](std::vector<char>& b) { b[1] ^= 0x10; }},
        {"cut short by 64 bytes", [](std::vector<char>& b) { b.resize(b.size() - 64); }},
        {"cut down to its first 16 bytes", [](std::vector<char>& b) { b.resize(16); }},
        {"zero-filled after the magic", [](std::vector<char>& b) { std::fill(b.begin() + 4, b.end(), 0); }},
        {"piece order of another material", [](std::vector<char>& b) { b[6] = char(0x33); }},
        {"block count far beyond the file",
         [](std::vector<char>& b) {
             // First header after the piece bytes (5 + 1 + 4 pieces, padded): its block count.
             b[10 + 4 + 3] = char(0x7F);
         }},
    };
    for (const Damage& d : damages) {
        TemporaryDirectory dir;
        copyTable(name, dir.path());
        std::vector<char> bytes = readBytes(dir.file(name));
        d.apply(bytes);
        writeBytes(dir.file(name), bytes);

        TablesAt tables(dir.path());
        testing::internal::CaptureStderr();
        for (const ProbeCase& c : cases) {
            ProbeOutcome o = probeOnce(c.fen, false);
            EXPECT_EQ(o.status, Failed) << d.what << ": " << c.fen;
            EXPECT_EQ(o.value, Draw) << d.what;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table in file " + dir.file(name) + "\n") << d.what;
    }
}

TEST(TablebaseCorruptFile, FileOfAnotherCombinationUnderThisNameIsRefused) {
    REQUIRE_SYZYGY_TABLES();
    const struct {
        const char* name;
        const char* contents;
        const char* table;  // probed with a listed position of this table
    } cases[] = {
        {"KRvK.rtbw", "KQvK.rtbw", "KRvK"},
        {"KRPvK.rtbw", "KRvKP.rtbw", "KRPvK"},
        {"KQvKR.rtbw", "KQvKB.rtbw", "KQvKR"},
        {"KRvKB.rtbz", "KRvKN.rtbz", "KRvKB"},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        const bool distance = name.find(".rtbz") != std::string::npos;
        // A listed decisive position without captures or pawn moves: only the
        // table can answer it.
        ProbeCase probe{};
        for (const ProbeCase& p : casesOf(c.table, 1000)) {
            TestPosition tp(p.fen);
            bool quiet = p.wdl != 0;
            for (const ScoredMove& m : MoveList<Legal>(tp.pos))
                quiet &= !tp.pos.isCapture(m.move) && typeOf(tp.pos.movedPiece(m.move)) != PAWN;
            if (quiet) {
                probe = p;
                break;
            }
        }
        ASSERT_FALSE(probe.fen.empty()) << c.table;

        // Every other WDL table as it is, so only the one file is wrong.
        TemporaryDirectory dir;
        for (const auto& f : std::filesystem::directory_iterator(syzygyDirectory()))
            if (f.path().extension() == ".rtbw" && f.path().filename() != name)
                linkOrCopy(f.path(), dir.file(f.path().filename().string()));
        writeBytes(dir.file(name), readBytes(syzygyDirectory() + "/" + c.contents));

        TablesAt tables(dir.path());
        testing::internal::CaptureStderr();
        ProbeOutcome o = probeOnce(probe.fen, distance);
        EXPECT_EQ(o.status, Failed) << c.contents << " as " << name << ": " << probe.fen;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table in file " + dir.file(name) + "\n")
            << c.contents << " as " << name;
    }
}

TEST(TablebaseCorruptFile, FlippedOrMissingBytesNeverLeadOutsideTheFile) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory());
    // A pawnless table with two halves, a pawn table and a DTZ table with
    // value maps and pawns on both sides.
    const struct {
        const char* file;
        const char* table;
        TableKind kind;
    } subjects[] = {{"KQvKR.rtbw", "KQvKR", TableKind::Wdl},
                    {"KRPvK.rtbw", "KRPvK", TableKind::Wdl},
                    {"KPvKP.rtbz", "KPvKP", TableKind::Dtz}};
    constexpr size_t HEADER_BYTES = 200;
    // Files end in 16 bytes that the tables do not use.
    constexpr size_t TRAILER_BYTES = 16;
    for (const auto& s : subjects) {
        const std::vector<ProbeCase> cases = casesOf(s.table, 6);
        ASSERT_FALSE(cases.empty());
        TestPosition first(cases[0].fen);
        const TablebaseEntry* real = testTablebases().get(s.kind, first.pos.materialKey());
        ASSERT_NE(real, nullptr);
        const std::vector<char> original = readBytes(syzygyDirectory() + "/" + s.file);

        // Sets the bytes up as the table and decodes every case from them; the
        // bytes are an exact-size heap copy, so the address sanitizer catches
        // any read past their end. Returns whether the set-up accepted them.
        auto setUpAndDecode = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
            TablebaseEntry entry;
            describeLike(*real, entry);
            if (!setUpEntry(entry, bytes.data(), bytes.size())) return false;
            for (const ProbeCase& c : cases) {
                TestPosition tp(c.fen);
                TableLookup lookup = indexOf(tp.pos, entry, s.kind);
                if (lookup.outcome != TableLookup::Found) continue;
                int value = decode(*lookup.table, lookup.index);
                EXPECT_GE(value, -1) << what;
                EXPECT_LE(value, int(LEAF_MARK)) << what;
                if (s.kind == TableKind::Dtz && value >= 0 && c.wdl != 0) {
                    EXPECT_GE(dtzPlies(entry, lookup.file, value, c.wdl), -1) << what;
                }
            }
            return true;
        };

        ASSERT_TRUE(setUpAndDecode({original.begin(), original.end()}, s.file));
        int refused = 0;
        for (size_t offset = 4; offset < HEADER_BYTES && offset < original.size(); ++offset) {
            std::vector<uint8_t> bytes(original.begin(), original.end());
            bytes[offset] ^= 0xFF;
            refused += !setUpAndDecode(bytes, std::string(s.file) + " byte " + std::to_string(offset));
        }
        // Many header bytes are counts and offsets that a sound reader must notice.
        EXPECT_GT(refused, 0) << s.file;

        for (size_t cut : {size_t(1), TRAILER_BYTES, TRAILER_BYTES + 1, size_t(64), size_t(65), original.size() / 2}) {
            std::vector<uint8_t> bytes(original.begin(), original.end() - long(cut));
            bool accepted = setUpAndDecode(bytes, std::string(s.file) + " cut by " + std::to_string(cut));
            if (cut > TRAILER_BYTES) {
                EXPECT_FALSE(accepted) << s.file << " cut by " << cut;
            }
        }
    }
}

TEST(TablebaseCorruptFile, RandomDamageInsideTheBlocksNeverLeadsOutsideTheFile) {
    REQUIRE_SYZYGY_TABLES();
    const std::vector<ProbeCase> cases = casesOf("KRPvKR", 8);
    ASSERT_FALSE(cases.empty());
    const std::vector<char> original = readBytes(syzygyDirectory() + "/KRPvKR.rtbw");
    std::mt19937_64 random(20261221);
    for (int round = 0; round < 6; ++round) {
        TemporaryDirectory dir;
        std::vector<char> bytes = original;
        for (int i = 0; i < 4000; ++i) bytes[4 + random() % (bytes.size() - 4)] = char(random());
        writeBytes(dir.file("KRPvKR.rtbw"), bytes);
        copyTable("KRvKR.rtbw", dir.path());
        copyTable("KRPvK.rtbw", dir.path());
        copyTable("KRvK.rtbw", dir.path());
        copyTable("KRvKP.rtbw", dir.path());
        expectSoundAnswers(dir.path(), cases, false, "round " + std::to_string(round));
    }
}
