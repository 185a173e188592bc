// Tuned numbers, declared once. In the normal build a declaration is a
// compile-time constant; in the tuning build (BRENVIK_TUNE) it is a variable
// that registers itself with its range and step, and the front end offers
// every registered number as a UCI spin option, so a tuner can reach it.
//
//     TUNABLE(int, NAME, value, minimum, maximum, step);
//     TUNABLE_REAL(double, NAME, value, minimum, maximum, step, scale);
//
// A real number is offered as the whole number round(x * scale); setting the
// spin n gives the value n / scale. The step is the size of the perturbation
// a tuner starts from, in the number's own units.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Brenvik::Tuning {

#if defined(BRENVIK_TUNE)
inline constexpr bool ENABLED = true;
#else
inline constexpr bool ENABLED = false;
#endif

struct Tunable {
    const char* name;
    int value, minimum, maximum;  // as spins
    double step;                  // in spin units
    int scale;                    // 1 for whole numbers
    void (*set)(void* target, int spin, int scale);
    double (*read)(const void* target);  // the current value, in its own units
    void* target;
};

// Every number of the tuning build, in the order of registration; empty in
// the normal build.
const std::vector<Tunable>& all();

// Sets a registered number to a spin value (kept within its bounds); what is
// computed from the numbers is rebuilt by whoever owns it. False for a name
// that is not registered.
bool set(const std::string& name, int spin);

// The parameters file of the SPSA tuner: "NAME VALUE MIN MAX STEP" a line,
// in spin units, without a newline after the last.
std::string parametersFile();

// What a declaration registers, and how a spin becomes its value.
template <class T>
void assignSpin(void* target, int spin, int scale) {
    if constexpr (std::is_floating_point_v<T>)
        *static_cast<T*>(target) = T(spin) / T(scale);
    else
        *static_cast<T*>(target) = T(spin);
}

template <class T>
double readValue(const void* target) {
    return double(*static_cast<const T*>(target));
}

int spinOf(double value, int scale);
bool add(const Tunable& tunable);

}  // namespace Brenvik::Tuning

#if defined(BRENVIK_TUNE)
#define TUNABLE_REAL(type, name, value, minimum, maximum, step, scale)                              \
    inline type name = value;                                                                       \
    inline const bool name##_registered = ::Brenvik::Tuning::add(                                   \
        {#name, ::Brenvik::Tuning::spinOf(value, scale), ::Brenvik::Tuning::spinOf(minimum, scale), \
         ::Brenvik::Tuning::spinOf(maximum, scale), double(step) * (scale), scale,                  \
         &::Brenvik::Tuning::assignSpin<type>, &::Brenvik::Tuning::readValue<type>, &name})
#else
#define TUNABLE_REAL(type, name, value, minimum, maximum, step, scale) constexpr type name = value
#endif

#define TUNABLE(type, name, value, minimum, maximum, step) TUNABLE_REAL(type, name, value, minimum, maximum, step, 1)
