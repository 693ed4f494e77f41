# Top-level commands. `make test` is what CI runs (through .ci/run).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# How long `make test` lets the workbook reader's fuzz target run.
FUZZ_SECONDS ?= 25
PREFIX ?= /usr/local
# The unit-test programs built with AddressSanitizer+UBSan: the platform
# layers and the study logic that parse outside input (workbooks, JSON,
# configuration). The service, collection and export modules run in the
# Release build and their end-to-end tests.
ASAN_TARGETS := ov_platform_test ov_json_test ov_text_test ov_log_test ov_concurrency_test ov_console_test ov_constants_test \
	ov_xlsx_test ov_formula_test ov_engine_test ov_report_test ov_mapping_test ov_quality_checks_test
# The test programs whose suites run threads (named *Concurrency*, *Parallel*
# or *Threads*) and are built with ThreadSanitizer: the pool, the log, the
# per-thread clients and bar slots, and the field mapping shared by 40 workers.
TSAN_TARGETS := ov_concurrency_test ov_log_test ov_report_test ov_service_test ov_mapping_test

DEB_PACKAGES := build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
	libcurl4-openssl-dev nlohmann-json3-dev libzip-dev zlib1g-dev libpugixml-dev \
	libpcre2-dev libicu-dev libhowardhinnant-date-dev libfmt-dev libspdlog-dev \
	libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl \
	libxlsxwriter-dev libreoffice-calc-nogui python3 python3-openpyxl hyperfine \
	ca-certificates tzdata

# New build trees use Ninja: it starts compiling a target's sources as soon as
# their own inputs are there, where CMake's Makefiles wait for every library
# the target links. With one unity file per target the Makefiles built the
# sanitizer trees nearly one file at a time: on 2 cores the ASan build took
# 273 s with them and 168 s with Ninja, for the same CPU time. Trees already
# configured keep their generator.
export CMAKE_GENERATOR ?= Ninja

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# CMake's build runs make inside make; without this every step of it would
# print "make[3]: Entering directory ...".
MAKEFLAGS += --no-print-directory

.PHONY: all deps build test test-asan test-tsan test-fuzz demo config install bench clean

all: build

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	else echo "All build and test packages are installed."; fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps build test-asan test-tsan test-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Address and undefined-behaviour sanitizers over the unit tests of the
# platform layers and the study logic (the slow end-to-end tests stay in the
# Release run above).
test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(ASAN_TARGETS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -E '^E2e|_NOT_BUILT$$' --timeout 600

# ThreadSanitizer over the tests that exercise threads (labelled "concurrency").
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_TSAN=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R 'Concurrency|Parallel|Threads' --timeout 600

# The workbook reader's libFuzzer target (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for FUZZ_SECONDS, from the test workbooks; new
# inputs it finds stay in $(FUZZ_BUILD)/corpus for the next run, and a crash
# leaves its input in $(FUZZ_BUILD) and fails the target.
FUZZ_SOURCES := $(filter-out %_test.cc %_fuzz.cc,$(wildcard src/platform/xlsx/*.cc)) src/platform/error.cc src/platform/text/visible_text.cc \
	src/platform/xlsx/reader_fuzz.cc
FUZZ_OBJECTS := $(patsubst src/%.cc,$(FUZZ_BUILD)/obj/%.o,$(FUZZ_SOURCES))
FUZZ_SANITIZERS := address,undefined
FUZZ_CXXFLAGS = -std=c++20 -g -O1 -fsanitize=fuzzer-no-link,$(FUZZ_SANITIZERS) -fno-sanitize-recover=undefined \
	-I src $$(pkg-config --cflags libzip pugixml fmt) -MMD -MP
test-fuzz:
	@$(MAKE) -j $(JOBS) $(FUZZ_BUILD)/reader_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/reader_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=200000 -timeout=10 -rss_limit_mb=2048 \
	  -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus src/platform/xlsx/testdata

# One object per source, so the fuzz target builds on every core.
$(FUZZ_BUILD)/obj/%.o: src/%.cc
	@mkdir -p $(dir $@)
	clang++ $(FUZZ_CXXFLAGS) -c $< -o $@

$(FUZZ_BUILD)/reader_fuzz: $(FUZZ_OBJECTS)
	clang++ -fsanitize=fuzzer,$(FUZZ_SANITIZERS) $^ $$(pkg-config --libs libzip pugixml fmt) -o $@

-include $(FUZZ_OBJECTS:.o=.d)

# Regenerates the delivered configuration workbooks and templates (config/)
# and the demo centre mapping (tools/demo/); commit the result.
config: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target ov_make_config -j $(JOBS)
	$(BUILD)/bin/ov_make_config config tools/demo

# The whole collection run against the stand-in study services, in demo/.
# It is the README's first command, so it installs the packages first; the
# build starts only once they are there (a parallel make would otherwise
# configure before CURL and the rest exist).
demo: deps
	@$(MAKE) build
	@BUILD=$(BUILD) tools/demo/run_demo.sh

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOV_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) build-bench
