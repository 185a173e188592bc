#include "frontend/debug_log.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "output.h"
#include "platform/platform.h"

namespace Brenvik {

namespace {

// The loop logs what it reads while search threads log what they print, into
// one file buffer: each line goes in whole under this lock.
std::mutex logLock;

struct DebugLog {
    std::ofstream file;
    std::unique_ptr<Tie> inTie;
    std::unique_ptr<Tie> outTie;

    void stop() {
        if (!file.is_open()) return;
        std::cout.flush();
        inTie->flushPendingLine();
        outTie->flushPendingLine();
        std::cout.rdbuf(outTie->target);
        std::cin.rdbuf(inTie->target);
        file.close();
    }

    // The streams must not point at our buffers once these are gone, which
    // matters when the process ends through exit(). No lock here: exit() may
    // come while another thread holds it.
    ~DebugLog() { stop(); }
};

DebugLog& debugLog() {
    static DebugLog instance;
    return instance;
}

}  // namespace

int Tie::sync() {
    {
        std::lock_guard<std::mutex> guard(logLock);
        logTarget->pubsync();
    }
    return target->pubsync();
}

Tie::int_type Tie::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return target->pubsync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    return log(target->sputc(traits_type::to_char_type(c)));
}

Tie::int_type Tie::underflow() { return target->sgetc(); }

Tie::int_type Tie::uflow() { return log(target->sbumpc()); }

Tie::int_type Tie::log(int_type c) {
    // End of input is passed on, not written into the file.
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    char ch = traits_type::to_char_type(c);
    if (ch == '\n')
        writeLine(true);
    else
        pendingLine += ch;
    return c;
}

void Tie::writeLine(bool withNewline) {
    std::lock_guard<std::mutex> guard(logLock);
    logTarget->sputn(prefix, 3);
    logTarget->sputn(pendingLine.data(), std::streamsize(pendingLine.size()));
    if (withNewline) logTarget->sputc('\n');
    pendingLine.clear();
}

void Tie::flushPendingLine() {
    if (!pendingLine.empty()) writeLine(false);
}

void startLogger(const std::string& fileName) {
    DebugLog& log = debugLog();

    if (!fileName.empty() && !log.file.is_open()) {
        log.file.open(pathFromUtf8(fileName), std::ios::out | std::ios::trunc);
        if (!log.file.is_open()) {
            fatalExit({}, "Unable to open debug log file " + fileName);
        }
        // A search thread may be writing a line; the buffers change between lines.
        std::lock_guard<std::mutex> guard(outputLock());
        log.inTie = std::make_unique<Tie>(std::cin.rdbuf(), log.file.rdbuf(), ">> ");
        log.outTie = std::make_unique<Tie>(std::cout.rdbuf(), log.file.rdbuf(), "<< ");
        std::cin.rdbuf(log.inTie.get());
        std::cout.rdbuf(log.outTie.get());
    } else if (fileName.empty()) {
        std::lock_guard<std::mutex> guard(outputLock());
        log.stop();
    }
}

}  // namespace Brenvik
