#!/usr/bin/env bash
# make fuzz: builds the libFuzzer programs with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# in build/sanitize (the build `make test-sanitize` uses too, so the code compiles once for both)
# and runs each for FUZZ_SECONDS (default 60) over its seed corpus and crash
# regressions. FUZZ_TARGETS="http_request bridge" picks some. New interesting inputs collect in
# build/fuzz/corpus/<target>/; a crash lands in build/fuzz/crashes/<target>/ and fails the run:
# fix it, then copy the input into fuzz/regressions/<target>/ so every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/sanitize
WORK=build/fuzz
SECONDS_EACH=${FUZZ_SECONDS:-60}
export CC=clang CXX=clang++
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_SANITIZE=ON \
  -DKESTROVA_FUZZ=ON -DKESTROVA_BUILD_HOST=ON > /dev/null
targets=${FUZZ_TARGETS:-$(cat "$BUILD/fuzz/targets.txt")}
programs=()
for target in $targets; do programs+=("${target}_fuzz"); done
nice cmake --build "$BUILD" --target "${programs[@]}" -j2

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Terminal sessions started by a target run cat, never a shell; this is only for anything else.
export SHELL=/bin/sh

failed=()
for target in $targets; do
  work="$WORK/corpus/$target"
  crashes="$WORK/crashes/$target"
  mkdir -p "$work" "$crashes"
  inputs=("fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  echo "=== fuzz $target (${SECONDS_EACH} s) ==="
  if ! "$BUILD/fuzz/${target}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$work" "${inputs[@]}" 2> "$WORK/$target.log"; then
    failed+=("$target")
    tail -n 40 "$WORK/$target.log"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$WORK/$target.log" || true
  echo "corpus: $(find "$work" -type f | wc -l) inputs"
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]} (inputs in $WORK/crashes/)"
  exit 1
fi
echo "fuzz: no crashes"
