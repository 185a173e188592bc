# Top-level entry points; the real build is CMake.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
NATIVE_DIR ?= build-native
LTO_DIR ?= build-lto
PGO_DIR ?= build-pgo
FUZZ_DIR ?= build-fuzz
CLUSTER_DIR ?= build-cluster
TUNE_DIR ?= build-tune
WINDOWS_DIR ?= build-windows
ARM64_DIR ?= build-arm64
DIST_DIR ?= dist
# Seconds each fuzz target runs for in "make fuzz".
FUZZ_SECONDS ?= 60
CMAKE ?= cmake
# WERROR=ON makes every compiler warning an error (CI sets it).
WERROR ?= OFF
CMAKE_CONFIG = -DBRENVIK_WERROR=$(WERROR)
# Where "make install" puts the engine: $(DESTDIR)$(PREFIX)/games/brenvik and
# $(DESTDIR)$(PREFIX)/share/man/man6/brenvik.6.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all release native lto pgo test test-sanitize test-tsan fuzz fuzz-build cluster test-cluster tune test-tune \
	windows arm64 test-windows test-arm64 test-cross dist run bench install clean

all: release

release:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG)
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

native:
	$(CMAKE) -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) -DBRENVIK_NATIVE=ON
	$(CMAKE) --build $(NATIVE_DIR) -j $(JOBS)

lto:
	$(CMAKE) -S . -B $(LTO_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) -DBRENVIK_LTO=ON
	$(CMAKE) --build $(LTO_DIR) -j $(JOBS) --target brenvik

# Profile-guided build in $(PGO_DIR): an instrumented engine runs the default
# bench (its positions are the profile), then everything is rebuilt from it.
pgo:
	$(CMAKE) -S . -B $(PGO_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) -DBRENVIK_PGO=generate
	$(CMAKE) --build $(PGO_DIR) -j $(JOBS) --target brenvik
	find $(PGO_DIR) -name '*.gcda' -delete
	./$(PGO_DIR)/brenvik bench > /dev/null 2>&1
	$(CMAKE) -S . -B $(PGO_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) -DBRENVIK_PGO=use
	$(CMAKE) --build $(PGO_DIR) -j $(JOBS) --target brenvik

test: release tune
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	cd $(TUNE_DIR) && ctest --output-on-failure -j $(JOBS) -L tune

# The tuning engine, $(TUNE_DIR)/brenvik: every tuned number of the search a
# UCI spin option ("tunables" prints them as the SPSA tuner's parameters).
tune:
	$(CMAKE) -S . -B $(TUNE_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) -DBRENVIK_TUNE=ON \
		-DBRENVIK_DEFAULT_BINARY=$(CURDIR)/$(BUILD_DIR)/brenvik
	$(CMAKE) --build $(TUNE_DIR) -j $(JOBS)

test-tune: release tune
	cd $(TUNE_DIR) && ctest --output-on-failure -j $(JOBS) -L tune

test-sanitize:
	$(CMAKE) -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_CONFIG) -DBRENVIK_SANITIZE=ON
	$(CMAKE) --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

test-tsan:
	$(CMAKE) -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_CONFIG) -DBRENVIK_TSAN=ON
	$(CMAKE) --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) -L threaded

# libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer).
fuzz-build:
	$(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DBRENVIK_FUZZ=ON
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS)

# The engine over the processes of an MPI job (Open MPI, installed when
# missing): $(CLUSTER_DIR)/brenvik, started as mpirun -np N $(CLUSTER_DIR)/brenvik.
cluster:
	tools/cluster/ensure_openmpi
	$(CMAKE) -S . -B $(CLUSTER_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) -DBRENVIK_CLUSTER=ON \
		-DBRENVIK_DEFAULT_BINARY=$(CURDIR)/$(BUILD_DIR)/brenvik
	$(CMAKE) --build $(CLUSTER_DIR) -j $(JOBS)

# Dialogues through mpirun with 1 to 4 ranks on this machine; the benchmark
# of one rank is compared with the default build's.
test-cluster: release cluster
	cd $(CLUSTER_DIR) && ctest --output-on-failure -j 2 -L cluster

# The engine for 64-bit Windows, $(WINDOWS_DIR)/brenvik.exe (mingw-w64,
# statically linked), and for 64-bit ARM Linux, $(ARM64_DIR)/brenvik
# (ARMv8-A with NEON). The cross compilers are installed when missing.
windows:
	tools/cross/ensure_toolchain windows
	$(CMAKE) -S . -B $(WINDOWS_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-windows.cmake
	$(CMAKE) --build $(WINDOWS_DIR) -j $(JOBS) --target brenvik

arm64:
	tools/cross/ensure_toolchain arm64
	$(CMAKE) -S . -B $(ARM64_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_CONFIG) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-arm64.cmake
	$(CMAKE) --build $(ARM64_DIR) -j $(JOBS) --target brenvik

# Their tests under the emulators (wine, qemu-aarch64 as a Cortex-A72): the
# in-process unit tests, the default bench and a UCI dialogue over pipes.
test-windows: windows
	$(CMAKE) --build $(WINDOWS_DIR) -j $(JOBS)
	cd $(WINDOWS_DIR) && ctest --output-on-failure -j $(JOBS)

test-arm64: arm64
	$(CMAKE) --build $(ARM64_DIR) -j $(JOBS)
	cd $(ARM64_DIR) && ctest --output-on-failure -j $(JOBS)

test-cross: test-windows test-arm64

# Release archives in $(DIST_DIR): one per platform, each with the engine,
# its manual, the README and the licence, and SHA256SUMS over them.
dist: release windows arm64
	tools/cross/ensure_toolchain dist
	tools/dist/make_archives $(DIST_DIR) $(BUILD_DIR)/brenvik $(WINDOWS_DIR)/brenvik.exe $(ARM64_DIR)/brenvik

run: release
	@./$(BUILD_DIR)/brenvik

bench: release
	./$(BUILD_DIR)/brenvik bench

install: release
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(BUILD_DIR) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(NATIVE_DIR) $(LTO_DIR) $(PGO_DIR) $(FUZZ_DIR) $(CLUSTER_DIR) $(TUNE_DIR) \
		$(WINDOWS_DIR) $(ARM64_DIR) $(DIST_DIR)
