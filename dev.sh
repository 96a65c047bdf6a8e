#!/usr/bin/env bash
# Installs what the build needs (Debian packages), builds, and runs the program or the tests.
#   bash dev.sh run       build and start the desktop program
#   bash dev.sh test      build and run every test (plain, sanitized, fuzzed, Windows side)
#   bash dev.sh bench     build and run the benchmarks
#   bash dev.sh package   build the Debian package and the .tar.gz
set -euo pipefail
CALLER_DIR=$PWD
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev
    libbenchmark-dev fonts-liberation2 fonts-liberation fonts-dejavu-core libsndfile1-dev libfftw3-dev
    libliquid-dev libsqlite3-dev libqt6sql6-sqlite libqt6sql6-psql qt6-charts-dev libqt6opengl6-dev
    qt6-multimedia-dev libcli11-dev qt6-svg-dev libxcb1-dev)
TEST_PACKAGES=(xvfb xdotool clang libclang-rt-14-dev desktop-file-utils appstream python3 openssl
    dpkg-dev file g++-mingw-w64-x86-64 wine wine64 googletest ebook2cw time postgresql
    pulseaudio pulseaudio-utils imagemagick)
PACKAGE_PACKAGES=(dpkg-dev file)

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Configures with a preset of CMakePresets.json and builds into its folder, build-PRESET
# (build for "release").
configure_and_build() {
    local preset=$1
    cmake --preset "$preset" >/dev/null
    cmake --build "$(preset_folder "$preset")" -j "$JOBS"
}

preset_folder() {
    if [ "$1" = release ]; then echo build; else echo "build-$1"; fi
}

run_ctest() {
    (cd "$1" && ctest --output-on-failure -j "$JOBS" --timeout 600)
}

# Runs one libFuzzer target for a bounded time from the given seeds; memory is capped so
# that unbounded growth fails the run.
run_fuzzer() {
    local target=$1
    shift
    local corpus
    corpus=$(mktemp -d)
    cp "$@" "$corpus"/
    LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0 \
        "build-fuzz/fuzz/$target" -max_total_time="${FUZZ_SECONDS:-30}" -rss_limit_mb=512 \
        -malloc_limit_mb=256 -max_len=8192 -print_final_stats=1 "$corpus" 2>"$corpus.log" || {
        tail -50 "$corpus.log"
        echo "$target failed"
        return 1
    }
    grep -E "stat::number_of_executed_units" "$corpus.log" | sed "s/^/$target /"
    rm -rf "$corpus" "$corpus.log"
}

# Builds the Debian package and the .tar.gz into build-package/.
build_packages() {
    configure_and_build package
    (cd build-package && cpack >/dev/null && ls -1 "$ROOT"/build-package/*.deb "$ROOT"/build-package/*.tar.gz)
}

command=${1:-}
case "$command" in
run)
    # Only the window program, started where the user called this from: "Save" writes there.
    ensure_packages "${BUILD_PACKAGES[@]}"
    cmake --preset run >/dev/null
    cmake --build build-run -j "$JOBS" --target quorix-decoder
    cd "$CALLER_DIR"
    exec "$ROOT/build-run/app/quorix-decoder"
    ;;
test)
    ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    echo "== Tests"
    configure_and_build release
    run_ctest build
    echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    configure_and_build sanitize
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-sanitize
    echo "== Fuzzing (${FUZZ_SECONDS:-30} s a target)"
    configure_and_build fuzz
    run_fuzzer log_reader_fuzz tests/fixtures/*.log
    run_fuzzer decode_fuzz tests/fixtures/*.log
    run_fuzzer audio_fuzz tests/fixtures/*.log fuzz/seeds/*
    echo "== Package"
    build_packages
    scripts/test-package.sh build-package/quorix-decoder_*.deb
    echo "== Windows side, cross-built and run under Wine"
    scripts/windows-check.sh
    ;;
package)
    ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    build_packages
    ;;
bench)
    ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    configure_and_build release
    for benchmark in build/bench/*_bench; do
        display=()
        # The start-up is measured on an X display, against a bare Qt window's.
        [ "$(basename "$benchmark")" = startup_bench ] && display=(scripts/with-x-display.sh)
        "${display[@]}" "$benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    done
    ;;
*)
    sed -n '2,7p' "$0"
    exit 2
    ;;
esac
