/*
 * Turns the words of "go" into search limits and starts the search with them, together with the
 * settings the option table holds at that moment.
 */
#include "frontend/go_command.h"

#include <istream>
#include <string>

#include "frontend/engine.h"
#include "frontend/position_command.h"
#include "frontend/settings.h"
#include "platform/platform.h"

namespace Brenvik {

GoRequest parseGoCommand(const Position& position, std::istream& words) {
    GoRequest request;
    SearchLimits& limits = request.limits;
    limits.startTime = monotonicMilliseconds();

    std::string word;
    // Unknown words are skipped. A failed number leaves the stream failed, which ends this loop:
    // "depth x nodes 100" leaves depth at 0 and does not reach nodes.
    while (words >> word) {
        // The inner loop drains the stream, so other limits must come earlier: in "searchmoves
        // e2e4 depth 5" the words "depth" and "5" are parsed as moves too.
        if (word == "searchmoves") {
            while (words >> word) limits.searchMoves.push_back(parseMove(position, word));
        } else if (word == "wtime")
            words >> limits.time[WHITE];
        else if (word == "btime")
            words >> limits.time[BLACK];
        else if (word == "winc")
            words >> limits.increment[WHITE];
        else if (word == "binc")
            words >> limits.increment[BLACK];
        else if (word == "movestogo")
            words >> limits.movesToGo;
        else if (word == "depth")
            words >> limits.depth;
        else if (word == "nodes")
            words >> limits.nodes;
        else if (word == "movetime")
            words >> limits.moveTime;
        else if (word == "mate")
            words >> limits.mate;
        else if (word == "perft")
            words >> limits.perft;
        else if (word == "infinite")
            limits.infinite = 1;
        else if (word == "ponder")
            request.ponder = true;
    }
    return request;
}

void goCommand(Engine& engine, Position& position, std::istream& words, StateListPtr& states, bool acrossRanks) {
    GoRequest request = parseGoCommand(position, words);
    // The settings are derived anew for each "go", so an option changed between two searches
    // counts for the second.
    engine.pool.startThinking(position, states, request.limits, request.ponder, Settings::search(engine.options),
                              Settings::tablebaseRules(engine.options), acrossRanks);
}

}  // namespace Brenvik
