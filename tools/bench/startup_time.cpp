// Measures how long the engine takes to start: from launching the process
// until it answers its first "isready", which it can only do after every
// start-up table, the threads and the network are ready.
//
//   build/tools/startup_time [binary] [runs]     (defaults: build/brenvik, 20)
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/stopwatch.h"

namespace {

// Milliseconds until "readyok" arrives, or a negative number on failure.
double timeOneStart(const std::string& binary) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    const Brenvik::Bench::Clock::time_point start = Brenvik::Bench::Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    const char command[] = "isready\nquit\n";
    if (write(in[1], command, sizeof command - 1) < 0) return -1;

    std::string seen;
    double elapsed = -1;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, size_t(n));
        if (seen.find("readyok\n") != std::string::npos) {
            elapsed = Brenvik::Bench::secondsSince(start) * 1000;
            break;
        }
    }
    close(in[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return elapsed;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string binary = argc > 1 ? argv[1] : "build/brenvik";
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double t = timeOneStart(binary);
        if (t < 0) {
            std::fprintf(stderr, "could not run %s\n", binary.c_str());
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to first readyok over %d runs (ms): min %.2f  median %.2f  max %.2f\n", runs, times.front(),
                times[times.size() / 2], times.back());
    return 0;
}
