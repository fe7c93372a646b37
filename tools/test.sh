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

# The Windows programs, cross-built, and every test under Wine (64-bit; the
# 32-bit build too where wine32 is installed). Wine makes its prefix on first
# use, here inside the build folder; it needs no display for console programs.
export WINEDEBUG=-all WINEPREFIX="$PWD/build-win64/wineprefix"
unset DISPLAY
tools/build-windows.sh --tests
(cd build-win64 && ctest --output-on-failure -j8 --timeout 300)
if wine32_available; then
  (cd build-win32 && ctest --output-on-failure -j8 --timeout 300)
fi

# Lock interplay: the Linux build against the Windows build's lock_holder
# under Wine, on the same tables (the Linux-to-Linux cases ran with the suite).
WINDOWS_LOCK_HOLDER="$PWD/build-win64/tests/lock_holder.exe" \
  ctest --test-dir "$build_dir" -L interplay --output-on-failure -j8

tools/sanitize.sh
tools/fuzz.sh
