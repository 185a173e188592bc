/*
 * Turns recorded chess games into training batches: games are replayed move by move, chosen
 * positions are packed into small fixed-size samples, and samples become feature rows only when
 * they are served. SampleStream first reads its validation samples on the calling thread, then
 * runs loader threads that each replay their share of the games and push chunks into one pool,
 * from which nextBatch draws at random. One mutex guards the pool, the counts and the per-pass
 * progress, while three condition variables signal room, data and the end of a pass.
 */
#include "training/training_data.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "common/rng.h"
#include "eval/evaluate.h"
#include "network/features.h"
#include "search/thread.h"

namespace Brenvik::Training {

namespace {
// A loader gathers at least this many samples before it takes the lock. Games are not split, so a
// chunk can be larger.
constexpr size_t LOADER_CHUNK = 4096;
}

PackedSample packPosition(const Position& pos) {
    PackedSample s{};
    int n = 0;
    Bitboard b = pos.pieces() & ~pos.pieces(KING);
    while (b && n < MAX_ACTIVE_PIECES) {
        const Square sq = popLsb(b);
        s.squares[n] = uint8_t(sq);
        s.pieces[n] = uint8_t(pos.pieceOn(sq));
        ++n;
    }
    s.pieceCount = uint8_t(n);
    s.kings[WHITE] = uint8_t(pos.kingSquare(WHITE));
    s.kings[BLACK] = uint8_t(pos.kingSquare(BLACK));
    s.sideToMove = uint8_t(pos.side());
    s.result = 1;
    s.mirrorable = pos.castlingRights() == 0;
    // The scaling depends on the halfmove clock, which the packed form does not store, so it has
    // to be worked out here while the full position is at hand.
    const EvalScaling scaling = evalScaling(popcount(pos.pieces(PAWN)), pos.nonPawnMaterial(), pos.halfmoveClock());
    s.multiplier = float(scaling.multiplier);
    s.offset = float(scaling.offset);
    return s;
}

namespace {

// The factor falls linearly with the clock: a value of 200 counts as 100 at clock 50 and as 0 at
// clock 100. Capping the clock keeps the factor from turning negative and flipping the sign.
int16_t dampedClassicalValue(const Position& pos) {
    const int clock = std::min(pos.halfmoveClock(), 100);
    return int16_t(Eval::classicalEvaluation(pos) * (100 - clock) / 100);
}

// The game's result for the side to move: 0 loss, 1 draw, 2 win.
uint8_t resultFor(const Tools::GameRecord& game, Color side) {
    // Scored for White first, then mirrored around the draw: a White win is 2, which Black to move
    // sees as 2 - 2 = 0, while a draw stays 1 for both.
    const int white = game.result == Tools::GameResult::WhiteWins ? 2 : game.result == Tools::GameResult::Draw ? 1 : 0;
    return uint8_t(side == WHITE ? white : 2 - white);
}

// Replays a game, calling visit(position, ply) before each recorded move is
// made; false for a start that is no position or a move that is not legal
// (counted as an invalid game).
template <class Visit>
bool replayGame(const Tools::GameRecord& game, Thread* thread, ExtractStats& stats, Visit&& visit) {
    ++stats.games;
    Position pos;
    StateList states(1);
    if (!pos.validateFen(game.startFen).empty()) {
        ++stats.invalidGames;
        return false;
    }
    pos.setFromFen(game.startFen, game.chess960, &states.back(), thread);
    for (size_t ply = 0; ply < game.plies.size(); ++ply) {
        const Move m = game.plies[ply].move;
        // The two extra pieces are the kings, which are packed apart from the others. Testing the
        // count before each visit means packPosition never has to drop a piece to fit its arrays.
        if (!pos.isPseudoLegal(m) || !pos.isLegal(m) || pos.countOnBoard() > MAX_ACTIVE_PIECES + 2) {
            ++stats.invalidGames;
            return false;
        }
        ++stats.positions;
        // The visitor sees the position before the move, so the move and score stored at this ply
        // belong to it. The position after the last move is not visited. A visitor that makes
        // moves must take them back before it returns.
        visit(pos, ply);
        states.emplace_back();
        pos.doMove(m, states.back());
    }
    return true;
}

}  // namespace

bool extractSamples(const Tools::GameRecord& game, Thread* thread, const SampleFilter& filter,
                    std::vector<PackedSample>& out, ExtractStats& stats, std::vector<int16_t>* classical) {
    // An illegal move shows up only when the replay reaches it, after earlier positions were
    // already appended. These sizes allow the rollback below; the counts of games, invalid games
    // and positions seen are not rolled back.
    const size_t first = out.size();
    const size_t firstClassical = classical ? classical->size() : 0;
    const uint64_t keptBefore = stats.kept;
    const bool valid = replayGame(game, thread, stats, [&](Position& pos, size_t ply) {
        const Move m = game.plies[ply].move;
        const int score = game.plies[ply].score;
        // The score limit is inclusive: with 2000, a score of -2000 is kept and 2001 is dropped.
        // It also bounds what the cast to int16_t below has to hold.
        const bool keep = int(ply) >= filter.minPly && !(filter.skipInCheck && pos.checkers()) &&
                          !(filter.skipTactical && pos.isCaptureOrPromotion(m)) &&
                          std::abs(score) <= filter.maxAbsScore;
        if (!keep) return;
        PackedSample s = packPosition(pos);
        s.result = resultFor(game, pos.side());
        s.score = int16_t(score);
        out.push_back(s);
        ++stats.kept;
        if (classical) classical->push_back(dampedClassicalValue(pos));
    });
    if (!valid) {
        // A bad game adds nothing at all.
        out.resize(first);
        if (classical) classical->resize(firstClassical);
        stats.kept = keptBefore;
    }
    return valid;
}

bool extractClassicalSamples(const Tools::GameRecord& game, Thread* thread, const SampleFilter& filter, int variants,
                             Tools::SplitMix64& rng, std::vector<PackedSample>& out, ExtractStats& stats) {
    // Serves game positions and variants alike. A variant has the other side to move, so in a game
    // White won, a position with White to move gets result 2 and its variants get 0.
    auto add = [&](const Position& p) {
        PackedSample s = packPosition(p);
        s.result = resultFor(game, p.side());
        s.score = dampedClassicalValue(p);
        out.push_back(s);
        ++stats.kept;
    };
    const size_t first = out.size();
    const uint64_t keptBefore = stats.kept;
    PositionState variantState;
    const bool valid = replayGame(game, thread, stats, [&](Position& pos, size_t ply) {
        // Of the filter only minPly applies here: the label comes from the position itself, so the
        // recorded move and score play no part.
        if (int(ply) < filter.minPly || pos.checkers()) return;
        add(pos);
        const MoveList<Legal> moves(pos);
        // Each round is one attempt: a drawn capture, promotion or checking move uses it up
        // without adding a sample, and the same move may be drawn twice. So variants is an upper
        // bound per position.
        for (int v = 0; v < variants && moves.size() > 0; ++v) {
            const Move q = moves.begin()[rng.below(moves.size())].move;
            if (pos.isCaptureOrPromotion(q)) continue;
            pos.doMove(q, variantState, pos.givesCheck(q));
            if (!pos.checkers()) add(pos);
            // Restores the game position, which the next draw from the move list and the replay's
            // own move both depend on. As one variant is open at a time, a single state object
            // serves them all.
            pos.undoMove(q);
        }
    });
    if (!valid) {
        out.resize(first);
        stats.kept = keptBefore;
    }
    return valid;
}

void expandSample(const PackedSample& s, bool factorised, TrainingExample& out, bool mirror) {
    // Flipping the low three bits reverses the file within a rank: square 12 becomes 11, and 0
    // becomes 7. Pieces and king must be flipped together, since a row depends on both.
    const int flip = mirror ? 7 : 0;  // a square's file reflected, its rank kept
    for (int p = 0; p < 2; ++p) {
        const int color = p == 0 ? s.sideToMove : 1 - s.sideToMove;
        int n = 0;
        for (int i = 0; i < s.pieceCount; ++i) {
            const int row = Eval::NNUE::featureIndex(Color(color), Square(s.squares[i] ^ flip), s.pieces[i],
                                                     Square(s.kings[color] ^ flip));
            out.rows[p][n++] = uint16_t(row);
            if (factorised) out.rows[p][n++] = uint16_t(factorIndex(row));
        }
        out.count[p] = uint8_t(n);
    }
    // Halving the result gives the expected score: 0 for a loss, 0.5 for a draw, 1 for a win.
    out.target = {s.multiplier, s.offset, double(s.score), s.result / 2.0};
}

bool isValidationGame(const Tools::GameRecord& game, int permille) {
    if (permille <= 0) return false;
    // Only the start position and the moves are hashed, so a game keeps its side of the split when
    // its scores change. Moves go in low byte first, whatever the machine's byte order.
    std::vector<uint8_t> bytes(game.startFen.begin(), game.startFen.end());
    for (const Tools::PlyRecord& p : game.plies) {
        bytes.push_back(uint8_t(p.move));
        bytes.push_back(uint8_t(p.move >> 8));
    }
    // With permille 20, remainders 0 to 19 are held out. Raising the value only adds games to the
    // validation set; those already in it stay.
    return Tools::checksumBytes(bytes.data(), bytes.size()) % 1000 < uint32_t(permille);
}

ValidationSet readValidationSet(const std::vector<std::string>& files, const SampleFilter& filter, size_t limit,
                                const std::function<bool(const Tools::GameRecord&)>& take) {
    ValidationSet set;
    if (limit == 0) return set;
    // A search thread carries megabytes of statistics: never on the stack.
    const auto threadOwner = std::make_unique<Thread>(0);
    Tools::GameFileReader reader(files);
    Tools::GameRecord game;
    while (set.samples.size() < limit && reader.next(game))
        if (!take || take(game))
            extractSamples(game, threadOwner.get(), filter, set.samples, set.stats, &set.classical);
    // The last game may run past the limit: it is cut there.
    if (set.samples.size() > limit) set.samples.resize(limit);
    // Both vectors grow in step, so cutting them to one length keeps each value beside its sample.
    // The stats still count the positions cut off.
    set.classical.resize(set.samples.size());
    return set;
}

double classicalValidationLoss(const std::vector<PackedSample>& samples, const std::vector<int16_t>& classical,
                               const LossSettings& loss) {
    double sum = 0;
    const size_t n = std::min(samples.size(), classical.size());
    TrainingExample e;
    for (size_t i = 0; i < n; ++i) {
        // Only the target is used here, so the factor rows are left out.
        expandSample(samples[i], false, e);
        sum += valueLoss(classical[i], e.target, loss);
    }
    return n ? sum / double(n) : NAN;
}

double fitScoreScale(const std::vector<PackedSample>& samples) {
    double bestScale = 400, bestLoss = 1e300;
    for (double k = 100; k <= 1500; k += 5) {
        double loss = 0;
        for (const PackedSample& s : samples) {
            // A score of 200 at scale 400 predicts 1 / (1 + exp(-0.5)), about 0.62, and costs
            // about 0.47 if the game was won. The clamp keeps both logarithms finite when the
            // prediction rounds to 0 or 1.
            const double p = std::clamp(1 / (1 + std::exp(-s.score / k)), 1e-9, 1 - 1e-9);
            const double y = s.result / 2.0;
            loss -= y * std::log(p) + (1 - y) * std::log(1 - p);
        }
        // The strict comparison lets the smallest candidate win a tie.
        if (loss < bestLoss) bestLoss = loss, bestScale = k;
    }
    return bestScale;
}

SampleStream::SampleStream(const StreamSettings& s) : settings(s), drawState(s.seed ^ 0xD1B54A32D192ED03ULL) {
    // The loaders share out games by a remainder modulo this count, so it must not be zero.
    settings.loaders = std::max(1, settings.loaders);
}

SampleStream::~SampleStream() {
    {
        // Setting the flag under the lock keeps a loader from missing the wake-up between testing
        // its condition and going to sleep. The flag is atomic as well because the loader loops
        // read it without the lock.
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    spaceFree.notify_all();
    passFinished.notify_all();
    for (auto& t : loaders) t.join();
}

void SampleStream::start() {
    const bool separate = !settings.validationFiles.empty();
    // With separate validation files, a permille of 0 makes isValidationGame refuse every game, so
    // the loaders train on all of them.
    if (separate) settings.validationPermille = 0;
    if ((separate || settings.validationPermille > 0) && settings.validationLimit > 0) {
        const int permille = settings.validationPermille;
        ValidationSet held = separate ? readValidationSet(settings.validationFiles, settings.filter,
                                                          settings.validationLimit)
                                      : readValidationSet(settings.files, settings.filter, settings.validationLimit,
                                                          [permille](const Tools::GameRecord& game) {
                                                              return isValidationGame(game, permille);
                                                          });
        validation = std::move(held.samples);
        validationClassical = std::move(held.classical);
    }
    // Sized before the first thread starts, since each loader writes its own entry and reads those
    // of the others.
    passesDone.assign(size_t(settings.loaders), 0);
    loaderDone.assign(size_t(settings.loaders), false);
    for (int i = 0; i < settings.loaders; ++i) loaders.emplace_back([this, i] { loaderLoop(i); });
}

ExtractStats SampleStream::statsSoFar() {
    std::lock_guard<std::mutex> lock(mutex);
    return stats;
}

void SampleStream::loaderLoop(int index) {
    // A search thread carries megabytes of statistics: never on the stack.
    const auto threadOwner = std::make_unique<Thread>(size_t(index) + 1);
    Thread& thread = *threadOwner;
    std::vector<PackedSample> chunk;
    // Counts since they were last added to the shared ones, which are kept
    // up to date with every chunk so that a run stopped mid-pass reports them.
    ExtractStats local;
    // The caller must hold the mutex. Clearing the local counts keeps them from being added twice.
    auto addLocalStats = [&]() {
        stats.games += local.games;
        stats.invalidGames += local.invalidGames;
        stats.positions += local.positions;
        stats.kept += local.kept;
        local = ExtractStats{};
    };
    auto flush = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        // The pool may run over by one chunk; waiting for room for a whole
        // chunk could wait forever with a small pool.
        spaceFree.wait(lock, [&] { return quitting || pool.size() < settings.poolSize; });
        if (quitting) return false;
        pool.insert(pool.end(), chunk.begin(), chunk.end());
        chunk.clear();
        addLocalStats();
        dataReady.notify_all();
        return true;
    };
    for (uint64_t pass = 0; !quitting; ++pass) {
        // Every loader reads the same interleaving of the files and takes
        // every n-th game, so that together they cover each game once a pass.
        if (index == 0) epoch = pass + 1;
        // The seed changes with the pass but not with the loader: the split by game number works
        // only if all loaders see the same order. The two generators below do include the index,
        // so their draws differ between loaders.
        Tools::InterleavedGameReader reader(settings.files, settings.seed + 7919 * pass);
        Tools::SplitMix64 variantRng(settings.seed * 31 + uint64_t(index) + 104729 * pass);
        Tools::SplitMix64 skipRng(settings.seed * 61 + uint64_t(index) + 130363 * pass);
        Tools::GameRecord game;
        uint64_t gameIndex = 0, keptThisPass = 0;
        while (!quitting && reader.next(game)) {
            // The number counts every game read, held-out ones included, so it means the same in
            // each loader. With three loaders, loader 1 takes games 1, 4, 7 and so on.
            if (gameIndex++ % uint64_t(settings.loaders) != uint64_t(index)) continue;
            if (isValidationGame(game, settings.validationPermille)) continue;
            // Taken anew for each game because a flush resets the local counts to zero.
            const uint64_t before = local.kept;
            const size_t first = chunk.size();
            if (settings.classicalLabels)
                extractClassicalSamples(game, &thread, settings.filter, settings.variants, variantRng, chunk, local);
            else
                extractSamples(game, &thread, settings.filter, chunk, local);
            // Counted before the random skipping below, so a loader whose samples all happen to be
            // skipped is not taken for one without data.
            keptThisPass += local.kept - before;
            if (settings.skipShare > 0) {
                // Compacts in place from this game's first sample on; earlier games in the chunk
                // have already had their draw and must not be thinned twice.
                size_t out = first;
                for (size_t i = first; i < chunk.size(); ++i)
                    if (skipRng.unit() >= settings.skipShare) chunk[out++] = chunk[i];
                chunk.resize(out);
            }
            if (chunk.size() >= LOADER_CHUNK && !flush()) return;
        }
        if (!chunk.empty() && !flush()) return;
        {
            // Picks up the counts of games that yielded no samples since the last flush, which
            // would otherwise go unreported if this loader stops here.
            std::lock_guard<std::mutex> lock(mutex);
            addLocalStats();
            if (keptThisPass == 0) {
                // Nothing usable for this loader: it would spin forever.
                ++loadersWithoutData;
                loaderDone[size_t(index)] = true;
                dataReady.notify_all();
                passFinished.notify_all();
                return;
            }
        }
        // A pass is an epoch only if every loader has finished it: a fast
        // loader must not fill the pool with repeats of its own share.
        std::unique_lock<std::mutex> lock(mutex);
        // Stores the number of finished passes, so pass 0 is recorded as 1. Loaders that stopped
        // for lack of data are left out of the wait below, or the others would never go on.
        passesDone[size_t(index)] = pass + 1;
        passFinished.notify_all();
        passFinished.wait(lock, [&] {
            if (quitting) return true;
            for (size_t j = 0; j < passesDone.size(); ++j)
                if (!loaderDone[j] && passesDone[j] < pass + 1) return false;
            return true;
        });
    }
}

bool SampleStream::nextBatch(std::vector<TrainingExample>& batch, size_t size) {
    std::vector<PackedSample> picked(size);
    std::vector<bool> mirrored(size, false);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Wait for a well-filled pool so that one batch mixes many games.
        const size_t wanted = std::max(size, settings.poolSize / 2);
        // Once every loader has given up, no more data will come, so the batch is drawn from
        // whatever is left.
        dataReady.wait(lock, [&] { return pool.size() >= wanted || loadersWithoutData == settings.loaders; });
        if (pool.empty()) return false;
        Tools::SplitMix64 rng(drawState);
        // The first output becomes the seed for the next batch, so successive batches draw from
        // different sequences.
        drawState = rng.next();
        // Drawn positions leave the pool; only a pool smaller than one batch
        // (no more data coming) serves positions twice rather than stall.
        const bool remove = pool.size() >= size;
        for (size_t i = 0; i < size; ++i) {
            const size_t at = rng.below(pool.size());
            picked[i] = pool[at];
            mirrored[i] = settings.mirror && picked[i].mirrorable && (rng.next() & 1);
            if (remove) {
                // Order in the pool does not matter, so the last sample fills the gap and removal
                // takes constant time.
                pool[at] = pool.back();
                pool.pop_back();
            }
        }
        spaceFree.notify_all();
    }
    // Expansion works on copies after the lock is released, so loaders can refill the pool
    // meanwhile.
    batch.resize(size);
    for (size_t i = 0; i < size; ++i) expandSample(picked[i], settings.factorised, batch[i], mirrored[i]);
    return true;
}

}  // namespace Brenvik::Training
