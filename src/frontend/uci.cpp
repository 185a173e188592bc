#include "frontend/uci.h"

#include <iostream>
#include <sstream>
#include <string>

#include "board/position.h"
#include "eval/evaluate.h"
#include "frontend/bench.h"
#include "frontend/display.h"
#include "frontend/engine.h"
#include "frontend/go_command.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/position_command.h"
#include "frontend/settings.h"
#include "output.h"
#include "tunable.h"

namespace Brenvik {

namespace {

void uciCommand(const OptionTable& options) {
    std::ostringstream listing;
    listing << "id name " << engineIdentity(true) << "\n";
    options.printOptions(listing);
    listing << "\nuciok";
    writeLine(listing.str());
}

// Flipping rewrites the position's current record, which after a "go" belongs
// to the search's game history; the loop flips a copy on a record of its own.
void flipCommand(Position& position, StateListPtr& states) {
    // The old list is released only after the position has left its records.
    StateListPtr fresh = std::make_unique<StateList>(1);
    position.setFromFen(position.toFen(), position.isChess960(), &fresh->back(), loopThread());
    position.flip();
    states = std::move(fresh);
}

// The commands that change what the next search sees, or control the one
// running, reach every rank; the others (the developer commands, "uci") are
// the first rank's alone, and so is the debug log file, which the others
// would overwrite.
bool sharedWithFollowers(const std::string& commandLine) {
    std::istringstream words(commandLine);
    std::string token;
    words >> token;
    if (token == "setoption") {
        std::string word, name;
        words >> word;  // "name"
        while (words >> word && word != "value") name += (name.empty() ? "" : " ") + word;
        CaseInsensitiveLess less;
        return less(name, OptionName::DEBUG_LOG_FILE) || less(OptionName::DEBUG_LOG_FILE, name);
    }
    for (const char* shared : {"position", "go", "stop", "ponderhit", "quit", "ucinewgame", "flip", "isready"})
        if (token == shared) return true;
    return false;
}

}  // namespace

Thread* loopThread() {
    // None: searches copy the position into each search thread's own root,
    // and the search threads are replaced whenever "Threads" changes, so a
    // position bound to one of them would keep a dangling pointer. "eval"
    // and "d" make the records they need for a position without a thread.
    return nullptr;
}

void commandLoop(Engine& engine, int argc, char* argv[], CommandSource& source) {
    // The loop's position and the records of the plies that led to it; the
    // start position is always standard chess, whatever UCI_Chess960 says.
    Position position;
    StateListPtr states = std::make_unique<StateList>(1);
    position.setFromFen(START_FEN, false, &states->back(), loopThread());

    std::string commandLine, token;
    // A follower takes its commands from the leader, arguments or not.
    const bool readsInput = source.leads();
    bool fromArguments = argc > 1 && readsInput;
    if (fromArguments)
        for (int i = 1; i < argc; ++i) commandLine += std::string(argv[i]) + " ";

    do {
        if (!fromArguments && !source.next(commandLine)) commandLine = "quit";
        // A GUI on Windows may end its lines in CR LF; the CR belongs to no word.
        if (!commandLine.empty() && commandLine.back() == '\r') commandLine.pop_back();

        std::istringstream words(commandLine);
        token.clear();
        words >> std::skipws >> token;
        if (readsInput && sharedWithFollowers(commandLine)) source.share(commandLine);

        if (token == "quit" || token == "stop")
            engine.pool.requestStop();
        else if (token == "ponderhit")
            engine.pool.ponderhit();
        else if (token == "uci")
            uciCommand(engine.options);
        else if (token == "setoption")
            setOptionCommand(engine.options, words);
        else if (token == "go")
            goCommand(engine, position, words, states, true);
        else if (token == "position")
            positionCommand(position, words, states, loopThread(), Settings::chess960(engine.options));
        else if (token == "ucinewgame")
            engine.searchClear();
        else if (token == "isready") {
            // Ready once every rank of a cluster has caught up.
            source.synchronise();
            writeLine("readyok");
        } else if (token == "flip")
            flipCommand(position, states);
        else if (token == "bench")
            benchCommand(engine, position, words, states);
        else if (token == "d")
            displayCommand(engine, position);
        else if (token == "eval")
            evalCommand(engine, position);
        else if (token == "compiler")
            writeLine(compilerReport());
        else if (token == "tunables" && !Tuning::all().empty())
            // The tuning build's numbers as a parameters file for the tuner.
            writeLine(Tuning::parametersFile());
        else if (token.empty() || token[0] == '#') {
            // comment line
        } else
            writeLine("Unknown command: " + commandLine);
    } while (token != "quit" && !fromArguments);
}

}  // namespace Brenvik
