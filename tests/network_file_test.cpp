// Reading network files: the exact layout, every way a file can be wrong,
// the built-in default, the directory search and the report before a search.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "network/accumulator_state.h"
#include "network/loader.h"
#include "network_fixtures.h"

using namespace Brenvik::Eval::NNUE;
using namespace NetworkFixtures;
namespace fs = std::filesystem;

namespace {

// Checks the network reader and the holder that keeps a loaded network, mostly by building file
// images in memory, altering them and looking at what is accepted and what stays loaded. One
// random network and its image are built once and shared read-only by the suite, while each test
// gets its own holder with the default network already selected. Tests of the directory search
// write small variations to scratch directories and change the working directory, which is state
// of the whole process and is restored on scope exit. Networks written to disk are told apart by
// their output bias.
constexpr size_t DEFAULT_FILE_SIZE = 21022697;

// Every test starts with a network of its own holding the default network.
class NetworkFileTest : public ::testing::Test {
protected:
    // Runs once for the suite because an image is about 21 MB. The fixed seed makes every run see
    // the same parameters, and raw must exist before image, which is serialised from it.
    static void SetUpTestSuite() {
        raw = new RawNetwork(randomNetwork(7));
        image = new std::string(serialise(*raw));
    }
    static void TearDownTestSuite() {
        delete raw;
        delete image;
        raw = nullptr;
        image = nullptr;
    }
    // Selecting the default needs no file, so the empty directory is enough. Failure tests rely on
    // this starting point: after a rejected load they expect the default name to be still there.
    void SetUp() override { held.select(true, DEFAULT_NETWORK_NAME, ""); }

    static RawNetwork* raw;
    static std::string* image;
    LoadedNetwork held;
};

RawNetwork* NetworkFileTest::raw = nullptr;
std::string* NetworkFileTest::image = nullptr;

void writeFile(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps bytes equal to newline characters from being translated on platforms that
    // do so. Opening also truncates an existing file, and the stream closes on return, so a later
    // select sees the complete new contents.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A valid network told apart from others by its output bias alone.
std::string markedImage(int32_t outputBias) {
    // The other parameters keep their zero defaults, so the image is complete and loads normally,
    // and reading the bias back shows which file was chosen.
    RawNetwork n;
    n.outputBias = outputBias;
    return serialise(n);
}

// Runs the current directory elsewhere for the duration of a test.
class WorkingDirectory {
public:
    // The old directory is saved in the initialiser, before the body changes it. Declare this
    // object after the scratch directory it enters: destruction runs in reverse, so the process
    // leaves the directory before it is removed.
    explicit WorkingDirectory(const fs::path& p) : saved(fs::current_path()) { fs::current_path(p); }
    ~WorkingDirectory() { fs::current_path(saved); }

private:
    fs::path saved;
};

struct ScratchDirectory {
    ScratchDirectory() {
        static int counter = 0;
        // The process id separates test programs running at the same time and the counter
        // separates instances within one, so two directories made by process 123 end in 123-0 and
        // 123-1.
        path = fs::temp_directory_path() /
               ("brenvik-network-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~ScratchDirectory() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // which matters inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

uint32_t readU32(const unsigned char* p) {
    // Assembles the value from its lowest byte up, whatever the byte order of the host: 16 2F F3
    // 7A gives 0x7AF32F16. Each byte is widened to unsigned first, since shifting a promoted int
    // left by 24 could reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

TEST_F(NetworkFileTest, BuiltInNetworkMatchesTheDataFileAndItsHeader) {
    std::ifstream file(std::string(BRENVIK_SOURCE_DIR) + "/data/" + DEFAULT_NETWORK_NAME, std::ios::binary);
    ASSERT_TRUE(file) << "the default network file is missing from data/";
    // The extra parentheses around the first argument stop the line from being parsed as a
    // function declaration.
    std::string onDisk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Both sizes are asserted, not just expected, because the comparison below reads that many
    // bytes from each buffer.
    ASSERT_EQ(onDisk.size(), DEFAULT_FILE_SIZE);
    ASSERT_EQ(embeddedNetworkSize(), DEFAULT_FILE_SIZE);
    EXPECT_EQ(std::memcmp(onDisk.data(), embeddedNetworkData(), DEFAULT_FILE_SIZE), 0);

    const unsigned char* bytes = embeddedNetworkData();
    EXPECT_EQ(readU32(bytes), 0x7AF32F16u);
    EXPECT_EQ(readU32(bytes + 4), 0x3E5AA6EEu);
    // Stops the test on a mismatch, since the later offsets all assume a description of 177 bytes.
    ASSERT_EQ(readU32(bytes + 8), 177u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 12), 177),
              "Features=HalfKP(Friend)[41024->256x2],Network=AffineTransform[1<-32](ClippedReLU[32](AffineTransform"
              "[32<-32](ClippedReLU[32](AffineTransform[32<-512](InputSlice[512(0:512)])))))");
    EXPECT_EQ(readU32(bytes + 12 + 177), 0x5D69D7B8u);
    // The second hash follows 12 header bytes, the description, the 4-byte feature hash and
    // 21004800 bytes of feature parameters: 12 + 4 + 21004800 = 21004816, plus 177.
    EXPECT_EQ(readU32(bytes + 21004816 + 177), 0x63337156u);
}

TEST_F(NetworkFileTest, DefaultNameLoadsTheBuiltInCopyAndIsReported) {
    // SetUp has already loaded this name, and selecting a loaded name again reads nothing, so the
    // network is dropped first to make the select below do a real load. The nonexistent directory
    // shows that no file is needed.
    held.install(nullptr);
    held.select(true, DEFAULT_NETWORK_NAME, "/nonexistent-directory/");
    EXPECT_EQ(held.loadedName(), DEFAULT_NETWORK_NAME);
    EXPECT_TRUE(held.enabled());
    std::vector<std::string> lines;
    EXPECT_TRUE(held.status(DEFAULT_NETWORK_NAME, DEFAULT_NETWORK_NAME, lines));
    EXPECT_EQ(lines, std::vector<std::string>{"info string NNUE evaluation using di-62za826r1o6d.nnue enabled"});
}

TEST_F(NetworkFileTest, DisabledNetworkLoadsNothingAndReportsClassical) {
    const Network* before = held.layers();
    held.select(false, "no-such-file.nnue", "");
    EXPECT_FALSE(held.enabled());
    EXPECT_EQ(held.layers(), before);
    EXPECT_EQ(held.loadedName(), DEFAULT_NETWORK_NAME);
    std::vector<std::string> lines;
    // Status succeeds although the requested name differs from the loaded one, because a disabled
    // network does not have to be available.
    EXPECT_TRUE(held.status("no-such-file.nnue", DEFAULT_NETWORK_NAME, lines));
    EXPECT_EQ(lines, std::vector<std::string>{"info string classical evaluation enabled"});
}

TEST_F(NetworkFileTest, MissingNetworkGivesTheFiveErrorLines) {
    held.select(true, "no-such-file.nnue", "/nonexistent-directory/");
    std::vector<std::string> lines;
    // Status returns false and leaves the caller to act on it. The requested name appears in the
    // second line and the default name in the fourth, so the two arguments must not be exchanged.
    EXPECT_FALSE(held.status("no-such-file.nnue", DEFAULT_NETWORK_NAME, lines));
    const std::string e = "info string ERROR: ";
    std::vector<std::string> expected = {
        e + "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible with the "
            "engine must be available.",
        e + "The option is set to true, but the network file no-such-file.nnue was not loaded successfully.",
        e + "The UCI option EvalFile might need to specify the full path, including the directory name, to the "
            "network file.",
        e + "The default net can be downloaded from: https://brenvik.invalid/api/nn/di-62za826r1o6d.nnue",
        e + "The engine will be terminated now."};
    EXPECT_EQ(lines, expected);
}

TEST_F(NetworkFileTest, ValidFileIsReadFieldByFieldIntoTheParameters) {
    std::unique_ptr<ParameterSet> set = readImage(*image);
    ASSERT_TRUE(set);
    const FeatureLayer& f = *set->features;
    EXPECT_EQ(std::memcmp(f.biases, raw->featureBiases.data(), sizeof(f.biases)), 0);
    EXPECT_EQ(std::memcmp(f.weights, raw->featureWeights.data(), sizeof(f.weights)), 0);

    // The hidden weights, put back together from the matrix and the
    // extracted list, must be the file's weights.
    const Network& n = *set->layers;
    // Widened to int so that adding an extracted weight back to what remains in the matrix cannot
    // wrap, as it could in 8 bits.
    std::vector<int> rebuilt1(n.hidden1.weights, n.hidden1.weights + H * T);
    for (int e = 0; e < n.hidden1.extractedCount; ++e) {
        const ExtractedWeight& x = n.hidden1.extracted[e];
        // Adds rather than assigns, so whatever part of the weight is still in the matrix counts
        // too. The file stores weights output by output, while weightPosition gives the place in
        // the loaded matrix, hence the two index forms in the comparison below.
        rebuilt1[weightPosition(x.output, x.input)] += x.weight;
    }
    for (int o = 0; o < H; ++o)
        for (int j = 0; j < T; ++j)
            ASSERT_EQ(rebuilt1[weightPosition(o, j)], raw->weights1[size_t(o) * T + j]) << o << " " << j;
    // Guards the test itself: without any extracted weight the rebuilding above would prove
    // nothing about the list. The random network is full of extreme weights to bring extraction
    // about.
    EXPECT_GT(n.hidden1.extractedCount, 0);
    for (int o = 0; o < H; ++o) {
        EXPECT_EQ(n.hidden1.biases[o], raw->biases1[o]);
        EXPECT_EQ(n.hidden2.biases[o], raw->biases2[o]);
        EXPECT_EQ(n.output.weights[o], raw->outputWeights[o]);
    }
    EXPECT_EQ(n.output.bias, raw->outputBias);
}

TEST_F(NetworkFileTest, MalformedFilesAreRejectedAndOddDescriptionsAccepted) {
    const size_t descriptionLength = std::strlen(NETWORK_DESCRIPTION);
    // Takes the image by value, so each case patches its own copy and the shared one stays intact.
    // Bytes are written lowest first, as in the file.
    auto withU32 = [](std::string s, size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[offset + i] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    const std::string& good = *image;
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    // Offsets below are written as a fixed part plus n. From the network hash at 21004816 + n, the
    // first hidden biases start 4 bytes on at 21004820; 128 bytes of biases and 16384 of weights
    // lead to the second biases at 21021332; another 128 and 1024 lead to the output bias at
    // 21022484. A length wrong by one shifts every later field, so the feature hash no longer
    // matches.
    const size_t n = descriptionLength;
    std::vector<Case> cases = {
        {"unchanged", good, true},
        {"wrong version", withU32(good, 0, 0x7AF32F17u), false},
        {"wrong file hash", withU32(good, 4, 0x3E5AA6EFu), false},
        {"wrong feature layer hash", withU32(good, 12 + n, 0x5D69D7B9u), false},
        {"wrong network hash", withU32(good, 21004816 + n, 0x63337157u), false},
        {"description length one too long", withU32(good, 8, uint32_t(n + 1)), false},
        {"description length one too short", withU32(good, 8, uint32_t(n - 1)), false},
        {"description length near 4 GiB", withU32(good, 8, 0xFFFFFFF0u), false},
        {"one trailing byte", good + "x", false},
        {"last byte missing", good.substr(0, good.size() - 1), false},
        {"cut inside the feature weights", good.substr(0, 10000000), false},
        {"cut inside the hidden layers", good.substr(0, 21010000), false},
        {"cut inside the header", good.substr(0, 6), false},
        {"empty file", "", false},
        {"empty description", serialise(*raw, ""), true},
        {"some other description", serialise(*raw, "any text at all"), true},
        // Descriptions are capped so a corrupt length cannot make us read gigabytes.
        {"description of exactly 1 MiB", serialise(*raw, std::string(MAX_DESCRIPTION_LENGTH, 'd')), true},
        {"description one byte over 1 MiB", serialise(*raw, std::string(MAX_DESCRIPTION_LENGTH + 1, 'd')), false},
        // Biases big enough to overflow a layer's int32 sum mark a damaged file.
        {"hidden layer 1 bias at the limit", withU32(good, 21004820 + n, 1u << 30), true},
        {"hidden layer 1 bias past the limit", withU32(good, 21004820 + n, (1u << 30) + 1), false},
        {"hidden layer 2 bias near -2^31", withU32(good, 21021332 + n + 4 * 31, 0x80000001u), false},
        {"hidden layer 2 bias at minus the limit", withU32(good, 21021332 + n, uint32_t(-(1 << 30))), true},
        {"output bias near 2^31", withU32(good, 21022484 + n, 0x7FFFFF00u), false},
        {"hash words swapped",
         serialise(*raw, NETWORK_DESCRIPTION, {NETWORK_VERSION, FILE_HASH, HIDDEN_LAYERS_HASH, FEATURE_LAYER_HASH}),
         false},
    };
    // The label is printed on failure, as one loop covers all cases and the line number would not
    // tell them apart.
    for (const Case& c : cases) EXPECT_EQ(readImage(c.bytes) != nullptr, c.accepted) << c.what;
}

TEST_F(NetworkFileTest, FailedLoadKeepsThePreviousNetworkAndName) {
    std::istringstream good(*image, std::ios::binary);
    ASSERT_TRUE(held.load("random.nnue", good));
    const Network* loaded = held.layers();
    const FeatureLayer* loadedFeatures = held.features();
    EXPECT_EQ(held.layers()->output.bias, raw->outputBias);

    // The same parameters with one byte too many. Since the bias would be equal even after a
    // replacement, the pointer comparisons are what show that the old objects were kept.
    std::istringstream bad(*image + "x", std::ios::binary);
    EXPECT_FALSE(held.load("broken.nnue", bad));
    EXPECT_EQ(held.layers(), loaded);
    EXPECT_EQ(held.features(), loadedFeatures);
    EXPECT_EQ(held.layers()->output.bias, raw->outputBias);
    EXPECT_EQ(held.loadedName(), "random.nnue");
}

TEST_F(NetworkFileTest, FeatureLayerSitsOnAHugePageBoundary) {
    std::unique_ptr<ParameterSet> set = ParameterSet::allocate();
    ASSERT_TRUE(set);
    // 2u << 20 is 2 MiB, or 2097152 bytes. The layer of 21004800 bytes is slightly larger than ten
    // such pages, so the allocation is rounded up to eleven: 11 * 2097152 = 23068672.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(set->features.get()) % (2u << 20), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(set->layers.get()) % 64, 0u);
    EXPECT_EQ(FEATURE_LAYER_ALLOCATION, 23068672u);
    EXPECT_EQ(sizeof(FeatureLayer), 21004800u);
}

TEST_F(NetworkFileTest, DirectoriesAreSearchedWorkingDirectoryFirst) {
    ScratchDirectory work, program;
    writeFile(work.path / "both.nnue", markedImage(111));
    writeFile(program.path / "both.nnue", markedImage(222));
    writeFile(program.path / "only-program.nnue", markedImage(333));
    // The program directory ends in a separator and the name is appended as it is.
    const std::string programDirectory = program.path.string() + "/";
    WorkingDirectory inWork(work.path);

    // Both directories hold this name, so 111 rather than 222 proves the order. The next select
    // uses a name missing from the working directory, which makes the search go on to the program
    // directory.
    held.select(true, "both.nnue", programDirectory);
    EXPECT_EQ(held.loadedName(), "both.nnue");
    EXPECT_EQ(held.layers()->output.bias, 111);

    held.select(true, "only-program.nnue", programDirectory);
    EXPECT_EQ(held.loadedName(), "only-program.nnue");
    EXPECT_EQ(held.layers()->output.bias, 333);

    // An absolute name is used unchanged through the empty directory entry.
    const std::string absolute = (program.path / "both.nnue").string();
    held.select(true, absolute, "/nonexistent-directory/");
    EXPECT_EQ(held.loadedName(), absolute);
    EXPECT_EQ(held.layers()->output.bias, 222);
}

TEST_F(NetworkFileTest, SelectingTheLoadedNameAgainReadsNothing) {
    ScratchDirectory work;
    WorkingDirectory inWork(work.path);
    writeFile(work.path / "net.nnue", markedImage(5));
    held.select(true, "net.nnue", "");
    ASSERT_EQ(held.layers()->output.bias, 5);
    // The file changes under an unchanged name, so a bias of 6 would reveal a second read. The
    // loaded name alone decides, not the contents on disk.
    writeFile(work.path / "net.nnue", markedImage(6));
    held.select(true, "net.nnue", "");
    EXPECT_EQ(held.layers()->output.bias, 5);
}

TEST_F(NetworkFileTest, DefaultNameNeverReadsAFileOfThatName) {
    ScratchDirectory work;
    WorkingDirectory inWork(work.path);
    // The decoy is a valid network, so reading it would succeed and show up as a bias of -999
    // rather than pass unnoticed as a failed load.
    writeFile(work.path / DEFAULT_NETWORK_NAME, markedImage(-999));
    std::string builtIn(reinterpret_cast<const char*>(embeddedNetworkData()), embeddedNetworkSize());
    std::unique_ptr<ParameterSet> expected = readImage(builtIn);
    ASSERT_TRUE(expected);

    // Drops the network loaded by SetUp, as otherwise the select would find its name already
    // loaded and never choose between the file and the built-in copy.
    held.install(nullptr);
    held.select(true, DEFAULT_NETWORK_NAME, "");
    EXPECT_EQ(held.loadedName(), DEFAULT_NETWORK_NAME);
    EXPECT_EQ(held.layers()->output.bias, expected->layers->output.bias);
    EXPECT_EQ(std::memcmp(held.layers()->output.weights, expected->layers->output.weights, H), 0);
}

TEST_F(NetworkFileTest, UnreadableFileLeavesNameUnloaded) {
    ScratchDirectory work;
    WorkingDirectory inWork(work.path);
    // With the usual description the feature weights begin at byte 705, so 1000 bytes hold a valid
    // header and all feature biases but end early in the weights.
    writeFile(work.path / "truncated.nnue", image->substr(0, 1000));
    fs::create_directories(work.path / "a-directory.nnue");
    // No reset is needed between rounds: each failure leaves the default network in place, which
    // is also what the last check confirms. Status fails because the loaded name is not the
    // requested one.
    for (const char* name : {"truncated.nnue", "a-directory.nnue", "missing.nnue"}) {
        held.select(true, name, "");
        std::vector<std::string> lines;
        EXPECT_FALSE(held.status(name, DEFAULT_NETWORK_NAME, lines)) << name;
        EXPECT_EQ(held.loadedName(), DEFAULT_NETWORK_NAME) << name;
    }
}
