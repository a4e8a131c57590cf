#!/usr/bin/env bash
# Tallo: set-up, build and the two everyday commands.
#   ./run.sh demo   build, then run the program against the bundled game world
#   ./run.sh test   build, check the layout, run the whole test suite, then again under the sanitizers
#                   (exits non-zero on any failure)
#   ./run.sh asan   only the suite under AddressSanitizer + UBSan, without the window layer (build-asan/)
#   ./run.sh bench  build, then run every benchmark and print its figures (exits non-zero on a miss)
#   ./run.sh soak [CALLS]  build, then play CALLS game calls (10000) under injected faults
#   ./run.sh week   build, then play seven game days with an outage each day and ended sign-ins
#   ./run.sh build  only install what is missing and build
#   ./run.sh fuzz [SECONDS]  build the fuzz targets with clang and run each for SECONDS (default 60)
#   ./run.sh package  build, then the Debian package build/tallo_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev qt6-charts-dev libqt6sql6-sqlite
  qt6-tools-dev qt6-l10n-tools
  libcurl4-openssl-dev zlib1g-dev libpcre2-dev libsimdjson-dev libpugixml-dev libsodium-dev
  libxcb1-dev
  libmicrohttpd-dev nlohmann-json3-dev libturbojpeg0-dev
  qt6-httpserver-dev qt6-websockets-dev libjs-chart.js
  libgtest-dev libgmock-dev
  fonts-noto-cjk
  xvfb xauth imagemagick
  desktop-file-utils
  clang-format
  # The package and the install test, which builds it and reads its dependencies: dpkg-shlibdeps works
  # them out, and CPack finds the programs among the installed files with file(1).
  dpkg-dev file
  # The dashboard: its HTTPS test's certificate, the scrape of its metrics, the browser test (with Node.js,
  # below).
  openssl prometheus chromium
  # The notify tests' mail server on loopback (Debian's Python, /usr/bin/python3, runs it).
  python3-aiosmtpd
)

# Only ./run.sh fuzz needs these: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-dev)

# Only ./run.sh bench needs these: valgrind counts the program's instructions (instructions-per-call).
BENCH_PACKAGES=(valgrind)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# Node.js and npm for the browser test, from Debian unless the machine has them already: a Node.js of
# another source (NodeSource's) carries its own npm, and asking for Debian's npm beside it cannot be met.
install_node() {
  command -v node >/dev/null && command -v npm >/dev/null && return 0
  install_missing nodejs npm
}

build() {
  install_missing "${PACKAGES[@]}"
  install_node
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2
}

# The suite under AddressSanitizer and UBSan, in build-asan/ without the window layer (the engine, the
# program without a window and the world are what the sanitizers are for). Any report fails the test it
# comes from. Optimised a little and with line tables only: the build takes half the time of a
# RelWithDebInfo one and the reports still name file and line.
asan_suite() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" -DTALLO_SANITIZE=ON -DTALLO_GUI=OFF \
    -DTALLO_BENCH=OFF >/dev/null
  cmake --build build-asan -j2
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j2 --timeout 600
}

# Each target with the longest input worth mutating: a file the program keeps is short; what a server
# sends is long enough for the shapes a hostile one sends (30,000 nested arrays are 60 KB, a pattern
# that backtracks shows on a line of tens of kilobytes, a table of thousands of rows as well).
FUZZ_TARGETS=(
  answer:131072 decompressor:8192 host_settings:4096 settings_files:4096 remembered_users:4096 qq_login:131072
  update_descriptor:4096 game_tables:131072 start_page:131072 friend_cache:8192
)

# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs each for the given
# seconds on a copy of its corpus in fuzz/corpus/. One line per target; a crash, leak, time-out or
# running out of memory leaves its input in build-fuzz/run/TARGET/artifacts/ and makes the command fail.
fuzz() {
  local seconds="$1"
  case "$seconds" in '' | *[!0-9]*) echo "usage: ./run.sh fuzz [SECONDS]" >&2; exit 2 ;; esac
  install_missing "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLO_FUZZ=ON -DTALLO_GUI=OFF \
    -DTALLO_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j2 --target tallo_fuzz_targets
  # The targets that read files write every input to one first; the program saves through fsync,
  # which on a disk costs more than the parsing. Memory-backed when the machine has such a folder.
  local scratch="$PWD/build-fuzz/run"
  [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
  local failed=0 entry target maxlen work tmp runs findings
  for entry in "${FUZZ_TARGETS[@]}"; do
    target="${entry%%:*}"
    maxlen="${entry##*:}"
    work="build-fuzz/run/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp fuzz/corpus/"$target"/* "$work/corpus/"
    tmp="$(mktemp -d "$scratch/tallo-fuzz-$target.XXXXXX")"
    TMPDIR="$tmp" QT_QPA_PLATFORM=offscreen \
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
      LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "build-fuzz/fuzz/fuzz_$target" "$work/corpus" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1 || true
    rm -rf "$tmp" # what a finding needs is its input, kept in artifacts/
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)"
    # libFuzzer also notes a "slow unit" here: that is timing, not a finding (a unit that passes the
    # time-out is written as timeout-…).
    findings="$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' \) | wc -l)"
    echo "fuzz: $target runs ${runs:-0} findings $findings"
    if [ "$findings" -ne 0 ] || [ -z "$runs" ]; then
      failed=1
      [ -z "$runs" ] && echo "  $target did not run to its end: see $work/log" >&2
      [ "$findings" -ne 0 ] && echo "  inputs in $work/artifacts/, the report in $work/log" >&2
    fi
  done
  return "$failed"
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
      exec build/tallo-headless --demo "$@"
    fi
    exec build/tallo --demo "$@"
    ;;
  test)
    build
    export QT_QPA_PLATFORM=offscreen
    # The layout of every source first: a file clang-format would change fails at once.
    cmake --build build --target format-check
    ctest --test-dir build --output-on-failure -j2 --timeout 300
    # The engine must build without the window layer: a widget include there breaks this build.
    cmake -S . -B build-headless -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLO_GUI=OFF -DTALLO_TESTS=OFF \
      -DTALLO_BENCH=OFF >/dev/null
    cmake --build build-headless -j2 --target tallo-headless
    # The suite once more under AddressSanitizer and UBSan.
    asan_suite
    echo "All tests passed, also under the sanitizers; the layout is clean; the engine builds without the window layer."
    ;;
  asan)
    install_missing "${PACKAGES[@]}"
    export QT_QPA_PLATFORM=offscreen
    asan_suite
    ;;
  bench)
    # Measured on an optimised build of its own, never the one the tests run on.
    install_missing "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTALLO_TESTS=OFF >/dev/null
    cmake --build build-release -j2
    # Every benchmark runs; the command fails when one of them fails, prints no figure, or prints a
    # figure that misses its target ("bench: NAME VALUE UNIT target OP LIMIT miss").
    failed=0
    lines="$(mktemp)"
    trap 'rm -f "$lines"' EXIT
    for b in build-release/bench/*_bench; do
      "$b" | tee "$lines" || { echo "$b failed" >&2; failed=1; }
      if ! grep -q '^bench: ' "$lines"; then
        echo "$b printed no figure" >&2
        failed=1
      fi
      if grep -q '^bench: .* miss$' "$lines"; then
        failed=1
      fi
    done
    [ "$failed" -eq 0 ] || echo "A benchmark failed or a figure missed its target." >&2
    exit "$failed"
    ;;
  soak)
    build
    build/tests/soak/tallo_soak --calls "${2:-10000}"
    ;;
  week)
    build
    build/tests/soak/tallo_week --days 7
    ;;
  build)
    build
    ;;
  fuzz)
    fuzz "${2:-60}"
    ;;
  package)
    build
    (cd build && cpack -G DEB)
    ls build/tallo_*.deb
    ;;
  *)
    echo "usage: ./run.sh demo|test|asan|bench|soak [CALLS]|week|fuzz [SECONDS]|build|package" >&2
    exit 2
    ;;
esac
