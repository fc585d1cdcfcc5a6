# make run: set up the machine, build, start the launcher.   make test: set up, build, run every test.
BUILD ?= build/release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build run test bench asan tsan crash fuzz fuzz-build clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DURVO_WERROR=ON $(CMAKE_FLAGS)

# Everything: the launcher, the tests and the programs the tests start.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the launcher needs; the tests are built by `make test`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target urvo_launcher
	$(BUILD)/urvo_launcher $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: setup
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Asan -DURVO_SANITIZE=ON -DURVO_WERROR=ON
	cmake --build build/asan -j $(JOBS) --target urvo_tests
	cd build/asan && ctest --output-on-failure -j $(JOBS) -L unit

# Unit tests once more under ThreadSanitizer: a data race fails the run. TSAN_TESTS picks suites
# (a gtest filter); all of them by default.
TSAN_TESTS ?= *
tsan: setup
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DURVO_TSAN=ON
	cmake --build build/tsan -j $(JOBS) --target urvo_tests
	cd build/tsan && GTEST_FILTER='$(TSAN_TESTS)' TSAN_OPTIONS='second_deadlock_stack=1 $(TSAN_OPTIONS)' \
	  ctest --output-on-failure -j $(JOBS) -L unit

# SIGKILL at random moments while config.json and profiles.db are saved, CRASH_KILLS times each.
CRASH_KILLS ?= 1000
crash: build
	$(BUILD)/crash_saves config $(CRASH_KILLS)
	$(BUILD)/crash_saves profiles $(CRASH_KILLS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target urvo_bench
	$(BUILD)/urvo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The libFuzzer targets in fuzz/, built with clang 19; `make fuzz` runs each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz-build:
	bash scripts/setup --fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DURVO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
	cmake --build build/fuzz -j $(JOBS)

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/run-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build/release build/asan build/tsan build/fuzz
