#include "frontend/debug_log.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

namespace Brenvik {

namespace {

// Shared by both directions so that a line gets its prefix once, whichever
// way it travels.
int lastLogged = '\n';

struct DebugLog {
    std::ofstream file;
    std::unique_ptr<Tie> inTie;
    std::unique_ptr<Tie> outTie;

    void stop() {
        if (!file.is_open())
            return;
        std::cout.flush();
        std::cout.rdbuf(outTie->target);
        std::cin.rdbuf(inTie->target);
        file.close();
    }

    // The streams must not point at our buffers once these are gone, which
    // matters when the process ends through exit().
    ~DebugLog() { stop(); }
};

DebugLog& debugLog() {
    static DebugLog instance;
    return instance;
}

}  // namespace

int Tie::sync() {
    logTarget->pubsync();
    return target->pubsync();
}

Tie::int_type Tie::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return target->pubsync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    return log(target->sputc(traits_type::to_char_type(c)), "<< ");
}

Tie::int_type Tie::underflow() { return target->sgetc(); }

Tie::int_type Tie::uflow() { return log(target->sbumpc(), ">> "); }

Tie::int_type Tie::log(int_type c, const char* prefix) {
    // End of input is passed on, not written into the file.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return c;
    if (lastLogged == '\n')
        logTarget->sputn(prefix, 3);
    int_type written = logTarget->sputc(traits_type::to_char_type(c));
    lastLogged = traits_type::eq_int_type(written, traits_type::eof()) ? lastLogged : written;
    return c;
}

void startLogger(const std::string& fileName) {
    DebugLog& log = debugLog();

    if (!fileName.empty() && !log.file.is_open()) {
        log.file.open(fileName, std::ios::out | std::ios::trunc);
        if (!log.file.is_open()) {
            std::cerr << "Unable to open debug log file " << fileName << std::endl;
            std::exit(1);
        }
        log.inTie = std::make_unique<Tie>(std::cin.rdbuf(), log.file.rdbuf());
        log.outTie = std::make_unique<Tie>(std::cout.rdbuf(), log.file.rdbuf());
        std::cin.rdbuf(log.inTie.get());
        std::cout.rdbuf(log.outTie.get());
    } else if (fileName.empty())
        log.stop();
}

}  // namespace Brenvik
