/*
 * Publishes each job under the mutex with a new generation number, runs index 0 on the caller,
 * then blocks until the workers count remaining down to zero.
 */
#include "training/worker_gang.h"

namespace Brenvik::Training {

WorkerGang::WorkerGang(int threads) : count(threads < 1 ? 1 : threads) {
    // The calling thread takes index 0 itself; the others wait here.
    for (int i = 1; i < count; ++i) this->threads.emplace_back([this, i] { loop(i); });
}

WorkerGang::~WorkerGang() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
}

void WorkerGang::run(const std::function<void(int)>& job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A bare pointer is enough, since run waits for every worker's call to end.
        current = &job;
        remaining = count - 1;
        ++generation;
    }
    wake.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return remaining == 0; });
    current = nullptr;
}

void WorkerGang::loop(int index) {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Comparing generations catches a job published before this wait began and keeps a
            // finished one from running twice.
            wake.wait(lock, [&] { return quitting || generation != seen; });
            if (quitting) return;
            seen = generation;
            job = current;
        }
        (*job)(index);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // With count 4, remaining falls from 3 and only the last worker wakes run.
            if (--remaining == 0) done.notify_one();
        }
    }
}

}  // namespace Brenvik::Training
