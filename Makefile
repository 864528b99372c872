# Orvanel: the two commands that do all the set-up (see README.md).
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
TSAN_BUILD_DIR ?= build-tsan
TSAN ?= 1
ASAN_BUILD_DIR ?= build-asan
ASAN ?= 1
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?= audio_file processor_state settings_file

export CCACHE_SLOPPINESS := time_macros
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps display configure build test tsan asan fuzz run bench clean

all: build

# The processor check first: an unsupported one is told so before anything is installed.
# Once per make: the recursive makes below are told it is done (ORV_DEPS_CHECKED=1).
deps:
ifeq ($(ORV_DEPS_CHECKED),)
	@./scripts/check-cpu.sh
	@./scripts/install-deps.sh
endif

# `make run` first makes sure that the window will have a display: without one the program could
# only say so after the whole build. The check comes before the install step, too.
display:
	@./scripts/check-display.sh
ifneq ($(filter run,$(MAKECMDGOALS)),)
deps: display
endif

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900
ifneq ($(TSAN),0)
	$(MAKE) --no-print-directory tsan ORV_DEPS_CHECKED=1
endif
ifneq ($(ASAN),0)
	$(MAKE) --no-print-directory asan ORV_DEPS_CHECKED=1
endif

# The engine's threaded code (worker pool, graph hand-over) and the processor's audio thread
# against its message thread (rebuilds, parameter, manifold and file hand-overs, layout changes
# from a third thread) under ThreadSanitizer, in a build directory of its own with the same
# compiler.
TSAN_PLUGIN_TESTS ?= ^ProcessorConcurrency\.
$(TSAN_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DORV_SANITIZE=thread -DORV_BUILD_BENCH=OFF $(CMAKE_FLAGS)

tsan: deps $(TSAN_BUILD_DIR)/build.ninja
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target orv_engine_tests orv_plugin_tests
	cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -L engine
	cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -L plugin -R '$(TSAN_PLUGIN_TESTS)'

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orv_bench
	$(BUILD_DIR)/bench/orv_bench $(BENCH_ARGS)

# Builds the application alone (and the libraries it links, not the tests or the benchmark) and
# starts it on the user's display and audio device. Ctrl+C quits it the way its window's close
# button does, keeping the state for the next start.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvanel
	$(BUILD_DIR)/orvanel

# Every engine and processor suite (manifold, engine, effects, dsp, plugin, the last with the
# damaged-state fuzz test), the fuzz targets' regression corpora (fuzz) and the editor's (ui,
# whose views write pixels of their own) under
# AddressSanitizer and UndefinedBehaviorSanitizer, in their own
# build directory (JUCE's audio and processor modules are compiled once more there, with the
# sanitizers; see cmake/OrvCompileOptions.cmake).
$(ASAN_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DORV_SANITIZE="address;undefined" -DORV_BUILD_BENCH=OFF $(CMAKE_FLAGS)

asan: deps $(ASAN_BUILD_DIR)/build.ninja
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target orv_manifold_tests orv_engine_tests orv_effects_tests orv_dsp_tests orv_plugin_tests orv_ui_tests \
		$(addprefix orv_fuzz_replay_,$(FUZZ_TARGETS))
	cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 $(ASAN_OPTIONS)" \
		UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 $(UBSAN_OPTIONS)" \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -L "manifold|engine|effects|dsp|plugin|ui|fuzz"

# A fuzzing campaign: each target under libFuzzer for FUZZ_SECONDS (all at once, one core each),
# in a tree of its own built with clang, AddressSanitizer, UndefinedBehaviorSanitizer and
# coverage instrumentation on our code and JUCE's modules alike (see scripts/fuzz-campaign.sh).
$(FUZZ_BUILD_DIR)/build.ninja: | deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DORV_SANITIZE="address;undefined;fuzzer-no-link" -DORV_BUILD_BENCH=OFF $(CMAKE_FLAGS)

fuzz: deps $(FUZZ_BUILD_DIR)/build.ninja
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target orv_fuzz_seeds $(addprefix orv_fuzz_,$(FUZZ_TARGETS))
	./scripts/fuzz-campaign.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(TSAN_BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR)
