# Front end to CMake.
#   make        release binaries build/tarq (64-bit) and build32/tarq (32-bit)
#   make EXE=PATH  only the 64-bit release engine, copied to PATH (its
#               folder made if needed), for distributed testing frameworks;
#               built in build/ with the default compiler, in EXE_DIR
#               (default build-exe/) with the compiler a CXX=... on the
#               command line or in the environment names
#   make run    build and start the 64-bit engine
#   make test   install missing packages, then for build/, build32/,
#               build-asan/, build-win64/ and build-win32/ in turn:
#               configure, build everything, run ctest (the Windows ones
#               under Wine); then the fuzz build (check-fuzz); fails when
#               the run leaves files in /tmp, /dev/shm or the tree
#   make windows  the Windows engines build-win64/tarq.exe and
#               build-win32/tarq.exe, cross-compiled with MinGW-w64
#   make fuzz   the libFuzzer targets in build-fuzz/ (clang), FUZZ_SECONDS
#               each (default 600), side by side; FUZZ_TARGETS (default
#               "position commands") chooses them, FUZZ_JOBS=N runs each
#               with N processes, FUZZ_OUTPUT=DIR keeps what they find
#   make valgrind  bench and a short session under valgrind's memcheck
#   make soak   SOAK_GAMES (default 1000) very fast games with faults injected,
#               tarq with three search processes
#   make match  build the 64-bit engine and play 200 games against stockfish
#   make match-threads  200 games, 4 search processes against 1 (about 25 minutes)
#   make levels  the playing levels against stockfish's and against each other
#               (LEVELS_GAMES games a pairing, default 100; a few hours)
#   make tb-games  the endgame tables in play: tarq with the tables converts
#               20 won 4-man positions against stockfish without them and
#               holds 10 drawn ones against stockfish with them and without
#               them, 5+0.05 (a few minutes)
#   make scaling  node rates, times to depth (long and short searches) and
#               games with 1 to 14 processes, then the targets met or not
#               (a few hours)
#   make stress  the pool's command stress test, long (a few minutes)
#   make perft-deep  perft against stockfish at full depth (several minutes)
#   make speed  tarq's speed beside stockfish and toga2, median of 3 runs
#   make clean  remove the build directories

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest

# The three configurations of the same source.
CONFIG_build      := -DCMAKE_BUILD_TYPE=Release
CONFIG_build32    := -DCMAKE_BUILD_TYPE=Release -DTARQ_M32=ON
CONFIG_build-asan := -DCMAKE_BUILD_TYPE=Debug -DTARQ_SANITIZE=ON
DIRS := build build32 build-asan
# The Windows engines, cross-compiled: the toolchain files name the compilers.
CONFIG_build-win64 := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake
CONFIG_build-win32 := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake
WIN_DIRS := build-win64 build-win32
MINGW := x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix

.PHONY: all run quick test deps format format-check windows check-windows match match-threads levels scaling stress perft-deep speed clean \
        check-fuzz fuzz valgrind soak tb-games \
        $(addprefix configure-,$(DIRS) $(WIN_DIRS)) $(addprefix check-,$(DIRS) $(WIN_DIRS))

ifeq ($(EXE),)
all: configure-build configure-build32
	$(CMAKE) --build build -j $(JOBS) --target tarq
	$(CMAKE) --build build32 -j $(JOBS) --target tarq
else
all: exe
endif

# The engine a distributed testing framework's worker builds: no package
# installs, nothing fetched. A compiler chosen with CXX gets a build
# directory of its own (configured again on every run, so a changed CXX
# takes effect); make's built-in default shares build/ with the tests.
ifeq ($(origin CXX),default)
EXE_DIR ?= build
else
EXE_DIR ?= build-exe
endif
.PHONY: exe
exe:
ifeq ($(EXE),)
	$(error make exe needs EXE=NAME, the file the engine is copied to)
endif
ifeq ($(origin CXX),default)
	@test -f $(EXE_DIR)/CMakeCache.txt || $(CMAKE) -S . -B $(EXE_DIR) $(CONFIG_build) >&2
else
	$(CMAKE) -S . -B $(EXE_DIR) $(CONFIG_build) -DTARQ_TESTS=OFF -DCMAKE_CXX_COMPILER=$(CXX) >&2
endif
	$(CMAKE) --build $(EXE_DIR) -j $(JOBS) --target tarq
	@mkdir -p "$(dir $(EXE))"
	cp $(EXE_DIR)/tarq $(EXE)

# The build's messages go to standard error, so that standard output carries
# nothing but the engine's own lines.
run: configure-build
	@$(CMAKE) --build build -j $(JOBS) --target tarq >&2
	@exec build/tarq

# The day-to-day loop: the 64-bit build, its unit tests and the bench count
# with both population counts.
quick: configure-build
	$(CMAKE) --build build -j $(JOBS)
	build/tests/tarq_tests --gtest_brief=1
	cd tests/integration && TARQ_BIN=$(CURDIR)/build/tarq python3 -B test_bench.py \
		BenchTest.test_default_bench_gives_the_recorded_count

# Configures a directory the first time; afterwards the build re-runs CMake
# by itself when a CMakeLists.txt or the set of sources changes.
$(addprefix configure-,$(DIRS) $(WIN_DIRS)): configure-%:
	@test -f $*/CMakeCache.txt || $(CMAKE) -S . -B $* $(CONFIG_$*) >&2

# Configure (unit tests required), build everything, run every test.
$(addprefix check-,$(DIRS) $(WIN_DIRS)): check-%:
	@echo "== $*: configure and build"
	$(CMAKE) -S . -B $* $(CONFIG_$*) -DTARQ_REQUIRE_GTEST=ON >/dev/null
	$(CMAKE) --build $* -j $(JOBS)
	@echo "== $*: tests"
	$(CTEST) --test-dir $* --output-on-failure -j $(JOBS)

deps:
	bash tools/install-deps.sh

# One style for every C++ file (.clang-format): format-check lists the files
# that differ from it and fails, format rewrites them.
CLANG_FORMAT ?= clang-format
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests tools -name '*.cpp' -o -name '*.h')
format-check:
	@echo "== format-check: $(words $(FORMAT_FILES)) files"
	@$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES)
format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

windows: configure-build-win64 configure-build-win32
	$(CMAKE) --build build-win64 -j $(JOBS) --target tarq
	$(CMAKE) --build build-win32 -j $(JOBS) --target tarq

# Both Windows engines with their unit tests and the integration test, all
# under Wine. Skipped, with a message, without the cross compilers; ctest
# reports the tests as skipped without Wine.
check-windows:
	@if command -v $(word 1,$(MINGW)) >/dev/null && command -v $(word 2,$(MINGW)) >/dev/null; then \
	    $(MAKE) --no-print-directory check-build-win64 && $(MAKE) --no-print-directory check-build-win32; \
	else \
	    echo "== windows: skipped: the MinGW-w64 cross compilers ($(MINGW)) are not installed"; \
	fi

# One configuration after the other, so a failure stops the run early and
# the outputs do not interleave. tools/leftovers.py runs them with a
# TMPDIR of their own and fails when they leave temporary files, named
# shared memory or untracked files behind.
test: deps
	python3 tools/leftovers.py $(MAKE) --no-print-directory test-steps

.PHONY: test-steps
test-steps:
	$(MAKE) --no-print-directory format-check
	$(MAKE) --no-print-directory check-build
	$(MAKE) --no-print-directory check-build32
	$(MAKE) --no-print-directory check-build-asan
	$(MAKE) --no-print-directory check-windows
	$(MAKE) --no-print-directory check-fuzz

# The fuzz targets, built with clang (C++ and the C of the tablebase prober,
# which gets the same instrumentation): each replays its corpus (seeds and
# regression cases), then fuzzes for FUZZ_SECONDS.
CONFIG_build-fuzz := -DCMAKE_BUILD_TYPE=Debug -DTARQ_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
CHECK_FUZZ_SECONDS ?= 60
FUZZ_SECONDS ?= 600
define fuzz-build
	$(CMAKE) -S . -B build-fuzz $(CONFIG_build-fuzz) -DTARQ_FUZZ_SECONDS=$(1) >/dev/null
	$(CMAKE) --build build-fuzz -j $(JOBS)
endef
check-fuzz:
	@echo "== build-fuzz: configure and build"
	$(call fuzz-build,$(CHECK_FUZZ_SECONDS))
	@echo "== build-fuzz: corpus replay, then $(CHECK_FUZZ_SECONDS) s of fuzzing per target"
	$(CTEST) --test-dir build-fuzz --output-on-failure -j $(JOBS)

FUZZ_TARGETS ?= position commands
FUZZ_JOBS ?= 1
empty :=
space := $(empty) $(empty)
fuzz: deps
	$(call fuzz-build,$(FUZZ_SECONDS))
	FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_OUTPUT=$(FUZZ_OUTPUT) \
	  $(CTEST) --test-dir build-fuzz -V -j $(JOBS) -R 'fuzz\.($(subst $(space),|,$(strip $(FUZZ_TARGETS))))\.'

valgrind: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	cd tests/integration && TARQ_BIN=$(CURDIR)/build/tarq python3 -B test_valgrind.py -v

# Very fast games against a weakened stockfish with stop, isready,
# ucinewgame, option changes and pondering injected; see tools/soak.py.
# Three games at once, tarq searching with three processes.
SOAK_GAMES ?= 1000
SOAK_ARGS ?= --concurrency 3 --threads 3
soak: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	python3 tools/soak.py --tarq build/tarq --games $(SOAK_GAMES) $(SOAK_ARGS)

# Games against a weakened stockfish, every move checked by a referee; the
# options of tools/match.py can be added with MATCH_ARGS.
MATCH_GAMES ?= 200
match: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	python3 tools/match.py --tarq build/tarq --games $(MATCH_GAMES) --tc 2+0.1 --concurrency 2 $(MATCH_ARGS)

# The playing levels: tarq at UCI_Elo X against stockfish at UCI_Elo X, and
# tarq at X + 400 against X, LEVELS_GAMES games each at 10+0.1 (a few hours
# at 4 games at once); a table of scores, Elo and times per move.
LEVELS_GAMES ?= 100
levels: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	nice python3 tools/levels.py --tarq build/tarq --games $(LEVELS_GAMES) --concurrency 4 $(LEVELS_ARGS)

# Four search processes against one, tarq against tarq, 3 games at once.
match-threads: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	python3 tools/match.py --tarq build/tarq --games $(MATCH_GAMES) --tc 5+0.05 --concurrency 3 \
		--option Threads=4 --opponent-tarq --opponent-option Threads=1 $(MATCH_ARGS)

# Games from the positions of tests/data/tb-wins.epd and tb-draws.epd (first
# checked against the tables), tarq the side to move in each, once; stockfish
# at full strength. The draws are played twice: against stockfish with the
# tables (which finds every mistake, but, seeing only draws, also gives its
# material away) and without them (which plays on for the win). Fails unless
# every win is won and every draw held.
TB_TABLES := $(CURDIR)/tests/data/syzygy
TB_GAMES_ARGS ?= --tc 5+0.05 --concurrency 3 --elo 0 --tarq-to-move
tb-games: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	cd tests/integration && python3 -B test_tablebases.py GamePositionsTest
	python3 tools/match.py --tarq build/tarq --book tests/data/tb-wins.epd --expect win $(TB_GAMES_ARGS) \
		--option SyzygyPath=$(TB_TABLES)
	python3 tools/match.py --tarq build/tarq --book tests/data/tb-draws.epd --expect draw $(TB_GAMES_ARGS) \
		--option SyzygyPath=$(TB_TABLES) --opponent-option SyzygyPath=$(TB_TABLES)
	python3 tools/match.py --tarq build/tarq --book tests/data/tb-draws.epd --expect draw $(TB_GAMES_ARGS) \
		--option SyzygyPath=$(TB_TABLES)

# A benchmark, not a test: it prints figures and fails on nothing.
scaling: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	python3 tools/scaling.py --tarq build/tarq $(SCALING_ARGS)

STRESS_CYCLES ?= 2000
stress: configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	cd tests/integration && TARQ_BIN=$(CURDIR)/build/tarq TARQ_STRESS_CYCLES=$(STRESS_CYCLES) \
		python3 -B test_parallel.py -v StressTest

# The perft comparison of make test, deeper: more leaves per position and
# more random-game positions.
perft-deep: deps configure-build
	$(CMAKE) --build build -j $(JOBS) --target tarq
	cd tests/integration && TARQ_BIN=$(CURDIR)/build/tarq TARQ_PERFT_DEEP=1 python3 -B test_perft.py -v

# bench, perft and fixed-time searches of tarq, Debian's stockfish and toga2
# in one run (toga2 is installed here if missing); the options of
# tools/speed.py can be added with SPEED_ARGS.
speed: configure-build
	bash tools/install-deps.sh toga2
	$(CMAKE) --build build -j $(JOBS) --target tarq
	python3 tools/speed.py --tarq build/tarq $(SPEED_ARGS)

clean:
	rm -rf $(DIRS) $(WIN_DIRS) build-fuzz build-exe
