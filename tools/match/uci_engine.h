// A UCI engine run as a child process over two pipes, the way a chess GUI
// drives it: lines in, lines out, with timeouts and crash detection.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"

namespace Brenvik::Match {

enum class ReadStatus { Line, Timeout, Closed };

class UciEngine {
public:
    UciEngine() = default;
    ~UciEngine();
    UciEngine(const UciEngine&) = delete;
    UciEngine& operator=(const UciEngine&) = delete;

    // Starts program with the given arguments; false if it cannot be run.
    bool start(const std::string& program, const std::vector<std::string>& arguments = {});
    bool running() const { return child > 0; }

    // Writes one line; false when the engine has gone (its input is closed).
    bool send(const std::string& line);
    // The next line of output without its newline.
    ReadStatus readLine(std::string& line, int timeoutMs);
    // Reads until a line starting with prefix (returned in line); other lines
    // are passed to seen if given.
    ReadStatus waitFor(const std::string& prefix, int timeoutMs, std::string& line,
                       std::vector<std::string>* seen = nullptr);

    // Sends "uci" and waits for "uciok", sets the options, then "isready".
    bool handshake(const std::vector<std::pair<std::string, std::string>>& options, int timeoutMs);
    bool syncReady(int timeoutMs);

    // "quit", then a short wait, then a kill. Returns the exit status text.
    std::string stop(int graceMs = 1000);
    // Sends a signal to the child (for tools that stop a run from outside).
    bool sendSignal(int signal);
    // Whether the child has ended; fills how (for crash reports).
    bool hasExited(std::string* how = nullptr);

private:
    pid_t child = -1;
    int toEngine = -1;
    int fromEngine = -1;
    std::string pending;
    bool closed = false;
    std::string exitText;
};

}  // namespace Brenvik::Match
