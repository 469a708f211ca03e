#!/usr/bin/env bash
# make test-sanitize: the C++ unit tests and the fuzz replays built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) in build/sanitize, then CTest there. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/sanitize
export CC=clang CXX=clang++
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_SANITIZE=ON \
  -DKESTROVA_FUZZ=ON -DKESTROVA_BUILD_HOST=ON > /dev/null
nice cmake --build "$BUILD" -j2 --target kestrova-backend backend_tests host_tests fuzz_programs

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SHELL=/bin/sh
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@"
