// Drives the real engine executable over pipes, the way a chess GUI does.
//
//   EngineProcess engine;                       // starts BRENVIK_BINARY
//   engine.send("uci");
//   auto uciok = engine.waitFor("uciok");       // nullopt on timeout or exit
//   engine.lines();                             // every stdout line read so far
//   engine.closeInput();                        // end of input acts as "quit"
//   std::optional<int> status = engine.waitForExit();
//   engine.errorText();                         // everything written to stderr
//
// Or in one go, for command-line runs and short scripts:
//   EngineRun run = runEngine({"bench", "16"}, {"isready"});
//
// Timeouts are generous because sanitizer builds are slow; a test that hits one
// has found a hang. A process still running at destruction is killed.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_files.h"

namespace BrenvikTest {

using std::chrono::milliseconds;

constexpr milliseconds DEFAULT_TIMEOUT{20000};

// How many times slower the sanitizer builds run, the way out of a search too
// (a ThreadSanitizer engine on a loaded machine took 135 ms for it). Tests
// that give a process a span of time to do a given amount of work scale the
// span by it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int INSTRUMENTED_SLOWDOWN = 4;
#else
constexpr int INSTRUMENTED_SLOWDOWN = 1;
#endif

// The engine built next to the tests.
std::string engineBinary();

class EngineProcess {
public:
    // Starts binary with the given arguments (not counting argv[0]) in
    // workingDirectory (empty: the test's own directory).
    explicit EngineProcess(const std::vector<std::string>& arguments = {}, const std::string& workingDirectory = "",
                           const std::string& binary = engineBinary());
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Whether the process could be started at all.
    bool running() const { return pid > 0 && !exited; }
    // The started process (mpirun, for an MPI job); -1 when none started.
    pid_t processId() const { return pid; }

    // Writes text and a newline to the engine's standard input.
    // Returns false when the pipe is closed (the engine has gone).
    bool send(const std::string& line);

    // Next line of standard output (without the newline); nullopt when the
    // timeout passes first or output ends.
    std::optional<std::string> readLine(milliseconds timeout = DEFAULT_TIMEOUT);

    // Reads lines until one starts with prefix and returns it; nullopt on
    // timeout or end of output. Lines read on the way stay in lines().
    std::optional<std::string> waitFor(const std::string& prefix, milliseconds timeout = DEFAULT_TIMEOUT);

    // The lines read from now until (and including) the first that starts
    // with prefix; empty when none arrives in time.
    std::vector<std::string> readUntil(const std::string& prefix, milliseconds timeout = DEFAULT_TIMEOUT);

    // Reads every line that arrives within the quiet period after the last one.
    std::vector<std::string> drain(milliseconds quietPeriod = milliseconds(300));

    // Closes the engine's standard input (end of input).
    void closeInput();

    // Reads remaining output and waits for the exit status; on timeout the
    // process is killed and nullopt returned. Killed by a signal: 128 + signal.
    std::optional<int> waitForExit(milliseconds timeout = DEFAULT_TIMEOUT);

    // Every stdout line read so far, in order.
    const std::vector<std::string>& lines() const { return received; }
    // Everything read from standard error so far (collected while reading stdout).
    const std::string& errorText() const { return errors; }

private:
    // Waits for data on either pipe; false when the deadline passed.
    bool pump(std::chrono::steady_clock::time_point deadline);
    void kill();

    pid_t pid = -1;
    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    bool exited = false;
    int exitStatus = -1;
    std::string pendingOutput;  // bytes after the last complete line
    std::vector<std::string> received;
    size_t nextUnread = 0;  // index into received of the next line readLine returns
    std::string errors;
};

struct EngineRun {
    std::optional<int> status;  // nullopt: it hung and was killed
    std::vector<std::string> lines;
    std::string errors;
};

// The engine as an MPI job of ranks processes on this machine: the program
// (mpirun) and its arguments for EngineProcess. The ranks talk over TCP on
// the loopback interface only, bound to no core (tests and matches run side
// by side) and may outnumber the cores. mpirun refuses to run as root unless
// told that it may; this sets the two variables that say so in this
// process's environment, which the job inherits.
struct MpiJob {
    std::string program;
    std::vector<std::string> arguments;
};
MpiJob mpiJob(const std::string& mpirun, int ranks, const std::string& binary,
              const std::vector<std::string>& engineArguments = {});

// Starts the engine with arguments, sends each input line, closes its input
// and waits for it to exit.
EngineRun runEngine(const std::vector<std::string>& arguments, const std::vector<std::string>& input = {},
                    milliseconds timeout = DEFAULT_TIMEOUT, const std::string& workingDirectory = "");

}  // namespace BrenvikTest
