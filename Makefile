# veltrane: two commands on a fresh machine.
#   make demo   install what is missing, build, run the tour
#   make test   install what is missing, build, run every test
#
# make test runs the engine tests three times: in the normal build (CTest,
# with pytest for the Python module), under AddressSanitizer with
# UndefinedBehaviorSanitizer (the engine tests, the binding tests and pytest
# against the instrumented module), and the concurrency tests under
# ThreadSanitizer; then it runs the pool-file fuzzer (libFuzzer, built with
# clang) for FUZZ_TIME seconds of fuzzing in all, FUZZ_WORKERS processes at
# once, from a seed corpus written by the saver.
# The builds make test uses treat every warning as an error.
#
# A clean build is kept short on a small machine by unity builds (see
# CMakeLists.txt; the engine batched by folder, the tests in fixed-size
# batches), a ThreadSanitizer tree that compiles only the modules the
# concurrency tests reach, test code left unoptimised in the sanitizer trees
# and linked after the engine (core/tests/CMakeLists.txt), precompiled headers
# (core/CMakeLists.txt), Clang and lld in the sanitizer trees, test binaries
# and pytest run in pieces from one queue, one process per core at a time
# (scripts/run-shards), and ccache: paths are hashed relative to the checkout
# (CCACHE_BASEDIR) and debug info records them relative too, so a fresh clone
# in another directory reuses an earlier build's cache.
#
#   make format        reformat the C++ sources with .clang-format
#   make format-check  fail if a C++ source differs from its formatted form
#                      (part of make test; FORMAT_CHECK=0 skips it)
#   make random-tests  the random differential families with SEED, COUNT or
#                      SCALE of your choice (make test runs the fixed seed)
#   make stop-sweep    every callable on three hard inputs, stopped by a
#                      budget, SIGINT and request_cancel (make test runs a slice)

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 60
FUZZ_WORKERS ?= 2
JOBS       ?= $(shell nproc)
PYTHON     ?= /usr/bin/python3
CMAKE_ARGS ?=
# -Werror for the builds of make test; make build alone keeps warnings as
# warnings (a newer compiler may warn about things this one does not).
WERROR       ?= OFF
FORMAT_CHECK ?= 1
CLANG_FORMAT ?= clang-format-14

export CCACHE_BASEDIR   ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
# The batches start from precompiled headers; ccache serves such compiles
# only with these two relaxations.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros

CONFIGURE = cmake -G Ninja -DPython_EXECUTABLE=$(PYTHON) -DVELTRANE_WERROR=$(WERROR) $(CMAKE_ARGS)
# The sanitizer trees are compiled without debug information: a report still
# names the function of each frame (from the symbol table, which is also what
# the leak suppressions match), but not its file and line, and a call the
# compiler inlined shows as its caller. Line tables (-g1) cost these trees an
# eighth more compile time; SANITIZER_DEBUG=-g1 puts them back for a report
# that needs them.
SANITIZER_DEBUG ?= -g0
SANITIZER_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 $(SANITIZER_DEBUG)"
# The sanitizer trees are compiled by Clang, from precompiled headers
# (VELTRANE_PCH, as every tree; see core/CMakeLists.txt): its sanitizers are the ones GCC's
# are taken from and check the same things, it compiles the unoptimised,
# instrumented test code (GoogleTest's expansions) in two thirds of GCC's
# time, and a precompiled header halves what is left; the ThreadSanitizer
# tree builds in half GCC's time and its tests run a quarter faster. A second
# compiler also catches code whose meaning depends on an unspecified order of
# evaluation. The normal build, the product's, stays with GCC. lld links the
# instrumented binaries (the engine tests' some 250 MB) several times faster
# than the default linker.
SANITIZER_CXX ?= clang++-16
SANITIZER_CC  ?= clang-16
SANITIZER_COMPILER = -DCMAKE_CXX_COMPILER=$(SANITIZER_CXX) -DCMAKE_C_COMPILER=$(SANITIZER_CC) -DVELTRANE_PCH=ON \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld

# The C++ sources the format check covers: every tracked one.
FORMAT_SOURCES = git ls-files -z -- '*.cpp' '*.hpp' '*.h'

.PHONY: all deps build demo test checks test-unit test-asan test-tsan test-fuzz stop-sweep bench clean format format-check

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

test: WERROR = ON
test: checks build test-unit test-asan test-tsan test-fuzz

# Quick source checks that run before anything is built: the include graph
# always, the layout when FORMAT_CHECK=1.
checks: check-layers $(if $(filter 1,$(FORMAT_CHECK)),format-check)

# The engine tests, pytest and the binding tests run as pieces of their
# test binary or of pytest (scripts/run-shards), JOBS processes at once from
# one queue, every test in exactly one piece: the ~2,000 engine tests do not
# each pay a process start (most of it relocating libLLVM), a piece that
# holds a few slow tests does not keep the other cores waiting, and the next
# command starts on a core the last pieces of the one before leave free.
# (ctest in a build tree runs the same tests: the engine tests, labelled
# "engine", and the binding tests one entry per test for ctest -R, and
# pytest.)
TEST_PIECES = $$(( 4 * $(JOBS) ))
PYTEST = -m pytest -q -p no:cacheprovider -p pytest_shards
test-unit:
	./scripts/run-shards --pieces $(TEST_PIECES) $(JOBS) ./$(BUILD)/core/tests/veltrane_tests --gtest_brief=1 \
	  ::: --pieces $(TEST_PIECES) env --chdir=py PYTHONPATH=$(CURDIR)/py:$(CURDIR)/scripts $(PYTHON) $(PYTEST) tests \
	  ::: ./$(BUILD)/py/veltrane_py_tests --gtest_brief=1

# The stop sweep: every function and method of the module on three hard
# inputs, each call in its own process under an address-space cap, stopped
# by a budget, by SIGINT and by request_cancel (scripts/stop_sweep.py; some
# twenty minutes on four cores). pytest runs a slice of it
# (py/tests/test_stop_sweep.py).
stop-sweep: build
	PYTHONPATH=$(CURDIR)/py $(PYTHON) scripts/stop_sweep.py --jobs $(JOBS)

# The ASan tree also builds the Python module (not copied into py/veltrane/)
# and runs pytest against a copy of the package and its tests that holds the
# instrumented module. The interpreter is not instrumented, so libasan has to
# be loaded first (LD_PRELOAD), and libstdc++ with it, so that the sanitizer
# finds the C++ runtime's throw when it starts; PYTHONMALLOC=malloc routes
# Python objects through the sanitizer's allocator, so that a reference-count
# error in the binding layer shows as a use after free. Leak detection is off
# in the interpreter processes: CPython deliberately leaves its interned
# strings, static types and module state allocated at exit, which
# LeakSanitizer would report by the thousand. The engine tests keep leak
# detection on. --capture=sys leaves a sanitizer report on the terminal.
# One test starts a Python with an emptied environment, which cannot carry
# the preload; it runs in the normal build's pytest. The engine tests,
# pytest and the binding tests run in pieces from one queue, JOBS at once, as
# in test-unit.
ASAN_PRELOAD = $$($(SANITIZER_CXX) -print-file-name=libclang_rt.asan-x86_64.so) $$($(CXX) -print-file-name=libstdc++.so)
# Clang 16's runtime does not find a symbolizer of another LLVM on PATH by
# itself: it is named, so that reports carry function names and the leak
# suppressions (core/tests/lsan.supp, matched on function names) apply.
ASAN_SYMBOLIZER ?= $(firstword $(wildcard /usr/lib/llvm-16/bin/llvm-symbolizer /usr/lib/llvm-14/bin/llvm-symbolizer))
ASAN_ENV = $(if $(ASAN_SYMBOLIZER),ASAN_SYMBOLIZER_PATH=$(ASAN_SYMBOLIZER)) LSAN_OPTIONS=suppressions=$(CURDIR)/core/tests/lsan.supp
# Clang's runtime, unlike GCC's, moves every instrumented frame to a heap
# "fake stack" by default, to catch a use of a local after its function has
# returned; that costs the engine tests under the sanitizer a quarter of
# their time and pytest a sixth. The trees run with it off, as under GCC
# (uses after the end of a scope are still caught, and the compiler warns of
# a returned address of a local); ASAN_UAR=1 turns it back on.
ASAN_UAR ?= 0
ASAN_COMMON = detect_stack_use_after_return=$(ASAN_UAR)
ASAN_PYTEST_SKIP = --deselect tests/test_scopes.py::test_package_names_are_lazy
ASAN_PYTREE = $(ASAN_BUILD)/pytree
# The random differential families run in full in test-unit; under the
# sanitizers, where each case costs some three times as much and what is
# sought is memory errors rather than wrong answers, every family runs a
# quarter of its cases.
ASAN_RANDOM_SCALE ?= 0.25
test-asan: deps
	$(CONFIGURE) -S . -B $(ASAN_BUILD) $(SANITIZER_FLAGS) $(SANITIZER_COMPILER) -DVELTRANE_SANITIZE=address,undefined \
	  -DVELTRANE_BUILD_PYTHON=ON -DVELTRANE_PY_COPY_TO_PACKAGE=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target veltrane_tests veltrane_py veltrane_py_tests
	rm -rf $(ASAN_PYTREE) && mkdir -p $(ASAN_PYTREE)
	cp -r py/veltrane py/tests $(ASAN_PYTREE)/
	rm -f $(ASAN_PYTREE)/veltrane/*.so && cp $(ASAN_BUILD)/py/module/veltrane.abi3.so $(ASAN_PYTREE)/veltrane/
	UBSAN_OPTIONS=print_stacktrace=1 $(ASAN_ENV) ./scripts/run-shards --pieces $(TEST_PIECES) $(JOBS) \
	  env ASAN_OPTIONS=detect_leaks=1:$(ASAN_COMMON) ./$(ASAN_BUILD)/core/tests/veltrane_tests --gtest_brief=1 \
	  ::: --pieces $(TEST_PIECES) env --chdir=$(ASAN_PYTREE) LD_PRELOAD="$(ASAN_PRELOAD)" \
	    ASAN_OPTIONS=detect_leaks=0:$(ASAN_COMMON) PYTHONMALLOC=malloc VELTRANE_RANDOM_SCALE=$(ASAN_RANDOM_SCALE) \
	    PYTHONPATH=$(CURDIR)/$(ASAN_PYTREE):$(CURDIR)/scripts \
	    $(PYTHON) $(PYTEST) --capture=sys $(ASAN_PYTEST_SKIP) tests \
	  ::: env ASAN_OPTIONS=detect_leaks=0:$(ASAN_COMMON) PYTHONMALLOC=malloc ./$(ASAN_BUILD)/py/veltrane_py_tests --gtest_brief=1

# The TSan tree compiles only the modules the concurrency tests include,
# directly or through other modules (see core/CMakeLists.txt).
test-tsan: deps
	$(CONFIGURE) -S . -B $(TSAN_BUILD) $(SANITIZER_FLAGS) $(SANITIZER_COMPILER) -DVELTRANE_SANITIZE=thread \
	  -DVELTRANE_BUILD_PYTHON=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target veltrane_tests
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/core/tests/tsan.supp" ./$(TSAN_BUILD)/core/tests/veltrane_tests --gtest_filter='Concurrency*' --gtest_brief=1

# New inputs the fuzzer finds go to $(FUZZ_BUILD)/corpus, a failing input to
# $(FUZZ_BUILD)/crash-* (keep it in core/fuzz/regressions and as a test).
# The fuzzer runs as FUZZ_WORKERS processes (libFuzzer's fork mode, which
# merges what each finds into the corpus and stops at the first failure),
# each for FUZZ_TIME / FUZZ_WORKERS seconds: the same fuzzing as one process
# for FUZZ_TIME seconds, without leaving the second core of a small machine
# idle.
test-fuzz: deps
	cmake -G Ninja -S core/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	rm -rf $(FUZZ_BUILD)/seeds && mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus
	./$(FUZZ_BUILD)/pool_file_seeds $(FUZZ_BUILD)/seeds
	./$(FUZZ_BUILD)/pool_file_fuzz -fork=$(FUZZ_WORKERS) -max_total_time=$$(( $(FUZZ_TIME) / $(FUZZ_WORKERS) )) -timeout=10 -rss_limit_mb=2048 \
	  -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	  $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/seeds core/fuzz/regressions

format:
	$(FORMAT_SOURCES) | xargs -0 $(CLANG_FORMAT) -i --style=file

format-check:
	$(FORMAT_SOURCES) | xargs -0 -P $(JOBS) -n 64 $(CLANG_FORMAT) --dry-run --Werror --style=file

bench:
	./scripts/install-deps.sh --bench
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVELTRANE_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done
	@echo "== bench/kernel_speed.py"; PYTHONPATH=py python3 bench/kernel_speed.py
	@echo "== bench/apart_speed.py"; PYTHONPATH=py python3 bench/apart_speed.py
	@echo "== bench/det_speed.py"; PYTHONPATH=py python3 bench/det_speed.py
	@echo "== bench/factor_z_speed.py"; PYTHONPATH=py python3 bench/factor_z_speed.py
	@echo "== bench/short_series_speed.py"; PYTHONPATH=py python3 bench/short_series_speed.py
	@echo "== bench/batch_numpy_speed.py"; PYTHONPATH=py /usr/bin/python3 bench/batch_numpy_speed.py
	@echo "== bench/number_theory_speed.py"; PYTHONPATH=py python3 bench/number_theory_speed.py
	@echo "== bench/multipoly_speed.py"; PYTHONPATH=py python3 bench/multipoly_speed.py
	@echo "== bench/call_overhead.py"; PYTHONPATH=py python3 bench/call_overhead.py
	@echo "== bench/groebner_speed.py"; python3 bench/groebner_speed.py $(BUILD)/bench/groebner_bench
	@echo "== bench/groebner_python_speed.py"; PYTHONPATH=py python3 bench/groebner_python_speed.py
	@echo "== bench/parametric_groebner_speed.py"; PYTHONPATH=py python3 bench/parametric_groebner_speed.py
	@echo "== bench/dsolve_speed.py"; PYTHONPATH=py python3 bench/dsolve_speed.py
	@echo "== bench/sums_speed.py"; PYTHONPATH=py python3 bench/sums_speed.py
	@echo "== bench/positivity_speed"; ./$(BUILD)/bench/positivity_speed
	@echo "== bench/zeilberger_speed.py"; python3 bench/zeilberger_speed.py $(BUILD)/bench/zeilberger_bench
	@echo "== bench/qzeil_speed.py"; PYTHONPATH=py python3 bench/qzeil_speed.py $(BUILD)/bench/qzeil_bench
	@echo "== bench/q_zeilberger_speed.py"; PYTHONPATH=py python3 bench/q_zeilberger_speed.py
	@echo "== bench/diophantine_speed.py"; python3 bench/diophantine_speed.py $(BUILD)/bench/diophantine_bench
	@echo "== bench/risch_rde_speed.py"; python3 bench/risch_rde_speed.py $(BUILD)/bench/risch_rde_bench
	@echo "== bench/triangularize_speed.py"; PYTHONPATH=py python3 bench/triangularize_speed.py
	@echo "== bench/ideal_speed.py"; PYTHONPATH=py python3 bench/ideal_speed.py
	@echo "== bench/algebraic_integrate_speed.py"; PYTHONPATH=py python3 bench/algebraic_integrate_speed.py
	@echo "== bench/genus0_integrate_speed.py"; PYTHONPATH=py python3 bench/genus0_integrate_speed.py
	@echo "== bench/quadratic_radicals_speed.py"; PYTHONPATH=py python3 bench/quadratic_radicals_speed.py
	@echo "== bench/risch_log_speed.py"; PYTHONPATH=py python3 bench/risch_log_speed.py
	@echo "== bench/algebraic_substitution_speed.py"; PYTHONPATH=py python3 bench/algebraic_substitution_speed.py $(BUILD)/bench/algebraic_substitution_bench
	@echo "== bench/elliptic_integrate_speed.py"; PYTHONPATH=py python3 bench/elliptic_integrate_speed.py
	@echo "== bench/genus1_log_speed.py"; PYTHONPATH=py python3 bench/genus1_log_speed.py
	@echo "== bench/sqrt_risch_speed.py"; PYTHONPATH=py python3 bench/sqrt_risch_speed.py
	@echo "== bench/risch_exp_speed.py"; PYTHONPATH=py python3 bench/risch_exp_speed.py
	@echo "== bench/risch_radical_tower_speed.py"; PYTHONPATH=py python3 bench/risch_radical_tower_speed.py $(BUILD)/bench/tower_rde_bench
	@echo "== bench/decide_speed.py"; PYTHONPATH=py python3 bench/decide_speed.py
	@echo "== bench/solve_speed.py"; PYTHONPATH=py python3 bench/solve_speed.py
	@echo "== bench/recurrences_speed.py"; PYTHONPATH=py python3 bench/recurrences_speed.py
	@echo "== bench/homotopy_speed.py"; PYTHONPATH=py python3 bench/homotopy_speed.py
	@echo "== bench/series_maxima_speed.py"; PYTHONPATH=py python3 bench/series_maxima_speed.py
	@echo "== bench/sos_speed.py"; PYTHONPATH=py python3 bench/sos_speed.py
	@echo "== bench/dae_speed.py"; PYTHONPATH=py python3 bench/dae_speed.py
	@echo "== bench/rational_integrate_speed.py"; PYTHONPATH=py python3 bench/rational_integrate_speed.py
	@echo "== bench/integrate_rules_speed.py"; PYTHONPATH=py python3 bench/integrate_rules_speed.py
	@echo "== bench/definite_speed.py"; PYTHONPATH=py python3 bench/definite_speed.py
	@echo "== bench/telescoping_speed.py"; PYTHONPATH=py python3 bench/telescoping_speed.py

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

# The random differential families with a seed and a count of your choice
# (not part of make test, which runs them with the fixed seed): every failure
# is printed as a standalone Python snippet that reproduces it, then a table
# of the outcomes per family. COUNT is the number of cases per family, SCALE
# a factor on the fixed-seed counts; FAMILIES limits the run to some.
#   make random-tests SEED=7 SCALE=10
SEED           ?=
COUNT          ?=
SCALE          ?=
FAMILIES       ?=
RANDOM_JOBS    ?= 2
.PHONY: random-tests
random-tests:
	env --chdir=py PYTHONPATH=$(CURDIR)/py:$(CURDIR)/py/tests $(PYTHON) tests/random_harness.py \
	  $(if $(SEED),--seed $(SEED)) $(if $(COUNT),--count $(COUNT)) $(if $(SCALE),--scale $(SCALE)) \
	  --jobs $(RANDOM_JOBS) $(FAMILIES)

# Every quoted include of an engine module names its own module or one listed
# before it in core/layers.txt, and docs/ARCHITECTURE.md follows that order.
.PHONY: check-layers
check-layers:
	$(PYTHON) scripts/check_layers.py
