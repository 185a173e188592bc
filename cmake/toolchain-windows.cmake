# Cross build for 64-bit Windows with mingw-w64 (the POSIX-threads variant,
# which the standard library's threads and locks need). The tests run under
# wine: CMake's cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRENVIK_CROSS_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRENVIK_CROSS_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRENVIK_CROSS_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${BRENVIK_CROSS_PREFIX}-gcc-posix)
set(CMAKE_FIND_ROOT_PATH /usr/${BRENVIK_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
find_program(BRENVIK_WINE NAMES wine64 wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRENVIK_WINE})
