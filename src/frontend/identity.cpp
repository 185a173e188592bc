/*
 * Composes the texts that describe the build, from the compiler's predefined macros and the kernel
 * name the network code reports. The version is the build date, rearranged by versionFromDate into
 * digits.
 */
#include "frontend/identity.h"

#include <cstdio>
#include <sstream>

#include "network/evaluate_network.h"
#include "platform/platform.h"

namespace Brenvik {

namespace {

constexpr const char* CREDIT = "the Brenvik developers";
constexpr const char* MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";

}  // namespace

std::string versionFromDate(const std::string& date) {
    std::istringstream in(date);
    std::string month;
    int day = 0, year = 0;
    // Extraction skips whitespace, so a space-padded day reads like any other.
    if (!(in >> month >> day >> year) || month.size() != 3 || day < 1 || day > 31 || year < 0) return "";
    std::string months = MONTHS;
    size_t at = months.find(month);
    if (at == std::string::npos || at % 4 != 0) return "";
    // A name and its space take four characters, so the offset gives the month: "Apr" is found at
    // 12, and 1 + 12 / 4 is 4.
    int monthNumber = int(1 + at / 4);

    char text[16];
    // Two digits for each part: "Apr  4 2021" becomes "040421".
    std::snprintf(text, sizeof text, "%02d%02d%02d", day, monthNumber, year % 100);
    return text;
}

std::string engineIdentity(bool forUci) {
    // __DATE__ is the day this file was compiled, so the version stays the same until it is
    // compiled again.
    std::string name = std::string("Brenvik ") + versionFromDate(__DATE__);
    return name + (forUci ? "\nid author " : " by ") + CREDIT;
}

std::string compilerReport() {
    // Clang also defines __GNUC__, so its test has to come first or it would be reported as g++.
    std::string compiler;
#if defined(__clang__)
    compiler = "clang++ " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
               std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    compiler = "g++ " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
               std::to_string(__GNUC_PATCHLEVEL__);
#else
    compiler = BRENVIK_COMPILER_ID " " BRENVIK_COMPILER_VERSION;
#endif

    std::string settings;
    // Each setting brings its own leading space, so the list needs no separator logic.
    if (sizeof(void*) == 8) settings += " 64bit";
#if defined(__AVX512F__)
    settings += " AVX512";
#endif
#if defined(__BMI2__)
    settings += " BMI2";
#endif
#if defined(__AVX2__)
    settings += " AVX2";
#endif
#if defined(__SSE4_1__)
    settings += " SSE41";
#endif
#if defined(__SSSE3__)
    settings += " SSSE3";
#endif
#if defined(__SSE2__)
    settings += " SSE2";
#endif
#if defined(__POPCNT__)
    settings += " POPCNT";
#endif
#if defined(__ARM_NEON)
    settings += " NEON";
#endif
#if defined(__ARM_FEATURE_DOTPROD)
    settings += " DOTPROD";
#endif
#if !defined(NDEBUG)
    settings += " DEBUG";
#endif

#if defined(__MINGW64__)
    compiler = "MinGW-w64 " + compiler;
#endif

    return "\nCompiled by " + compiler + " on " + SYSTEM_NAME + "\nCompilation settings include: " + settings +
           "\nNetwork kernels in use: " + Eval::NNUE::networkKernelName() +
           "\n__VERSION__ macro expands to: " + __VERSION__ + "\n";
}

}  // namespace Brenvik
