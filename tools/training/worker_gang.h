// A fixed set of threads that run one function together and wait for each
// other; the trainer's per-batch passes use it instead of spawning threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Brenvik::Training {

class WorkerGang {
public:
    explicit WorkerGang(int threads);
    ~WorkerGang();
    WorkerGang(const WorkerGang&) = delete;
    WorkerGang& operator=(const WorkerGang&) = delete;

    int size() const { return count; }
    // Runs job(i) for i = 0 .. size() - 1, one per thread, and returns when all are done.
    void run(const std::function<void(int)>& job);

private:
    void loop(int index);

    int count;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void(int)>* current = nullptr;
    uint64_t generation = 0;
    int remaining = 0;
    bool quitting = false;
};

}  // namespace Brenvik::Training
