#!/usr/bin/env bash
# Sonavilla's one entry point: installs what a fresh Debian machine lacks, builds the native
# library and the Windows DLL, runs the tests, renders the demo.
#
#   ./sonavilla.sh demo    build, then render the built-in test phrase through a few programs
#   ./sonavilla.sh test    build both configurations, then run every test (native and under Wine)
#   ./sonavilla.sh build   build both configurations
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686 wine wine32:i386 xvfb xauth
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
  clang libclang-rt-14-dev
  clang-format clang-tidy
  libcairo2-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  fonts-liberation
  lv2-dev lilv-utils sordi jalv jackd2 libjack-jackd2-dev
)

say() { printf 'sonavilla: %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  # Through env, so sudo keeps it: jackd2 would otherwise ask about real-time priority.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure() { # dir [cmake args...]
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

build() {
  install_missing
  configure build/native
  configure build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
  say "building native"
  ninja -C build/native -j "$jobs" >/dev/null || ninja -C build/native -j 1
  say "building win32"
  ninja -C build/win32 -j "$jobs" >/dev/null || ninja -C build/win32 -j 1
}

build_sanitized() {
  configure build/native-asan -DSONAVILLA_SANITIZE=address
  say "building native with address and undefined-behaviour sanitizers"
  ninja -C build/native-asan -j "$jobs" >/dev/null || ninja -C build/native-asan -j 1
  configure build/native-tsan -DSONAVILLA_SANITIZE=thread
  say "building the concurrency tests with the thread sanitizer"
  ninja -C build/native-tsan -j "$jobs" effect_tests >/dev/null || ninja -C build/native-tsan -j 1 effect_tests
  configure build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  say "building the fuzz targets"
  ninja -C build/fuzz -j "$jobs" "${fuzzers[@]}" >/dev/null || ninja -C build/fuzz -j 1 "${fuzzers[@]}"
}

# Each fuzz target with its committed seed corpus (copied, so runs never touch the tree).
fuzzers=(fuzz_xml_reader fuzz_skin_document fuzz_state_chunk fuzz_parameter_text)
declare -A fuzz_corpus=([fuzz_xml_reader]=xml [fuzz_skin_document]=xml [fuzz_state_chunk]=chunk [fuzz_parameter_text]=text)

run_fuzzers() {
  local seconds=${SONAVILLA_FUZZ_SECONDS:-60} status=0 pids=() names=()
  mkdir -p build/fuzz/runs
  for f in "${fuzzers[@]}"; do
    local dir=build/fuzz/runs/$f
    rm -rf "$dir" && mkdir -p "$dir/corpus"
    cp -r "tests/fuzz/corpus/${fuzz_corpus[$f]}/." "$dir/corpus/"
    ( cd "$dir" && "../../$f" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 corpus >log.txt 2>&1 ) &
    pids+=($!)
    names+=("$f")
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait "${pids[0]}" || { say "${names[0]} failed:"; tail -n 30 "build/fuzz/runs/${names[0]}/log.txt" >&2; status=1; }
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { say "${names[$i]} failed:"; tail -n 30 "build/fuzz/runs/${names[$i]}/log.txt" >&2; status=1; }
  done
  for f in "${fuzzers[@]}"; do
    printf '  %-22s %s\n' "$f" "$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/runs/$f/log.txt" | awk '{print $2}') executions" >&2
  done
  return $status
}

run_tests() {
  local status=0
  say "style check"
  tools/style.sh check || status=1
  say "native tests"
  ctest --test-dir build/native -j "$jobs" --output-on-failure || status=1
  say "native tests under address and undefined-behaviour sanitizers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/native-asan -j "$jobs" --output-on-failure || status=1
  say "validation run of the native plug-in (${SONAVILLA_VALIDATE_SECONDS:-60} s)"
  build/native/orvhost validate build/native/libsonavilla.so --seconds "${SONAVILLA_VALIDATE_SECONDS:-60}" || status=1
  say "automation stress of the native plug-in, short pass (orvhost validate --automation --full for the full one)"
  build/native/orvhost validate build/native/libsonavilla.so --automation || status=1
  say "validation run under the address and undefined-behaviour sanitizers (${SONAVILLA_SANITIZED_VALIDATE_SECONDS:-20} s)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build/native-asan/orvhost validate build/native-asan/libsonavilla.so --seconds "${SONAVILLA_SANITIZED_VALIDATE_SECONDS:-20}" --seed 2 || status=1
  say "concurrency tests under the thread sanitizer"
  TSAN_OPTIONS=halt_on_error=1 build/native-tsan/effect_tests --gtest_filter='*Concurren*' --gtest_brief=1 || status=1
  say "fuzzing each target for ${SONAVILLA_FUZZ_SECONDS:-60} s"
  run_fuzzers || status=1
  say "Windows tests under Wine"
  # SONAVILLA_BUSY_LOOPS=N loads the processor with N busy loops while they run: the input and
  # pixel tests must hold on a machine that is busy with other work.
  local busy=()
  for ((i = 0; i < ${SONAVILLA_BUSY_LOOPS:-0}; i++)); do
    ( while :; do :; done ) &
    busy+=($!)
  done
  # Wine's first start, its server and the tests share one virtual display: a Wine desktop
  # started without a display would leave every later window uncreatable.
  SONAVILLA_WINEPREFIX="$root/build/win32/wineprefix" JOBS="$jobs" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      export WINEPREFIX="$SONAVILLA_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      [ -d "$WINEPREFIX/drive_c" ] || cmake/wine-prefix.sh || true
      wineserver -p >/dev/null 2>&1 || true
      # Start the Wine services now: started by a test, they would inherit its output pipe
      # and keep ctest waiting for the end of that output until its timeout.
      wine cmd /c exit </dev/null >/dev/null 2>&1 || true
      rc=0
      ctest --test-dir build/win32 -j "$JOBS" --output-on-failure || rc=$?
      wineserver -k >/dev/null 2>&1 || true
      exit $rc' || status=1
  [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
  return $status
}

demo() {
  build
  if [ -x build/native/orvhost ]; then
    build/native/orvhost demo
  else
    say "the command-line host is not built"
    exit 1
  fi
}

case "${1:-}" in
  build) build ;;
  test)
    build
    build_sanitized
    run_tests
    ;;
  demo) demo ;;
  *) echo "usage: $0 demo|test|build" >&2; exit 2 ;;
esac
