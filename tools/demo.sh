#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs them on a small
# example: a store and a central laid out under demo/run/ from sample tables.
#
#   demo/run/drive/        the drive root the programs see (DRIVE_ROOT)
#     vovozi/              the store's live data directory
#     vovozi/ftp/rec/      the central's purchase tables sent to the store
#     vadod_ared/          the store's SPED data directory
#     central/             the central's directory (stockroll)
#   demo/run/store/        itemfeed's working directory, with ftp/rec/
#   demo/run/central/      stockroll's working directory
#
# Sample tables come from $FIXTURES_DIR/system (default ../shared/fixtures
# beside the repository). Each run starts from a fresh copy.
#
#   tools/demo.sh             the Linux programs
#   tools/demo.sh --windows   the Windows programs (cross-built with MinGW-w64
#                             into build-demo-windows/) under Wine: 32-bit
#                             when Wine runs 32-bit programs here, else 64-bit
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

windows=
case "${1:-}" in
  "") ;;
  --windows) windows=1 ;;
  *) echo "usage: tools/demo.sh [--windows]" >&2; exit 2 ;;
esac

source tools/deps.sh
install_missing cmake g++ make

build_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF)
exe=
if [ -n "$windows" ]; then
  install_windows_tools
  arch=x86_64
  if wine32_available; then arch=i686; fi
  build_dir=build-demo-windows
  build_options+=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$arch.cmake)
  exe=.exe
  export WINEDEBUG=-all
else
  build_dir=build-demo
fi
cmake -S . -B "$build_dir" "${build_options[@]}"
for target in itemfeed stockroll; do
  if ! cmake --build "$build_dir" -j"$(nproc)" --target "$target"; then
    echo "warning: $target did not build; it is left out of the demo" >&2
    rm -f "$build_dir/$target/$target$exe"
  fi
done

samples=${FIXTURES_DIR:-$repo/../shared/fixtures}/system
if [ ! -d "$samples" ]; then
  echo "Sample tables not found in $samples (set FIXTURES_DIR)" >&2
  exit 1
fi

run=$repo/demo/run
drive=$run/drive
rm -rf "$run"
mkdir -p "$drive/vovozi/ftp/rec" "$drive/vadod_ared" "$drive/central" \
  "$run/store/ftp/rec" "$run/central/tmp"

# copy_table NAME DIR [NEW_NAME]: the table with its index and memo files.
copy_table() {
  local name=$1 dir=$2 new=${3:-$1} ext
  for ext in dbf cdx fpt; do
    if [ -f "$samples/$name.$ext" ]; then
      cp "$samples/$name.$ext" "$dir/$new.$ext"
      chmod u+w "$dir/$new.$ext"
    fi
  done
}

# The store: received tables, its two data directories, purchase sources.
received=(se_prod se_prdlj se_und se_undv se_r se_rm sccpfab sccpfor www_sessions sf_vend cadcdbar)
for t in "${received[@]}"; do
  copy_table "$t" "$run/store/ftp/rec"
done
for dir in "$drive/vovozi" "$drive/vadod_ared"; do
  for t in "${received[@]}"; do
    if [ "$t" = sccpfor ]; then copy_table sccpfor "$dir" dp_forn; else copy_table "$t" "$dir"; fi
  done
  for t in se_movnf sf_fatf sccpped sccpfor; do
    copy_table "$t" "$dir"
  done
done
for t in sf_fatf se_movnf se_prod sccpped sccpfor; do
  copy_table "$t" "$drive/vovozi/ftp/rec"
done
cp demo/store/vemo_getenv.ini "$run/store/"

# The central: its tables and the sample store registry ve_sync, which lists
# store 1 in c:\vovozi\ and store 2 in c:\vovozi\lojas\l02\ (its received
# se_prod and se_movnf), beside rows that are passed over.
for t in se_prod se_movnf se_prdlj sync_log ve_sync; do
  copy_table "$t" "$drive/central"
done
mkdir -p "$drive/vovozi/lojas/l02"
for t in se_prod se_movnf; do
  copy_table "$t" "$drive/vovozi/lojas/l02"
done
cp demo/central/vemo_getenv.ini "$run/central/"

# The drive root as the programs see it: under Wine the Linux root is drive Z:.
drive_root=$drive
if [ -n "$windows" ]; then drive_root="Z:${drive//\//\\}"; fi

# run_program NAME WORKDIR: runs a built program there, if it exists.
run_program() {
  local name=$1 workdir=$2 bin="$repo/$build_dir/$1/$1$exe" status=0
  local launch=("$bin")
  if [ -n "$windows" ]; then launch=(wine "$bin"); fi
  echo
  echo "=== $name$exe (in ${workdir#"$repo"/}, DRIVE_ROOT=${drive#"$repo"/})"
  if [ ! -f "$bin" ]; then
    echo "(not built)"
    return 0
  fi
  (cd "$workdir" && DRIVE_ROOT="$drive_root" "${launch[@]}") | tr -d '\r' || status=$?
  echo
  echo "=== $name$exe exit code: $status"
}

run_program itemfeed "$run/store"
# A second run finds the received tables unchanged and skips them.
run_program itemfeed "$run/store"
run_program stockroll "$run/central"
