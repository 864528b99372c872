# Orvanel: the two commands that do all the set-up (see README.md).
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

export CCACHE_SLOPPINESS := time_macros
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build test run bench clean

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

clean:
	rm -rf $(BUILD_DIR)
