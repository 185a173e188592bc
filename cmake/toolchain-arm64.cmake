# Cross build for 64-bit ARM Linux with Debian's aarch64 cross compiler. The
# tests run under qemu's user-mode emulator as a Cortex-A72 (ARMv8-A with
# NEON and nothing later): the emulator's default processor has every
# extension, which would hide code that a plain ARMv8-A processor cannot run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BRENVIK_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${BRENVIK_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${BRENVIK_CROSS_PREFIX}-g++)
set(CMAKE_ASM_COMPILER ${BRENVIK_CROSS_PREFIX}-gcc)
set(CMAKE_FIND_ROOT_PATH /usr/${BRENVIK_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
find_program(BRENVIK_QEMU NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRENVIK_QEMU};-cpu;cortex-a72;-L;/usr/${BRENVIK_CROSS_PREFIX})
