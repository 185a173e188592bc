/*
 * Keeps the list of tunable numbers that declarations add to during static initialisation, and
 * lets them be changed by name or written out.
 */
#include "tunable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace Brenvik::Tuning {

namespace {

// Function statics, so that declarations in any file may register first.
std::vector<Tunable>& registry() {
    static std::vector<Tunable> tunables;
    return tunables;
}

}  // namespace

const std::vector<Tunable>& all() { return registry(); }

// Rounds because a product such as 0.29 * 100 can fall just below 29 and would be cut to 28.
int spinOf(double value, int scale) { return int(std::lround(value * scale)); }

bool add(const Tunable& tunable) {
    registry().push_back(tunable);
    return true;
}

bool set(const std::string& name, int spin) {
    for (Tunable& t : registry()) {
        if (name != t.name) continue;
        // Changes the variable but not t.value, so parametersFile keeps writing the declared
        // value.
        t.set(t.target, std::clamp(spin, t.minimum, t.maximum), t.scale);
        return true;
    }
    return false;
}

std::string parametersFile() {
    std::ostringstream out;
    for (const Tunable& t : registry())
        out << (&t == registry().data() ? "" : "\n") << t.name << ' ' << t.value << ' ' << t.minimum << ' ' << t.maximum
            << ' ' << t.step;
    return out.str();
}

}  // namespace Brenvik::Tuning
