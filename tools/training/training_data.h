// Training positions from stored games: replay, the filters that keep only
// quiet positions, the packed form a shuffle pool holds, and a streaming
// reader that serves shuffled batches from many files with several threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/game_record.h"
#include "common/rng.h"
#include "training/net_shape.h"
#include "training/trainer.h"

namespace Brenvik {
class Position;
class Thread;
}  // namespace Brenvik

namespace Brenvik::Training {

// One position, compact: the pieces other than kings, the kings, the side to
// move, the label and how the engine scales a network value there.
struct PackedSample {
    uint8_t squares[MAX_ACTIVE_PIECES];
    uint8_t pieces[MAX_ACTIVE_PIECES];
    uint8_t pieceCount;
    uint8_t kings[2];
    uint8_t sideToMove;
    uint8_t result;  // side to move: 0 loss, 1 draw, 2 win
    // No castling rights: the position mirrored from the a-file to the
    // h-file is worth exactly the same, a second sample for free.
    bool mirrorable;
    int16_t score;  // side to move's view
    float multiplier;
    float offset;
};

// The sample of a position (label fields left neutral: a draw, score 0).
PackedSample packPosition(const Position& pos);

struct SampleFilter {
    int minPly = 8;            // skip the first plies of every game record
    bool skipInCheck = true;   // the score of a position in check says little about its eval
    bool skipTactical = true;  // best move a capture or promotion: not a quiet position
    // Beyond this the result is settled: the loss gives such positions almost
    // no gradient, and the engine scores most of them by hand anyway.
    int maxAbsScore = 2000;
};

struct ExtractStats {
    uint64_t games = 0;
    uint64_t invalidGames = 0;  // refused FEN or an illegal move
    uint64_t positions = 0;     // plies seen
    uint64_t kept = 0;
};

// Appends the positions of one game that pass the filter. A game with a bad
// start or an illegal move adds nothing and returns false. With classical
// given, the hand-written evaluation of each kept position goes there too
// (fifty-move damping included, as the engine applies it).
bool extractSamples(const Tools::GameRecord& game, Thread* thread, const SampleFilter& filter,
                    std::vector<PackedSample>& out, ExtractStats& stats, std::vector<int16_t>* classical = nullptr);

// Positions labelled by the classical evaluation instead of the search, for
// a first training stage that teaches the network what the hand-written
// evaluation knows: every position of the game past the opening plies and
// outside check, and after each of them `variants` positions one random
// quiet move away (also outside check). The label is the classical value
// with its fifty-move damping; the result is the game's. Needs no search,
// so it costs a fraction of what a stored position does.
bool extractClassicalSamples(const Tools::GameRecord& game, Thread* thread, const SampleFilter& filter, int variants,
                             Tools::SplitMix64& rng, std::vector<PackedSample>& out, ExtractStats& stats);

// The network's inputs for a sample: HalfKP rows of both perspectives (side
// to move first), each followed by its factor row when factorised; with
// mirror, those of the position reflected from the a-file to the h-file.
void expandSample(const PackedSample& s, bool factorised, TrainingExample& out, bool mirror = false);

// Whether a game belongs to the held-out validation set (by its content, so
// the split is the same in every run and every epoch).
bool isValidationGame(const Tools::GameRecord& game, int permille);

// Positions for measuring networks on: those the filter keeps from the games
// of the files, read in order up to limit, each with its classical
// evaluation. take, when given, picks the games to read.
struct ValidationSet {
    std::vector<PackedSample> samples;
    std::vector<int16_t> classical;
    ExtractStats stats;
};
ValidationSet readValidationSet(const std::vector<std::string>& files, const SampleFilter& filter, size_t limit,
                                const std::function<bool(const Tools::GameRecord&)>& take = nullptr);

// Mean loss of the classical evaluation's values on the samples.
double classicalValidationLoss(const std::vector<PackedSample>& samples, const std::vector<int16_t>& classical,
                               const LossSettings& loss);

// Logistic scale that best predicts the results from the scores (least
// cross-entropy), searched over a range of candidates.
double fitScoreScale(const std::vector<PackedSample>& samples);

struct StreamSettings {
    std::vector<std::string> files;
    int loaders = 2;
    size_t poolSize = 1 << 20;  // positions held for shuffling
    uint64_t seed = 1;
    SampleFilter filter;
    int validationPermille = 20;
    // Validation positions from these files instead (then nothing is held out).
    std::vector<std::string> validationFiles;
    size_t validationLimit = 250000;
    bool factorised = true;
    // Serve each mirrorable training position mirrored half of the time.
    bool mirror = true;
    // Leave out this share of the training positions, drawn afresh each pass,
    // so that the shuffling pool holds positions of more games at once.
    double skipShare = 0;
    // Train on classical labels (extractClassicalSamples) with this many
    // variants per position; validation keeps the search labels.
    bool classicalLabels = false;
    int variants = 0;
};

class SampleStream {
public:
    explicit SampleStream(const StreamSettings& settings);
    ~SampleStream();
    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    // Reads held-out games from the start of the data until the limit is
    // reached, then starts the loaders. Call once before nextBatch.
    void start();
    // Fills batch with size shuffled examples; false when the data holds no
    // usable training position at all.
    bool nextBatch(std::vector<TrainingExample>& batch, size_t size);

    const std::vector<PackedSample>& validationSamples() const { return validation; }
    // The classical evaluation of each validation sample.
    const std::vector<int16_t>& validationClassicalValues() const { return validationClassical; }
    uint64_t epochsStarted() const { return epoch.load(); }
    ExtractStats statsSoFar();

private:
    void loaderLoop(int index);

    StreamSettings settings;
    std::vector<PackedSample> validation;
    std::vector<int16_t> validationClassical;
    std::vector<PackedSample> pool;
    std::mutex mutex;
    std::condition_variable spaceFree, dataReady, passFinished;
    std::vector<uint64_t> passesDone;  // per loader
    std::vector<bool> loaderDone;      // loaders that found no data and stopped
    std::vector<std::thread> loaders;
    std::atomic<bool> quitting{false};
    std::atomic<uint64_t> epoch{0};
    int loadersWithoutData = 0;
    ExtractStats stats;
    uint64_t drawState;
};

}  // namespace Brenvik::Training
