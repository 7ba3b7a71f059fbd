# veltrane: two commands on a fresh machine.
#   make demo   install what is missing, build, run the tour
#   make test   install what is missing, build, run every test
#
# make test runs the engine tests three times: in the normal build (CTest,
# with pytest for the Python module), under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the concurrency tests under ThreadSanitizer;
# then it runs the pool-file fuzzer (libFuzzer, built with clang) for
# FUZZ_TIME seconds from a seed corpus written by the saver.

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 60
JOBS       ?= $(shell nproc)
PYTHON     ?= /usr/bin/python3
CMAKE_ARGS ?=

CONFIGURE = cmake -G Ninja -DPython_EXECUTABLE=$(PYTHON) $(CMAKE_ARGS)

.PHONY: all deps build demo test test-unit test-asan test-tsan test-fuzz bench clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVELTRANE_BUILD_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@if [ -f $(BUILD)/py/veltrane.abi3.so ] || ls py/veltrane/*.so >/dev/null 2>&1; then \
	  PYTHONPATH=$(CURDIR)/py $(PYTHON) examples/tour.py; \
	else \
	  ./$(BUILD)/examples/tour_cpp; \
	fi

test: check-layers build test-unit test-asan test-tsan test-fuzz

test-unit:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	$(CONFIGURE) -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_SANITIZE=address,undefined \
	  -DVELTRANE_BUILD_PYTHON=OFF -DVELTRANE_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target veltrane_tests
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ./$(ASAN_BUILD)/core/tests/veltrane_tests --gtest_brief=1

test-tsan: deps
	$(CONFIGURE) -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_SANITIZE=thread \
	  -DVELTRANE_BUILD_PYTHON=OFF -DVELTRANE_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target veltrane_tests
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/core/tests/tsan.supp" ./$(TSAN_BUILD)/core/tests/veltrane_tests --gtest_filter='Concurrency*' --gtest_brief=1

# New inputs the fuzzer finds go to $(FUZZ_BUILD)/corpus, a failing input to
# $(FUZZ_BUILD)/crash-* (keep it in core/fuzz/regressions and as a test).
test-fuzz: deps
	cmake -G Ninja -S core/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	rm -rf $(FUZZ_BUILD)/seeds && mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus
	./$(FUZZ_BUILD)/pool_file_seeds $(FUZZ_BUILD)/seeds
	./$(FUZZ_BUILD)/pool_file_fuzz -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 \
	  -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	  $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/seeds core/fuzz/regressions

bench: deps
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVELTRANE_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done
	@echo "== bench/kernel_speed.py"; PYTHONPATH=py python3 bench/kernel_speed.py

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

# Every quoted include of an engine module names its own module or one listed
# before it in core/layers.txt, and docs/ARCHITECTURE.md follows that order.
.PHONY: check-layers
check-layers:
	$(PYTHON) scripts/check_layers.py
