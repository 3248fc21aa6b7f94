#!/usr/bin/env bash
# Builds tev from nothing and runs every test: once in a normal build, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets
# briefly in a clang build.  Ends with one line counting what passed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
passed=0

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$dir/ctest.log"
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
  passed=$((passed + ${count:-0}))
}

build_and_test build -DCMAKE_BUILD_TYPE=Release
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DTEV_SANITIZE=ON -DTEV_BENCH=OFF

# The fuzz targets, built with clang, each run briefly from its seed corpus
# (fixed seed, bounded time and memory).  New inputs go to a scratch
# directory, so the corpora in the repository stay as they are.
fuzz_dir=build-fuzz
CXX=clang++ cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEV_FUZZ=ON -DTEV_TESTS=OFF -DTEV_BENCH=OFF >/dev/null
cmake --build "$fuzz_dir" -j "$jobs" --target list_parser_fuzz replacement_fuzz text_stream_fuzz
for target in list_parser replacement text_stream; do
  scratch=$(mktemp -d)
  max_len=4096
  [ "$target" = text_stream ] && max_len=512
  echo "fuzzing $target for 20 s"
  status=0
  "$fuzz_dir/tests/fuzz/${target}_fuzz" -seed=1 -max_total_time=20 -max_len=$max_len \
    -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$fuzz_dir/$target-" \
    "$scratch" "tests/fuzz/corpus/$target" >"$fuzz_dir/$target.log" 2>&1 || status=$?
  tail -n 3 "$fuzz_dir/$target.log"
  rm -rf "$scratch"
  [ "$status" -eq 0 ] || { echo "fuzz target $target failed: see $fuzz_dir/$target.log" >&2; exit 1; }
  passed=$((passed + 1))
done

echo "tests: $passed passed, 0 failed"

