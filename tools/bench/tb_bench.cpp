// Tablebase probe speed: WDL (and DTZ) probes per second over the positions
// of a probes file.
//
//   tb_bench [table directory] [probes file] [seconds per measurement]
//
// The directory defaults to ../shared/syzygy and the probes file to
// probes.tsv inside it. Each measurement repeats passes over all positions
// until the time is used; the first pass maps the files and is not counted.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/stopwatch.h"
#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "frontend/tables.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

using namespace Brenvik;
using namespace Brenvik::Bench;

namespace {

struct BenchPosition {
    PositionState state{};
    Position pos;
};

template <typename Probe>
void measure(const char* what, std::vector<std::unique_ptr<BenchPosition>>& positions, double seconds, Probe probe) {
    ProbeStatus status;
    long failures = 0;
    for (auto& p : positions) probe(p->pos, status);
    long probes = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        for (auto& p : positions) {
            probe(p->pos, status);
            failures += status == Failed;
        }
        probes += long(positions.size());
        elapsed = secondsSince(start);
    } while (elapsed < seconds);
    std::printf("%s probes: %ld in %.3f s, %.0f probes/s, %.2f us/probe, %ld failed\n", what, probes, elapsed,
                double(probes) / elapsed, 1e6 * elapsed / double(probes), failures);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "../shared/syzygy";
    const std::string probesFile = argc > 2 ? argv[2] : dir + "/probes.tsv";
    const double seconds = argc > 3 ? std::stod(argv[3]) : 2.0;

    initTables();
    TablebaseRegistry tables;
    tables.init(dir);

    std::vector<std::unique_ptr<BenchPosition>> positions;
    std::ifstream in(probesFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string fen = line.substr(0, line.find('\t'));
        auto p = std::make_unique<BenchPosition>();
        if (!p->pos.validateFen(fen).empty()) continue;
        p->pos.setFromFen(fen, false, &p->state, nullptr);
        positions.push_back(std::move(p));
    }
    if (positions.empty()) {
        std::cerr << "No positions read from " << probesFile << std::endl;
        return 1;
    }
    std::printf("%zu positions, %d tables registered\n", positions.size(), tables.size());
    measure("WDL", positions, seconds, [&tables](Position& pos, ProbeStatus& s) { probeWdl(tables, pos, s); });
    measure("DTZ", positions, seconds, [&tables](Position& pos, ProbeStatus& s) { probeDtz(tables, pos, s); });
    return 0;
}
