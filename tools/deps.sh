# Installs the Debian packages given that are not installed yet. Sourced by
# the other scripts. A machine that already has everything needs no network.
install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg -s "$pkg" >/dev/null 2>&1; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The MinGW-w64 cross compilers and Wine for the Windows build and its tests.
# wine32 needs the i386 architecture; where that cannot be added, the 32-bit
# build is only compiled.
install_windows_tools() {
  install_missing g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libgtest-dev wine wine64
  if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
      sudo=(sudo)
    fi
    if "${sudo[@]}" dpkg --add-architecture i386 2>/dev/null; then
      "${sudo[@]}" apt-get update || true
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends wine32:i386 || true
    fi
  fi
}

# True when 32-bit Windows programs can run here.
wine32_available() { dpkg -s wine32:i386 >/dev/null 2>&1; }
