# make            build build/zun
# make run        install missing packages, build the program alone (target zun), start the console
# make test       install missing packages, build, run every test; then the same
#                 under ASan+UBSan with the collector moving buffers (at every
#                 allocation in the collector's and the series machinery's unit
#                 suites and the tests labelled gc, at every ZUN_GC_STRESS_SPARSE-th
#                 elsewhere; tests labelled heavy left out),
#                 then a bounded run of every fuzz target
# make test-full  make test with the heavy tests under the sanitizers too
# make fuzz       the fuzz runs alone (FUZZ_SECONDS each, default 45, FUZZ_JOBS at once,
#                 default JOBS; FUZZ_TARGETS to pick; needs clang)
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 45
FUZZ_TARGETS ?=
JOBS       ?= $(shell nproc)
FUZZ_JOBS  ?= $(JOBS)
# Many tests wait on a child process, a server or Xvfb more than they compute:
# ctest runs twice as many at once as there are jobs, to keep the cores busy.
TEST_JOBS  ?= $(shell echo $$(( 2 * $(JOBS) )))
# Labels the sanitized run leaves out (make test-full runs them too).
ASAN_LEAVE_OUT ?= heavy

export FUZZ_JOBS

.PHONY: all build build-zun run test test-full test-release test-asan fuzz deps clean bench

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-zun: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zun

run: deps build-zun
	./$(BUILD)/zun

test: deps build
	$(MAKE) test-release
	$(MAKE) test-asan
	$(MAKE) fuzz

test-full:
	$(MAKE) test ASAN_LEAVE_OUT=

test-release:
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUN_SANITIZE=ON -DZUN_GC_STRESS=1

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(TEST_JOBS) $(if $(ASAN_LEAVE_OUT),-LE '$(ASAN_LEAVE_OUT)')

# Every fuzz target runs for FUZZ_SECONDS; tests/fuzz/<target>.seeds names its seeds.
$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUN_FUZZ=ON

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
