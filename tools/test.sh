#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test; then again under the address and undefined-behaviour
# sanitizers, then each fuzz target for a fixed number of inputs. Exits
# non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/deps.sh
install_missing cmake g++ make libgtest-dev libssl-dev clang libclang-rt-dev

build_dir=build-ci
cmake -S . -B "$build_dir" -DWARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j"$(nproc)"
(cd "$build_dir" && ctest --output-on-failure -j8)

# Lock interplay: the Linux build against the Windows build's lock_holder
# under Wine, on the same tables (the Linux-to-Linux cases ran above). The
# Windows build is configured here when no step before made it.
install_missing g++-mingw-w64-x86-64-posix wine wine64
windows_build_dir=${windows_build_dir:-build-ci-win64}
if [ ! -f "$windows_build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$windows_build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
    -DWARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$windows_build_dir" -j"$(nproc)" --target lock_holder
WINDOWS_LOCK_HOLDER="$PWD/$windows_build_dir/tests/lock_holder.exe" WINEDEBUG=-all \
  ctest --test-dir "$build_dir" -L interplay --output-on-failure -j8

tools/sanitize.sh
tools/fuzz.sh
