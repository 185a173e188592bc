// Discovery of the table files, the registry that finds them by material key
// and the directory search order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "tablebase_test_support.h"
#include "tablebases/probe.h"

using namespace Brenvik;
using namespace BrenvikTest;

namespace {

// Each side's pieces strongest first, as table names write them.
const std::string PIECE_ORDER = "QRBNP";

// All multisets of `size` letters of PIECE_ORDER, each written strongest first.
void multisets(size_t size, size_t from, std::string prefix, std::vector<std::string>& out) {
    // Size 0 stops at once with one empty string, which stands for a bare king.
    if (prefix.size() == size) {
        out.push_back(prefix);
        return;
    }
    // Going on from i, not i + 1, lets a letter repeat; never going back to an earlier letter
    // keeps out reorderings. Size 2 gives QQ, QR and RR but not RQ, 15 strings in all.
    for (size_t i = from; i < PIECE_ORDER.size(); ++i) multisets(size, i, prefix + PIECE_ORDER[i], out);
}

// Rank of a side for choosing which side a name lists first: more pieces
// first, then the stronger pieces letter by letter.
std::string sideStrength(const std::string& side) {
    // The count comes first, so more pieces outweigh stronger ones. Q becomes 9, R 8 and so on
    // down to P 5: QP gives "295" and RR "288", so QP is the stronger side. One digit for the
    // count is enough for the five pieces a side can have here.
    std::string key(1, char('0' + side.size()));
    for (char c : side) key += char('9' - PIECE_ORDER.find(c));
    return key;
}

// Every material combination of n pieces (kings included), named with the
// stronger side first; built here independently of the engine's enumeration.
std::vector<std::string> combinationNames(size_t n) {
    std::set<std::string> names;
    // Runs over all splits of the pieces other than the kings, so n must be at least 2 or the
    // unsigned subtraction wraps. Splits with the weaker side first are dropped by the strength
    // test below, which still lets equal sides through, as in KRvKR.
    for (size_t strong = 0; strong <= n - 2; ++strong) {
        std::vector<std::string> a, b;
        multisets(strong, 0, "", a);
        multisets(n - 2 - strong, 0, "", b);
        for (const std::string& x : a)
            for (const std::string& y : b)
                if (sideStrength(x) >= sideStrength(y)) names.insert("K" + x + "vK" + y);
    }
    return {names.begin(), names.end()};
}

// A position holding the material of a name, with the first-listed side in
// the given colour; the squares are arbitrary but distinct.
std::string fenOfMaterial(const std::string& name, Color firstListed) {
    // In KQRvKB the v is at index 3, so this takes the two letters after the first king, QR. The
    // second side starts two past the v, behind its own king.
    const std::string first = name.substr(1, name.find('v') - 1);
    const std::string second = name.substr(name.find('v') + 2);
    const std::string& white = firstListed == WHITE ? first : second;
    const std::string& black = firstListed == WHITE ? second : first;
    auto rankOf = [](std::string pieces, bool lower) {
        std::string r;
        for (char c : pieces) r += lower ? char(std::tolower(c)) : c;
        // Fills the rank with empty squares: five pieces add "3" and none gives "8". A full rank
        // adds nothing, since a FEN has no digit 0.
        return r + (r.size() < 8 ? std::to_string(8 - r.size()) : "");
    };
    // Extra pieces stand on the seventh and second ranks, so pawns never land on a first or last
    // rank.
    return "4k3/" + rankOf(black, true) + "/8/8/8/8/" + rankOf(white, false) + "/4K3 w - - 0 1";
}

}  // namespace

TEST(TablebaseRegistry, EveryCombinationUpToSevenPiecesIsFoundAndLookedUpFromBothColours) {
    // Indexed by the number of pieces, kings included. The entries for 3 to 7 add up to the 1511
    // expected below.
    const size_t expectedBySize[] = {0, 0, 0, 5, 30, 110, 365, 1001};
    TemporaryDirectory dir;
    std::vector<std::string> all;
    for (size_t n = 3; n <= 7; ++n) {
        std::vector<std::string> names = combinationNames(n);
        EXPECT_EQ(names.size(), expectedBySize[n]) << n << " pieces";
        all.insert(all.end(), names.begin(), names.end());
    }
    // The files are empty. Registration goes by name, and this test never probes, so no contents
    // are needed.
    for (const std::string& name : all) std::ofstream(dir.file(name + ".rtbw"));
    // Names the registry never asks for: the weaker side first, and a DTZ file alone.
    std::ofstream(dir.file("KvKQ.rtbw"));
    // With one piece each, R gives "18" and Q "19", so the registry asks for KQvKR and this file
    // must not add to the count.
    std::ofstream(dir.file("KRvKQ.rtbw"));
    std::ofstream(dir.file("KQQQQQvK.rtbz"));

    TablesAt tables(dir.path());
    EXPECT_EQ(tables.output, "info string Found 1511 tablebases\n");
    EXPECT_EQ(testTablebases().size(), 1511);
    EXPECT_EQ(testTablebases().maxPieces(), 7);

    std::set<const TablebaseEntry*> seen;
    for (const std::string& name : all) {
        TestPosition whiteFirst(fenOfMaterial(name, WHITE));
        TestPosition blackFirst(fenOfMaterial(name, BLACK));
        TablebaseEntry* wdl = testTablebases().get(TableKind::Wdl, whiteFirst.pos.materialKey());
        ASSERT_NE(wdl, nullptr) << name;
        // The same pointer, not just an equal record: both colourings must lead to one entry.
        EXPECT_EQ(testTablebases().get(TableKind::Wdl, blackFirst.pos.materialKey()), wdl) << name;
        // Each letter but the v is a piece, so KQvK has three.
        EXPECT_EQ(wdl->pieceCount, int(name.size() - 1)) << name;
        // The record's first key belongs to White holding the first-listed side, the second to
        // Black holding it.
        EXPECT_EQ(wdl->key, whiteFirst.pos.materialKey()) << name;
        EXPECT_EQ(wdl->key2, blackFirst.pos.materialKey()) << name;
        // Most names have no DTZ file here, yet the entry exists: it is registered along with the
        // WDL one, and a missing file shows only when probed.
        TablebaseEntry* dtz = testTablebases().get(TableKind::Dtz, wdl->key2);
        ASSERT_NE(dtz, nullptr) << name;
        EXPECT_EQ(dtz->kind, TableKind::Dtz);
        EXPECT_TRUE(seen.insert(wdl).second) << name << " shares a record with another combination";
    }

    // Material no table covers finds nothing.
    TestPosition eightPieces("4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1");
    // A lookup that finds nothing returns null, so callers have to check before using the entry.
    EXPECT_EQ(testTablebases().get(TableKind::Wdl, eightPieces.pos.materialKey()), nullptr);
}

TEST(TablebaseRegistry, EmptyPathRegistersNothingAndPrintsNothing) {
    TemporaryDirectory dir;
    std::ofstream(dir.file("KQvK.rtbw"));
    for (const std::string path : {"", "<empty>"}) {
        {
            // Registers a table first, so the zeros below show that the new path cleared the
            // registry and not that it was empty anyway.
            TablesAt some(dir.path());
            EXPECT_EQ(testTablebases().maxPieces(), 3);
        }
        TablesAt tables(path);
        EXPECT_EQ(tables.output, "") << '"' << path << '"';
        EXPECT_EQ(testTablebases().size(), 0);
        EXPECT_EQ(testTablebases().maxPieces(), 0);
    }
}

TEST(TablebaseRegistry, DirectoryWithoutTablesReportsZero) {
    TemporaryDirectory dir;
    TablesAt tables(dir.path());
    // A directory was searched, so the count is printed even when it is zero, unlike for the empty
    // path above.
    EXPECT_EQ(tables.output, "info string Found 0 tablebases\n");
    EXPECT_EQ(testTablebases().maxPieces(), 0);
}

TEST(TablebaseRegistry, RealDirectoryRegistersEachWdlFileOnce) {
    REQUIRE_SYZYGY_TABLES();
    int files = 0;
    size_t largest = 0;
    for (const auto& f : std::filesystem::directory_iterator(syzygyDirectory()))
        if (f.path().extension() == ".rtbw") {
            ++files;
            // The stem counts one character too many, the v: KQvK has four characters and three
            // pieces.
            largest = std::max(largest, f.path().stem().string().size() - 1);
        }
    TablesAt tables(syzygyDirectory());
    EXPECT_EQ(tables.output, "info string Found " + std::to_string(files) + " tablebases\n");
    EXPECT_EQ(testTablebases().maxPieces(), int(largest));
}

TEST(TablebaseRegistry, SymmetricMaterialTakesOneRecordForBothColours) {
    TemporaryDirectory dir;
    std::ofstream(dir.file("KRvKR.rtbw"));
    TablesAt tables(dir.path());
    TestPosition krkr("4k3/r7/8/8/8/8/R7/4K3 w - - 0 1");
    TablebaseEntry* wdl = testTablebases().get(TableKind::Wdl, krkr.pos.materialKey());
    ASSERT_NE(wdl, nullptr);
    // Swapping the colours leaves this material as it was, so both keys agree and one half of
    // table data serves both sides.
    EXPECT_EQ(wdl->key, wdl->key2);
    EXPECT_EQ(wdl->halves(), 1);
}

TEST(TablebaseRegistry, FirstDirectoryHoldingAFileWinsAndDtzIsSearchedOnItsOwn) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory a, b;
    copyTable("KRvK.rtbw", a.path());
    copyTable("KRvK.rtbw", b.path());
    copyTable("KRvK.rtbz", b.path());
    // b's WDL file is unusable: reading it would show.
    std::vector<char> bytes = readBytes(b.file("KRvK.rtbw"));
    // Flipping all bits is sure to change the byte, whatever it was.
    bytes[0] ^= 0xFF;
    writeBytes(b.file("KRvK.rtbw"), bytes);

    // White mates in a few moves; no capture is possible.
    const std::string fen = "8/8/8/8/8/5k2/R7/6K1 w - - 0 1";
    {
        // The sound WDL file in a comes first. The DTZ file exists only in b, so it is found only
        // if each kind of file is looked for separately.
        TablesAt tables(a.path() + LIST_SEPARATOR + b.path());
        TestPosition tp(fen);
        ProbeStatus status;
        // Complaints about a damaged table go to stderr, so capturing must begin before the first
        // probe.
        testing::internal::CaptureStderr();
        EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), Win);
        EXPECT_EQ(status, Success);
        EXPECT_GT(probeDtz(testTablebases(), tp.pos, status), 0);
        EXPECT_EQ(status, Success);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    {
        // With the order reversed, b's damaged file is taken. The good copy in a is not tried as a
        // substitute, so the probe fails and names b's file.
        TablesAt tables(b.path() + LIST_SEPARATOR + a.path());
        TestPosition tp(fen);
        ProbeStatus status;
        testing::internal::CaptureStderr();
        probeWdl(testTablebases(), tp.pos, status);
        EXPECT_EQ(status, Failed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table in file " + b.file("KRvK.rtbw") + "\n");
    }
}

TEST(TablebaseRegistry, DirectoryWithANameBeyondAsciiIsSearchedAndMapped) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory dir;
    // UTF-8, as GUIs send it: umlauts, a sharp s and a Chinese character.
    const std::string folder = dir.file("Endspiele \xC3\x84\xC3\x96\xC3\x9C \xC3\x9F \xE8\xA1\xA8");
    ASSERT_TRUE(std::filesystem::create_directory(pathFromUtf8(folder)));
    copyTable("KQvK.rtbw", folder);
    copyTable("KQvK.rtbz", folder);
    // The parent directory comes first and holds no table itself, so the one found must come from
    // the folder.
    TablesAt tables(dir.path() + LIST_SEPARATOR + folder);
    // Two files were copied but only the WDL one is counted.
    EXPECT_EQ(tables.output, "info string Found 1 tablebases\n");
    // Mate in two moves, three plies to the capture-free mate (probes.tsv).
    TestPosition tp("8/8/8/6Q1/8/K7/8/1k6 w - - 0 1");
    ProbeStatus status;
    // A count shows only that the file was found; the probes show that it can also be opened and
    // read under this path.
    EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), Win);
    EXPECT_EQ(status, Success);
    EXPECT_EQ(probeDtz(testTablebases(), tp.pos, status), 3);
    EXPECT_EQ(status, Success);
}

TEST(TablebaseRegistry, DirectoryNamedLikeATableIsPassedOver) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory a, b;
    std::filesystem::create_directory(a.file("KRvK.rtbw"));
    // KQvK exists only as a directory, so it must not be counted. KRvK must be passed over here
    // and found as a real file in b, which leaves one table.
    std::filesystem::create_directory(a.file("KQvK.rtbw"));
    copyTable("KRvK.rtbw", b.path());
    TablesAt tables(a.path() + LIST_SEPARATOR + b.path());
    EXPECT_EQ(tables.output, "info string Found 1 tablebases\n");
    TestPosition tp("8/8/8/8/8/5k2/R7/6K1 w - - 0 1");
    ProbeStatus status;
    EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), Win);
    EXPECT_EQ(status, Success);
}

TEST(TablebaseRegistry, TableWithoutDtzFileAnswersWdlAndFailsDistanceQuietly) {
    REQUIRE_SYZYGY_TABLES();
    TemporaryDirectory dir;
    copyTable("KRvK.rtbw", dir.path());
    TablesAt tables(dir.path());
    TestPosition tp("8/8/8/8/8/5k2/R7/6K1 w - - 0 1");
    ProbeStatus status;
    testing::internal::CaptureStderr();
    EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), Win);
    EXPECT_EQ(status, Success);
    // The 0 returned here is no distance. Callers have to look at the status before they use the
    // value.
    EXPECT_EQ(probeDtz(testTablebases(), tp.pos, status), 0);
    EXPECT_EQ(status, Failed);
    // A missing DTZ file is an ordinary case, so unlike a damaged table it prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
