// The cluster over MPI. Between init and finalize one messenger thread per
// rank makes every MPI call (MPI_THREAD_SERIALIZED): it posts what the other
// threads queue, drains the search threads' outboxes into batches, receives
// everything with non-blocking probes and never blocks on the network. The
// command loop and the main search thread only queue messages and wait on a
// condition variable for what they need (a command, the results, the ready
// confirmations); the search threads never wait at all.
//
// Messages between two ranks keep their order (one communicator, matched by
// any tag), which the protocol relies on: a follower sees a search's "go"
// before the first rank's word that ends it, and the first rank sees a
// follower's result before its last word ("done").
#include <mpi.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "cluster/cluster.h"
#include "cluster/share_outbox.h"
#include "output.h"
#include "platform/platform.h"
#include "search/thread.h"
#include "search/vote.h"

namespace Brenvik::Cluster {

namespace {

using Bytes = std::shared_ptr<std::vector<char>>;

enum Tag : int { COMMAND = 1, END_SEARCH, ENTRIES, PROGRESS, RESULT, READY, DONE };

// The "Threads" option's maximum: one outbox per possible thread.
constexpr size_t MAX_OUTBOXES = 512;
// 4 KiB a message: small enough for every transport's eager path.
constexpr size_t BATCH_ENTRIES = 256;
// A batch that has not filled goes out after this long anyway.
constexpr int64_t BATCH_AGE_MS = 5;
// Entry batches still on their way; past this the network is behind, and
// new entries are dropped rather than queued.
constexpr size_t MAX_BATCHES_IN_FLIGHT = 64;
constexpr int64_t PROGRESS_EVERY_MS = 20;
// Nothing to do: how long the messenger sleeps before it looks again.
constexpr auto IDLE_PAUSE = std::chrono::microseconds(250);
// A follower stops within milliseconds of the word; one that has not
// answered by then is stuck, and the job ends rather than hang.
constexpr auto RESULT_TIMEOUT = std::chrono::seconds(60);

struct ProgressMessage {
    uint64_t searchId;
    uint64_t nodes;
    uint64_t tablebaseHits;
    int64_t hashfull;
};

struct ResultMessage {
    uint64_t searchId;
    uint64_t nodes;
    uint64_t tablebaseHits;
    int32_t hashfull;
    int32_t score;
    int32_t depth;
    int32_t selectiveDepth;
    int32_t pvLength;
    uint16_t pv[PLY_MAX + 1];
};

struct Outgoing {
    int destination;  // -1: every other rank
    int tag;
    Bytes bytes;
};

struct InFlight {
    MPI_Request request;
    Bytes bytes;
    bool entries;
};

struct QueuedCommand {
    bool endsSearch;
    uint64_t searchId;
    std::string line;
};

// What a follower last told the first rank about its part of a search.
struct Figures {
    std::atomic<uint64_t> searchId{0};
    std::atomic<uint64_t> nodes{0};
    std::atomic<uint64_t> tablebaseHits{0};
    std::atomic<int> hashfull{0};
};

template <typename T>
Bytes bytesOf(const T& value) {
    auto bytes = std::make_shared<std::vector<char>>(sizeof(T));
    std::memcpy(bytes->data(), &value, sizeof(T));
    return bytes;
}

int thisRank = 0;
int rankCount = 1;

struct State {
    std::thread messenger;
    // The pool this transport serves, from attach on.
    WorkerPool* pool = nullptr;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Outgoing> outgoing;
    std::deque<QueuedCommand> commands;
    std::vector<ResultMessage> results;
    std::vector<uint64_t> readyCount;
    uint64_t readyAsked = 0;
    bool closing = false;

    std::unique_ptr<Figures[]> figures;
    std::atomic<uint64_t> currentSearch{0};

    // Held while the messenger touches the pool (the table, the counters);
    // sharing is true only while a search runs, so that nothing else can
    // resize the table or replace the threads meanwhile.
    std::mutex tableLock;
    bool sharing = false;

    std::array<std::atomic<ShareOutbox*>, MAX_OUTBOXES> outboxes{};

    // The messenger's own.
    std::vector<InFlight> inFlight;
    size_t batchesInFlight = 0;
    std::vector<SharedEntry> batch;
    size_t batchFill = 0;
    int64_t batchStarted = 0;  // milliseconds of the monotonic clock
    int64_t lastProgress = 0;
    int doneFrom = 0;
    bool doneSent = false;

    void queue(int destination, int tag, Bytes bytes) {
        {
            std::lock_guard<std::mutex> guard(lock);
            outgoing.push_back({destination, tag, std::move(bytes)});
        }
    }

    void post(const Outgoing& o) {
        for (int r = 0; r < rankCount; ++r) {
            if (r == thisRank || (o.destination >= 0 && r != o.destination)) continue;
            InFlight sent{MPI_REQUEST_NULL, o.bytes, o.tag == ENTRIES};
            MPI_Isend(o.bytes->data(), int(o.bytes->size()), MPI_BYTE, r, o.tag, MPI_COMM_WORLD, &sent.request);
            inFlight.push_back(sent);
            if (sent.entries) ++batchesInFlight;
        }
    }

    void completeSends() {
        for (size_t i = 0; i < inFlight.size();) {
            int finished = 0;
            MPI_Test(&inFlight[i].request, &finished, MPI_STATUS_IGNORE);
            if (!finished) {
                ++i;
                continue;
            }
            if (inFlight[i].entries) --batchesInFlight;
            inFlight[i] = inFlight.back();
            inFlight.pop_back();
        }
    }

    void sendBatch() {
        // A network that is behind loses entries, never the search's time.
        if (batchesInFlight + size_t(rankCount - 1) <= MAX_BATCHES_IN_FLIGHT) {
            auto bytes = std::make_shared<std::vector<char>>(batchFill * sizeof(SharedEntry));
            std::memcpy(bytes->data(), batch.data(), bytes->size());
            post({-1, ENTRIES, bytes});
        }
        batchFill = 0;
    }

    bool shareEntries() {
        bool worked = false;
        for (auto& slot : outboxes) {
            ShareOutbox* box = slot.load(std::memory_order_acquire);
            if (!box) continue;
            while (true) {
                if (batchFill == 0) batchStarted = monotonicMilliseconds();
                const size_t n = box->takeInto(batch.data() + batchFill, BATCH_ENTRIES - batchFill);
                if (n == 0) break;
                worked = true;
                batchFill += n;
                if (batchFill == BATCH_ENTRIES) sendBatch();
            }
        }
        if (batchFill > 0 && monotonicMilliseconds() - batchStarted >= BATCH_AGE_MS) sendBatch();
        return worked;
    }

    void sendProgress() {
        if (thisRank == 0 || monotonicMilliseconds() - lastProgress < PROGRESS_EVERY_MS) return;
        lastProgress = monotonicMilliseconds();
        std::lock_guard<std::mutex> guard(tableLock);
        if (!sharing) return;
        const ProgressMessage p{currentSearch.load(), pool->nodesSearched(), pool->tablebaseHitsTotal(),
                                pool->table.hashfull()};
        post({0, PROGRESS, bytesOf(p)});
    }

    void saveEntries(const std::vector<char>& bytes) {
        const size_t n = bytes.size() / sizeof(SharedEntry);
        std::lock_guard<std::mutex> guard(tableLock);
        if (!sharing) return;
        for (size_t i = 0; i < n; ++i) {
            SharedEntry e;
            std::memcpy(&e, bytes.data() + i * sizeof(SharedEntry), sizeof e);
            pool->storeSharedEntry(e);
        }
    }

    void noteFigures(int from, uint64_t searchId, uint64_t nodes, uint64_t tablebaseHits, int hashfull) {
        Figures& f = figures[size_t(from)];
        f.nodes = nodes;
        f.tablebaseHits = tablebaseHits;
        f.hashfull = hashfull;
        f.searchId = searchId;
    }

    void handle(int from, int tag, const std::vector<char>& bytes) {
        switch (tag) {
        case COMMAND: {
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back({false, 0, std::string(bytes.begin(), bytes.end())});
            changed.notify_all();
            break;
        }
        case END_SEARCH: {
            uint64_t id = 0;
            if (bytes.size() == sizeof id) std::memcpy(&id, bytes.data(), sizeof id);
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back({true, id, {}});
            changed.notify_all();
            break;
        }
        case ENTRIES: saveEntries(bytes); break;
        case PROGRESS: {
            if (bytes.size() != sizeof(ProgressMessage)) break;
            ProgressMessage p;
            std::memcpy(&p, bytes.data(), sizeof p);
            noteFigures(from, p.searchId, p.nodes, p.tablebaseHits, int(p.hashfull));
            break;
        }
        case RESULT: {
            if (bytes.size() != sizeof(ResultMessage)) break;
            ResultMessage m;
            std::memcpy(&m, bytes.data(), sizeof m);
            noteFigures(from, m.searchId, m.nodes, m.tablebaseHits, m.hashfull);
            std::lock_guard<std::mutex> guard(lock);
            results[size_t(from)] = m;
            changed.notify_all();
            break;
        }
        case READY: {
            std::lock_guard<std::mutex> guard(lock);
            ++readyCount[size_t(from)];
            changed.notify_all();
            break;
        }
        case DONE: ++doneFrom; break;
        default: break;
        }
    }

    bool receiveAll(std::vector<char>& buffer) {
        bool worked = false;
        while (true) {
            int waiting = 0;
            MPI_Status status;
            MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status);
            if (!waiting) return worked;
            int length = 0;
            MPI_Get_count(&status, MPI_BYTE, &length);
            buffer.resize(size_t(length));
            MPI_Recv(buffer.data(), length, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
            handle(status.MPI_SOURCE, status.MPI_TAG, buffer);
            worked = true;
        }
    }

    void serve() {
        std::vector<char> buffer;
        batch.resize(BATCH_ENTRIES);
        while (true) {
            std::deque<Outgoing> sending;
            bool closingNow;
            {
                std::lock_guard<std::mutex> guard(lock);
                sending.swap(outgoing);
                closingNow = closing;
            }
            bool worked = !sending.empty();
            if (!doneSent)
                for (const Outgoing& o : sending) post(o);
            if (!doneSent) {
                worked |= shareEntries();
                sendProgress();
            }
            // Last of all this rank sends: the others may stop listening to it.
            if (closingNow && !doneSent) {
                post({-1, DONE, std::make_shared<std::vector<char>>()});
                doneSent = true;
            }
            worked |= receiveAll(buffer);
            completeSends();
            if (doneSent && doneFrom == rankCount - 1 && inFlight.empty()) return;
            if (!worked) std::this_thread::sleep_for(IDLE_PAUSE);
        }
    }
};

State* state = nullptr;

// The search's view of the other ranks.
class MpiPeers final : public SearchPeers {
public:
    bool leads() const override { return thisRank == 0; }

    EntrySink* sinkFor(size_t threadIndex) override {
        if (!state || threadIndex >= MAX_OUTBOXES) return nullptr;
        std::atomic<ShareOutbox*>& slot = state->outboxes[threadIndex];
        // Boxes outlive their threads, which the messenger may be reading from.
        if (!slot.load()) slot.store(new ShareOutbox);
        return slot.load();
    }

    void searchBegins() override {
        state->currentSearch.fetch_add(1);
        std::lock_guard<std::mutex> guard(state->tableLock);
        state->sharing = true;
    }

    bool settleSearch(const PeerResult& own, bool vote, PeerResult& chosen, bool& fromPeer) override {
        fromPeer = false;
        {
            std::lock_guard<std::mutex> guard(state->tableLock);
            state->sharing = false;
        }
        const uint64_t id = state->currentSearch.load();

        if (thisRank != 0) {
            ResultMessage m{};
            m.searchId = id;
            m.nodes = state->pool->nodesSearched();
            m.tablebaseHits = state->pool->tablebaseHitsTotal();
            m.hashfull = state->pool->table.hashfull();
            m.score = own.score;
            m.depth = own.depth;
            m.selectiveDepth = own.selectiveDepth;
            m.pvLength = int32_t(std::min(own.pv.size(), size_t(PLY_MAX + 1)));
            for (int i = 0; i < m.pvLength; ++i) m.pv[i] = uint16_t(own.pv[size_t(i)]);
            state->queue(0, RESULT, bytesOf(m));
            return false;
        }

        state->queue(-1, END_SEARCH, bytesOf(id));
        std::vector<ResultMessage> answers;
        {
            std::unique_lock<std::mutex> guard(state->lock);
            const bool answered = state->changed.wait_for(guard, RESULT_TIMEOUT, [id] {
                for (int r = 1; r < rankCount; ++r)
                    if (state->results[size_t(r)].searchId != id) return false;
                return true;
            });
            if (!answered)
                fatalExit(
                    {"info string ERROR: a cluster rank did not finish its search; ending the job"},
                    "brenvik: a cluster rank did not answer within " + std::to_string(RESULT_TIMEOUT.count()) + " s");
            answers.assign(state->results.begin() + 1, state->results.end());
        }
        if (!vote) return true;

        std::vector<VoteEntry> entries{{own.pv[0], own.score, own.depth}};
        for (const ResultMessage& m : answers)
            entries.push_back({m.pvLength > 0 ? Move(m.pv[0]) : NO_MOVE, m.score, m.depth});
        const size_t best = voteBest(entries);
        if (best == 0 || entries[best].move == NO_MOVE) return true;

        const ResultMessage& m = answers[best - 1];
        chosen.score = m.score;
        chosen.depth = m.depth;
        chosen.selectiveDepth = m.selectiveDepth;
        chosen.pv.assign(m.pv, m.pv + m.pvLength);
        fromPeer = true;
        return true;
    }

    uint64_t nodes() const override {
        return sumOfFigures([](const Figures& f) { return f.nodes.load(std::memory_order_relaxed); });
    }

    uint64_t tablebaseHits() const override {
        return sumOfFigures([](const Figures& f) { return f.tablebaseHits.load(std::memory_order_relaxed); });
    }

    int meanHashfull(int own) const override {
        const uint64_t id = state->currentSearch.load(std::memory_order_relaxed);
        int64_t total = own;
        for (int r = 1; r < rankCount; ++r) {
            const Figures& f = state->figures[size_t(r)];
            // A rank not heard from yet counts as its own table would: like this one's.
            total += f.searchId.load(std::memory_order_relaxed) == id ? f.hashfull.load(std::memory_order_relaxed)
                                                                      : own;
        }
        return int(total / rankCount);
    }

private:
    // The sum over the other ranks that have reported on the running search.
    template <class Figure>
    static uint64_t sumOfFigures(Figure figure) {
        const uint64_t id = state->currentSearch.load(std::memory_order_relaxed);
        uint64_t total = 0;
        for (int r = 1; r < rankCount; ++r) {
            const Figures& f = state->figures[size_t(r)];
            if (f.searchId.load(std::memory_order_relaxed) == id) total += figure(f);
        }
        return total;
    }
};

// The command loop's: the first rank relays standard input, the others
// take what it shares.
class Relay final : public CommandSource {
public:
    bool leads() const override { return thisRank == 0; }

    bool next(std::string& line) override {
        if (leads() || !state) return CommandSource::next(line);
        while (true) {
            QueuedCommand next;
            {
                std::unique_lock<std::mutex> guard(state->lock);
                state->changed.wait(guard, [] { return !state->commands.empty(); });
                next = std::move(state->commands.front());
                state->commands.pop_front();
            }
            if (!next.endsSearch) {
                line = next.line;
                return true;
            }
            // A word for an earlier search (one a later command already ended) is
            // not for the one running now.
            if (next.searchId == state->currentSearch.load() && state->pool) state->pool->requestStop();
        }
    }

    void share(const std::string& line) override {
        if (!state || !leads()) return;
        state->queue(-1, COMMAND, std::make_shared<std::vector<char>>(line.begin(), line.end()));
    }

    void synchronise() override {
        if (!state) return;
        if (thisRank != 0) {
            state->queue(0, READY, std::make_shared<std::vector<char>>());
            return;
        }
        std::unique_lock<std::mutex> guard(state->lock);
        const uint64_t asked = ++state->readyAsked;
        state->changed.wait(guard, [asked] {
            for (int r = 1; r < rankCount; ++r)
                if (state->readyCount[size_t(r)] < asked) return false;
            return true;
        });
    }
};

MpiPeers peers;
Relay relay;

}  // namespace

void init(int& argc, char**& argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &thisRank);
    MPI_Comm_size(MPI_COMM_WORLD, &rankCount);
    if (thisRank != 0) silenceStandardOutput();
    if (provided < MPI_THREAD_SERIALIZED)
        fatalExit({"info string ERROR: the MPI library does not allow MPI calls from a second thread"});
    if (rankCount < 2) return;

    state = new State;
    state->results.resize(size_t(rankCount));
    for (ResultMessage& m : state->results) m.searchId = 0;
    state->readyCount.assign(size_t(rankCount), 0);
    state->figures = std::make_unique<Figures[]>(size_t(rankCount));
    state->messenger = std::thread([] { state->serve(); });
}

void attach(WorkerPool& pool) {
    if (!state) return;
    {
        std::lock_guard<std::mutex> guard(state->tableLock);
        state->pool = &pool;
    }
    pool.setPeers(&peers);
}

CommandSource& commandSource() { return relay; }

void finalize() {
    if (state) {
        // The command-line form of the first rank ends without a "quit".
        relay.share("quit");
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->closing = true;
        }
        state->messenger.join();
        for (auto& slot : state->outboxes) delete slot.load();
        delete state;
        state = nullptr;
    }
    MPI_Finalize();
}

}  // namespace Brenvik::Cluster
