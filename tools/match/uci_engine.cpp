/*
 * Runs an engine as a child process and exchanges lines with it over two pipes. start() forks and
 * keeps one end of each pipe; send() writes to one, and readLine() reads the other into a buffer
 * from which it cuts lines. waitFor(), syncReady() and handshake() build on these, so start() has
 * to come first. A positive child means a process not yet reaped; hasExited() or stop() reaps it,
 * and exitText then keeps how it ended.
 */
#include "match/uci_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace Brenvik::Match {

namespace {

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

UciEngine::~UciEngine() {
    if (running()) stop(200);
}

bool UciEngine::start(const std::string& program, const std::vector<std::string>& arguments) {
    // A write to an engine that died must be an error we can count, not a
    // signal that ends the whole match.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec, so that engines started by other threads never inherit
    // each other's pipe ends (which would hide an engine's end of input).
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return false;
    }
    // The strings live in argStore and argv only points into them, so argStore must be complete
    // before the pointers are taken. All of it is built before fork because the child may not
    // allocate.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(in[0], STDIN_FILENO);
        // The copies made by dup2 lose close-on-exec, so stdin and stdout survive execv while the
        // original pipe ends close.
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. The parent sees that as closed output and "exit status
        // 127", not as a false from start().
        _exit(127);
    }
    // The parent must drop the child's ends: while it held out[1], reading would never reach end
    // of file after the engine died.
    close(in[0]);
    close(out[1]);
    child = pid;
    toEngine = in[1];
    fromEngine = out[0];
    pending.clear();
    closed = false;
    exitText.clear();
    return true;
}

bool UciEngine::send(const std::string& line) {
    if (!running() || toEngine < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(toEngine, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

ReadStatus UciEngine::readLine(std::string& line, int timeoutMs) {
    const int64_t deadline = Tools::monotonicMs() + timeoutMs;
    for (;;) {
        // Buffered text comes first, so complete lines are still delivered after a timeout of zero
        // or after the engine has gone. After reading "a\nb\nc", two calls return "a" and "b"
        // without touching the pipe, and "c" waits for its newline.
        const size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            line = pending.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending.erase(0, nl + 1);
            return ReadStatus::Line;
        }
        if (closed || fromEngine < 0) return ReadStatus::Closed;
        const int64_t left = deadline - Tools::monotonicMs();
        if (left <= 0) return ReadStatus::Timeout;
        pollfd p{fromEngine, POLLIN, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(fromEngine, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closed = true;
            continue;
        }
        pending.append(chunk, size_t(n));
    }
}

ReadStatus UciEngine::waitFor(const std::string& prefix, int timeoutMs, std::string& line,
                              std::vector<std::string>* seen) {
    const int64_t deadline = Tools::monotonicMs() + timeoutMs;
    for (;;) {
        const int64_t left = deadline - Tools::monotonicMs();
        // One deadline covers all lines, so a talkative engine cannot stretch the wait. Passing
        // zero once it is over still lets lines already buffered be searched.
        const ReadStatus s = readLine(line, int(left > 0 ? left : 0));
        if (s != ReadStatus::Line) return s;
        if (line.compare(0, prefix.size(), prefix) == 0) return s;
        if (seen) seen->push_back(line);
    }
}

bool UciEngine::handshake(const std::vector<std::pair<std::string, std::string>>& options, int timeoutMs) {
    std::string line;
    // The timeout applies to "uciok" and again to "readyok", so the whole can take about twice
    // timeoutMs.
    if (!send("uci") || waitFor("uciok", timeoutMs, line) != ReadStatus::Line) return false;
    for (const auto& [name, value] : options)
        if (!send("setoption name " + name + " value " + value)) return false;
    return syncReady(timeoutMs);
}

bool UciEngine::syncReady(int timeoutMs) {
    std::string line;
    return send("isready") && waitFor("readyok", timeoutMs, line) == ReadStatus::Line;
}

bool UciEngine::sendSignal(int signal) { return child > 0 && kill(child, signal) == 0; }

bool UciEngine::hasExited(std::string* how) {
    if (child <= 0) {
        if (how) *how = exitText;
        return true;
    }
    int status = 0;
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) {
        exitText = describeStatus(status);
        // Forgetting the pid once it is reaped matters because the system may give the number to
        // another process, which a later kill would hit.
        child = -1;
        if (how) *how = exitText;
        return true;
    }
    return false;
}

std::string UciEngine::stop(int graceMs) {
    if (child > 0) {
        send("quit");
        if (toEngine >= 0) close(toEngine), toEngine = -1;
        const int64_t deadline = Tools::monotonicMs() + graceMs;
        while (!hasExited() && Tools::monotonicMs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (child > 0) {
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            exitText = describeStatus(status);
            child = -1;
        }
    }
    // Also reached when hasExited() reaped the child earlier, so the pipes still get closed; the
    // -1 makes a second stop() harmless.
    if (toEngine >= 0) close(toEngine), toEngine = -1;
    if (fromEngine >= 0) close(fromEngine), fromEngine = -1;
    return exitText;
}

}  // namespace Brenvik::Match
