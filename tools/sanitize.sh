#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test (the programs the end-to-end tests start included). The
# first report stops the process with a failure, so any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Warnings are enforced by the plain build; GCC's flow warnings are not
# reliable under the sanitizers' instrumentation (false "may be used
# uninitialized" inside the standard library), so they are not errors here.
build_dir=build-asan
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -Wno-maybe-uninitialized"
cmake -S . -B "$build_dir" -DWARNINGS_AS_ERRORS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build_dir" -j"$(nproc)"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$build_dir"
ctest --output-on-failure -j8
