#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a fixed number of inputs,
# starting from the fixture tables and indexes. A crash, hang or sanitizer
# report fails the script.
#
#   FUZZ_RUNS   inputs per target (default 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
fixtures=${FIXTURES_DIR:-$repo/../shared/fixtures}
runs=${FUZZ_RUNS:-10000}

source tools/deps.sh
install_missing clang libclang-rt-dev

build_dir=build-fuzz
CC=clang CXX=clang++ cmake -S fuzz -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j"$(nproc)"

# Seeds: the small fixture indexes as they are (linked, not copied); the
# small fixture tables in the DBF target's input layout (two bytes of table
# length, the table, its memo file).
seeds=$build_dir/seeds
rm -rf "$seeds" "$build_dir/corpus"
mkdir -p "$seeds/cdx" "$seeds/dbf" "$build_dir/corpus/cdx" "$build_dir/corpus/dbf"
for f in "$fixtures"/engine/*.cdx; do
  [ "$(stat -c %s "$f")" -lt 65536 ] || continue
  ln -s "$f" "$seeds/cdx/$(basename "$f")"
done
for f in "$fixtures"/engine/*.dbf; do
  size=$(stat -c %s "$f")
  [ "$size" -lt 65536 ] || continue
  memo=${f%.dbf}.fpt
  {
    printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size >> 8)))"
    cat "$f"
    if [ -f "$memo" ]; then cat "$memo"; fi
  } >"$seeds/dbf/$(basename "$f" .dbf)"
done

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fuzz_opts=(-runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
"$build_dir/cdx_fuzz" "${fuzz_opts[@]}" "$build_dir/corpus/cdx" "$seeds/cdx"
"$build_dir/dbf_reader_fuzz" "${fuzz_opts[@]}" -max_len=70000 "$build_dir/corpus/dbf" "$seeds/dbf"
