/*
 * Runs the engine as a child process behind three pipes and lets a test talk to it line by line
 * with time limits. The constructor forks and starts it; send writes commands, and pump does all
 * the reading, splitting standard output into received lines and collecting standard error as
 * plain text. readLine, waitFor, readUntil and drain take lines through the shared index
 * nextUnread, while the lines themselves stay stored. A descriptor of -1 means a closed pipe, and
 * exited records that the child has been reaped, so that it is not signalled or waited for again.
 */
#include "engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace BrenvikTest {

namespace {

using Clock = std::chrono::steady_clock;

// A negative timeout makes poll wait for ever, so a deadline already past must give 0.
int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Follows the shell's convention for signals: an engine ended by SIGTERM (15) gives 143.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::string engineBinary() { return BRENVIK_BINARY; }

EngineProcess::EngineProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                             const std::string& binary) {
    // A write to an engine that has already exited must fail, not kill the tests.
    std::signal(SIGPIPE, SIG_IGN);

    // Close-on-exec keeps stray pipe ends out of every program started later. A child holding a
    // copy of its own input's write end would never see end of input after closeInput. dup2 clears
    // the flag, so the three standard streams survive exec.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return;
    }

    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> argvText;
    argvText.push_back(binary);
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into argvText, which must not grow from here on, since growing could move
    // the strings.
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* directory = workingDirectory.empty() ? nullptr : workingDirectory.c_str();

    pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // The directory changes before execv, so a relative binary path is looked up from the new
        // one. Status 126 means the directory failed, 127 that the engine could not be started.
        if (directory && ::chdir(directory) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return;
    }
    // Only the writing end is non-blocking: send must get EAGAIN on a full pipe instead of
    // stalling while the engine waits for its output to be read.
    inputFd = in[1];
    ::fcntl(inputFd, F_SETFL, ::fcntl(inputFd, F_GETFL) | O_NONBLOCK);
    outputFd = out[0];
    errorFd = err[0];
}

EngineProcess::~EngineProcess() {
    closeFd(inputFd);
    // The check on pid matters, because kill with -1 would signal every process the user may
    // signal.
    if (pid > 0 && !exited) kill();
    closeFd(outputFd);
    closeFd(errorFd);
}

void EngineProcess::kill() {
    // A launcher (mpirun) passes SIGTERM on to the processes it started,
    // which SIGKILL would leave running; the engine itself just ends.
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + milliseconds(3000);
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    if (done != pid) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    exited = true;
    exitStatus = decodeStatus(status);
}

// True means the whole line is in the pipe, not that the engine has read it. False means the input
// is closed, the engine is gone, or the pipe stayed full until the timeout.
bool EngineProcess::send(const std::string& line) {
    if (inputFd < 0) return false;
    std::string text = line + "\n";
    size_t written = 0;
    auto deadline = Clock::now() + DEFAULT_TIMEOUT;
    while (written < text.size()) {
        ssize_t n = ::write(inputFd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The input pipe is full: keep reading the engine's output so
            // that it is never stuck writing while we wait for it to read.
            pollfd fds[3] = {{inputFd, POLLOUT, 0}, {outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}};
            if (::poll(fds, 3, 100) > 0 && (fds[1].revents || fds[2].revents))
                pump(Clock::now());  // takes what is there without waiting
            if (Clock::now() >= deadline) return false;
            continue;
        }
        if (n <= 0) return false;
        written += size_t(n);
    }
    return true;
}

void EngineProcess::closeInput() { closeFd(inputFd); }

// Returns true once a full output line has arrived or output has ended, so callers must check
// again for a line. Text on standard error alone does not count, and the wait goes on until the
// deadline.
bool EngineProcess::pump(Clock::time_point deadline) {
    while (outputFd >= 0 || errorFd >= 0) {
        pollfd fds[2];
        int count = 0;
        if (outputFd >= 0) fds[count++] = {outputFd, POLLIN, 0};
        if (errorFd >= 0) fds[count++] = {errorFd, POLLIN, 0};
        int ready = ::poll(fds, nfds_t(count), millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;

        bool gotOutput = false;
        for (int i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            bool isOutput = fds[i].fd == outputFd;
            if (n <= 0) {
                if (isOutput) {
                    // A last line without a newline is still delivered when the output ends.
                    if (!pendingOutput.empty()) received.push_back(pendingOutput), pendingOutput.clear();
                    closeFd(outputFd);
                    gotOutput = true;
                } else
                    closeFd(errorFd);
                continue;
            }
            if (!isOutput) {
                errors.append(buffer, size_t(n));
                continue;
            }
            // A read can end in mid-line: "readyok\nbest" delivers "readyok" and keeps "best"
            // until the rest arrives.
            pendingOutput.append(buffer, size_t(n));
            size_t start = 0, end;
            while ((end = pendingOutput.find('\n', start)) != std::string::npos) {
                received.push_back(pendingOutput.substr(start, end - start));
                start = end + 1;
                gotOutput = true;
            }
            pendingOutput.erase(0, start);
        }
        if (gotOutput) return true;
        if (Clock::now() >= deadline) return false;
    }
    return false;
}

std::optional<std::string> EngineProcess::readLine(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (nextUnread >= received.size()) {
        if (outputFd < 0 || !pump(deadline)) return std::nullopt;
    }
    return received[nextUnread++];
}

std::optional<std::string> EngineProcess::waitFor(const std::string& prefix, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // One deadline covers the whole wait, so a stream of other lines cannot extend it. Those lines
    // are consumed on the way.
    while (auto line = readLine(milliseconds(millisecondsLeft(deadline)))) {
        if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

std::vector<std::string> EngineProcess::readUntil(const std::string& prefix, milliseconds timeout) {
    size_t first = nextUnread;
    if (!waitFor(prefix, timeout)) return {};
    return {received.begin() + std::ptrdiff_t(first), received.begin() + std::ptrdiff_t(nextUnread)};
}

// The quiet period starts afresh after each line, so this returns only after a full silence or at
// the end of output.
std::vector<std::string> EngineProcess::drain(milliseconds quietPeriod) {
    std::vector<std::string> result;
    while (auto line = readLine(quietPeriod)) result.push_back(*line);
    return result;
}

std::optional<int> EngineProcess::waitForExit(milliseconds timeout) {
    if (pid <= 0) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    while (!exited) {
        // Keep the pipes drained so the engine never blocks on a full one.
        if (outputFd >= 0 || errorFd >= 0) pump(std::min(deadline, Clock::now() + milliseconds(50)));
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            exited = true;
            exitStatus = decodeStatus(status);
            break;
        }
        if (Clock::now() >= deadline) {
            kill();
            return std::nullopt;
        }
        // With both pipes closed pump would return at once, and the loop would spin without this
        // pause.
        if (outputFd < 0 && errorFd < 0) std::this_thread::sleep_for(milliseconds(5));
    }
    // Output still buffered in the pipes after the exit.
    while ((outputFd >= 0 || errorFd >= 0) && pump(Clock::now() + milliseconds(1000))) {
    }
    // Later readLine calls find nothing; the complete output remains available through lines().
    nextUnread = received.size();
    return exitStatus;
}

EngineRun runEngine(const std::vector<std::string>& arguments, const std::vector<std::string>& input,
                    milliseconds timeout, const std::string& workingDirectory) {
    EngineProcess engine(arguments, workingDirectory);
    // All input can be sent before any output is asked for, because send reads output itself
    // whenever the pipe fills up.
    for (const std::string& line : input) engine.send(line);
    engine.closeInput();
    EngineRun run;
    run.status = engine.waitForExit(timeout);
    run.lines = engine.lines();
    run.errors = engine.errorText();
    return run;
}

MpiJob mpiJob(const std::string& mpirun, int ranks, const std::string& binary,
              const std::vector<std::string>& engineArguments) {
    ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    // mpirun is the program and the engine binary one of its arguments; what follows the binary is
    // passed to the engine. The variables set above reach mpirun by inheritance, so the job must
    // be made before its process is started.
    MpiJob job{mpirun,
               {"-np", std::to_string(ranks), "--oversubscribe", "--bind-to", "none", "--mca", "btl", "self,tcp",
                "--mca", "btl_tcp_if_include", "lo", "--mca", "oob_tcp_if_include", "lo", binary}};
    job.arguments.insert(job.arguments.end(), engineArguments.begin(), engineArguments.end());
    return job;
}

}  // namespace BrenvikTest
