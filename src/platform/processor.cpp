// What the processor offers, as the compiler's own checks tell it on every
// system.
#include "platform/platform.h"

namespace Brenvik {

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check asks the processor and whether the system saves
    // the 256-bit registers. It may run before the compiler's own start-up
    // code has read the processor, hence the explicit init.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace Brenvik
