#!/usr/bin/env bash
# Tallo: set-up, build and the two everyday commands.
#   ./run.sh demo   build, then run the program against the bundled game world
#   ./run.sh test   build, then run the whole test suite (exits non-zero on any failure)
#   ./run.sh bench  build, then run every benchmark and print its figures
#   ./run.sh soak [CALLS]  build, then play CALLS game calls (10000) under injected faults
#   ./run.sh build  only install what is missing and build
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev
  libcurl4-openssl-dev zlib1g-dev libpcre2-dev libsimdjson-dev libpugixml-dev libsodium-dev libcpp-httplib-dev
  libxcb1-dev
  libgtest-dev libgmock-dev
  fonts-noto-cjk
  xvfb xauth imagemagick
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

build() {
  install_missing
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2
}

# The browser panes run Chromium inside; as root or in a container its sandbox cannot start.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}"
export QTWEBENGINE_DISABLE_SANDBOX=1

case "${1:-}" in
  demo)
    build
    shift
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      echo "No display: running the demo without a window (Ctrl-C stops it)."
      exec build/tallo --demo --headless "$@"
    fi
    exec build/tallo --demo "$@"
    ;;
  test)
    build
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir build --output-on-failure -j2 --timeout 300
    # The engine must build without the window layer: a widget include there breaks this build.
    cmake -S . -B build-headless -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLO_GUI=OFF -DTALLO_TESTS=OFF >/dev/null
    cmake --build build-headless -j2 --target tallo
    echo "All tests passed; the engine builds without the window layer."
    ;;
  bench)
    build
    for b in build/bench/*_bench; do
      "$b"
    done
    ;;
  soak)
    build
    build/tests/soak/tallo_soak --calls "${2:-10000}"
    ;;
  build)
    build
    ;;
  *)
    echo "usage: ./run.sh demo|test|bench|soak [CALLS]|build" >&2
    exit 2
    ;;
esac
