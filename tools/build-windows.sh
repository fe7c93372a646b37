#!/usr/bin/env bash
# Cross-builds the Windows programs, 32-bit (i686) and 64-bit (x86_64), with
# MinGW-w64 and gathers them in dist/windows/win32 and dist/windows/win64:
# itemfeed.exe, stockroll.exe and idlesweep.exe, each linked statically, so
# nothing else needs to be installed on the Windows machine.
#   tools/build-windows.sh            programs only
#   tools/build-windows.sh --tests    also the tests and benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/deps.sh
install_windows_tools

tests=OFF
if [ "${1:-}" = "--tests" ]; then
  tests=ON
fi

for arch in i686:win32 x86_64:win64; do
  toolchain=${arch%%:*}
  name=${arch##*:}
  build_dir=build-$name
  cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTS=$tests -DBUILD_BENCH=$tests
  cmake --build "$build_dir" -j8
  mkdir -p "dist/windows/$name"
  for program in itemfeed stockroll idlesweep; do
    cp "$build_dir/$program/$program.exe" "dist/windows/$name/"
  done
done
echo "Windows programs in dist/windows/win32 and dist/windows/win64"
