# Orvanel: the two commands that do all the set-up (see README.md).
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

export CCACHE_SLOPPINESS := time_macros
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build test run bench asan clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orv_bench
	$(BUILD_DIR)/bench/orv_bench $(BENCH_ARGS)

run: build
	@if [ -x $(BUILD_DIR)/orvanel ]; then $(BUILD_DIR)/orvanel; \
	else echo "make run: the standalone application is not built yet (it arrives with the audio processor); only the engine library, tests and benchmarks exist so far." >&2; exit 1; fi

# The effects suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own build
# directory (JUCE is compiled once more there, with the sanitizers).
ASAN_BUILD_DIR ?= build-asan

asan: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DORV_SANITIZE="address;undefined" -DORV_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target orv_effects_tests
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$(ASAN_BUILD_DIR)/tests/orv_effects_tests

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)
