# Front door. `make run` starts the app, `make test` runs every test suite.
SHELL := /bin/bash
BUILD_DIR ?= build/cmake
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_HOST=ON

.PHONY: all deps build ui cpp run test test-sanitize fuzz bench package format clean

all: build

deps:
	@scripts/install-deps.sh

ui: deps
	npm run --silent build:ui

cpp: deps ui
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD_DIR) -j2

build: cpp

run: build
	@scripts/run.sh $(BUILD_DIR)

test: build
	node scripts/run-tests.mjs $(BUILD_DIR)

# AddressSanitizer + UndefinedBehaviorSanitizer build of the C++ tests (build/sanitize).
test-sanitize: deps ui
	@scripts/test-sanitize.sh

# Coverage-guided fuzzing with libFuzzer (build/fuzz); FUZZ_SECONDS per target, default 60.
fuzz: deps
	@scripts/fuzz.sh

bench: build
	node bench/run.mjs $(BUILD_DIR)

# The Debian package in build/dist; with KESTROVA_UPDATE_SECRET_KEY (and
# KESTROVA_UPDATE_MANIFEST_URL) also the signed update archive and latest.json.
PACKAGE_BUILD_DIR ?= build/package
package: deps ui
	@scripts/package.sh $(PACKAGE_BUILD_DIR)

format:
	find host backend bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
