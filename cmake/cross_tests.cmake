# The tests of a cross build (Windows, 64-bit ARM), run on this machine under
# CMake's cross-compiling emulator: wine or qemu.
#
# - Every test file that works inside one process, in one GoogleTest binary
#   built for the target. The files whose tests start a child process (the
#   engine or a tool over pipes, the tool chain, the fatal exits) stay in the
#   native build: under an emulator the child would be a host program.
# - The default benchmark, whose node count must be the native build's.
# - The UCI dialogue over pipes with the emulated engine, as a GUI holds it.
enable_testing()

# GoogleTest built from Debian's sources for the target, with its own
# settings and its warnings silenced: only this project's code is held to
# the project's warnings.
set(BRENVIK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${BRENVIK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "-w")

file(GLOB BRENVIK_CROSS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
# Left out: tests that start the engine, a tool or themselves as a child
# process, and the tests of the tools, which are Linux programs.
foreach(pattern engine_process eval_trace_test install_test network_placeholder_test network_uci_test
    search_e2e_.*_test tablebase_display_test tablebase_search_test frontend_fatal_exit_test uci_.*_test
    training_.*_test spsa_test)
  list(FILTER BRENVIK_CROSS_TEST_SOURCES EXCLUDE REGEX "/tests/${pattern}\\.cpp$")
endforeach()
add_executable(brenvik_tests ${BRENVIK_CROSS_TEST_SOURCES})
target_link_libraries(brenvik_tests PRIVATE brenvik_core gtest gtest_main)
if(WIN32)
  # wine finds no mingw runtime DLLs; qemu takes the ARM libraries from the
  # cross compiler's directory.
  target_link_options(brenvik_tests PRIVATE -static)
endif()
target_include_directories(brenvik_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(brenvik_tests PRIVATE
  BRENVIK_SHARED_DIR="${BRENVIK_SHARED_DIR}"
  BRENVIK_SYZYGY_DIR="${BRENVIK_SYZYGY_DIR}"
  BRENVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  BRENVIK_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_custom_target(brenvik_cross_tests ALL DEPENDS brenvik_tests)

# The one death test of the in-process files runs the test binary again as a
# child process: wine starts it as Windows would, but under qemu the child
# would be started as a program of this machine.
set(BRENVIK_CROSS_TEST_FILTER "*")
if(BRENVIK_TARGET_ARM64)
  set(BRENVIK_CROSS_TEST_FILTER "-TablebaseCorruptFile.SizeThatIsNotSixteenPastASixtyFourMultipleEndsTheEngine")
endif()

# The emulator's own start is done once, before the tests that time out:
# for wine a session of its own (the prefix made on the first run, the
# server and services started apart from every test's pipes) that ends
# after the last test; for qemu one run of the engine.
set(BRENVIK_EMULATOR_ENVIRONMENT "WINEDEBUG=-all" "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix")
if(WIN32)
  add_test(NAME EmulatorStarts COMMAND ${CMAKE_SOURCE_DIR}/tests/cross/wine_session start)
  add_test(NAME EmulatorStops COMMAND ${CMAKE_SOURCE_DIR}/tests/cross/wine_session stop)
  set_tests_properties(EmulatorStops PROPERTIES FIXTURES_CLEANUP emulator TIMEOUT 120
    ENVIRONMENT "${BRENVIK_EMULATOR_ENVIRONMENT}")
else()
  add_test(NAME EmulatorStarts COMMAND brenvik quit)
endif()
set_tests_properties(EmulatorStarts PROPERTIES FIXTURES_SETUP emulator TIMEOUT 300
  ENVIRONMENT "${BRENVIK_EMULATOR_ENVIRONMENT}")

# The unit tests in a few shards that run side by side: one emulated process
# each rather than one per test, since every start of the emulator costs.
set(BRENVIK_CROSS_TEST_SHARDS 4 CACHE STRING "Processes the unit tests are spread over")
math(EXPR BRENVIK_LAST_SHARD "${BRENVIK_CROSS_TEST_SHARDS} - 1")
foreach(shard RANGE ${BRENVIK_LAST_SHARD})
  add_test(NAME UnitTests.${shard} COMMAND brenvik_tests --gtest_filter=${BRENVIK_CROSS_TEST_FILTER})
  set_tests_properties(UnitTests.${shard} PROPERTIES FIXTURES_REQUIRED emulator TIMEOUT 900
    ENVIRONMENT "${BRENVIK_EMULATOR_ENVIRONMENT};GTEST_TOTAL_SHARDS=${BRENVIK_CROSS_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
endforeach()

add_test(NAME DefaultBench COMMAND ${CMAKE_SOURCE_DIR}/.ci/check_bench $<TARGET_FILE:brenvik>
  ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(DefaultBench PROPERTIES FIXTURES_REQUIRED emulator TIMEOUT 900
  ENVIRONMENT "${BRENVIK_EMULATOR_ENVIRONMENT}")

set(BRENVIK_DIALOGUE_OPTIONS --syzygy ${BRENVIK_SYZYGY_DIR})
if(WIN32)
  # The kernels are the processor's choice, as on Linux.
  list(APPEND BRENVIK_DIALOGUE_OPTIONS --windows --system Windows --kernels AVX2,SSSE3)
else()
  list(APPEND BRENVIK_DIALOGUE_OPTIONS --system Linux --kernels NEON)
endif()
add_test(NAME UciDialogueOverPipes COMMAND ${Python3_EXECUTABLE} ${BRENVIK_DIALOGUE_SCRIPT}
  ${BRENVIK_DIALOGUE_OPTIONS} -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:brenvik>)
set_tests_properties(UciDialogueOverPipes PROPERTIES FIXTURES_REQUIRED emulator TIMEOUT 600
  ENVIRONMENT "${BRENVIK_EMULATOR_ENVIRONMENT}")
