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
  clang-format clang-tidy git
  libcairo2-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  fonts-liberation libx11-dev xdotool libxres-dev
  lv2-dev lilv-utils sordi jalv jackd2 libjack-jackd2-dev liblilv-dev
  qemu-user
)

say() { printf 'sonavilla: %s\n' "$*" >&2; }

# phase NAME: says NAME with the seconds since the start, and keeps each phase's length for the
# closing summary, so a slow run shows where its time went.
started=$SECONDS
phase_names=()
phase_starts=()
phase() {
  printf 'sonavilla: [%4d s] %s\n' "$((SECONDS - started))" "$*" >&2
  phase_names+=("$*")
  phase_starts+=("$SECONDS")
}
phase_summary() {
  local i end
  [ ${#phase_names[@]} -gt 0 ] || return 0
  say "time per phase:"
  for i in "${!phase_names[@]}"; do
    end=${phase_starts[$((i + 1))]:-$SECONDS}
    printf '  %5d s  %s\n' "$((end - phase_starts[i]))" "${phase_names[$i]}" >&2
  done
  [ -z "${windows_seconds:-}" ] || printf '  %5s s  Windows tests under Wine, alongside the builds\n' "$windows_seconds" >&2
  printf '  %5d s  in all\n' "$((SECONDS - started))" >&2
}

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

# Compile commands for the style check, which parses the sources as the builds compile them.
configure() { # dir [cmake args...]
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
  fi
}

# compile DIR [TARGETS...]: ninja with its output kept in DIR/ninja.log; what the compilers said
# (warnings, and errors when it fails) is shown, ninja's progress lines are not.
compile() {
  local dir=$1 rc=0
  shift
  NINJA_STATUS='[%f/%t] ' ninja -C "$dir" -j "$jobs" "$@" >"$dir/ninja.log" 2>&1 || rc=$?
  grep -v -E '^\[[0-9]+/[0-9]+\] |^ninja: (Entering|Leaving) directory|^ninja: no work to do' "$dir/ninja.log" >&2 || true
  [ "$rc" -eq 0 ] || { say "the build in $dir failed (ninja's whole output: $dir/ninja.log)"; return 1; }
}

configure_all() {
  install_missing
  configure build/native
  configure build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
}

build_native() {
  phase "building native"
  compile build/native
}

build_win32() {
  phase "building win32"
  compile build/win32
}

build() {
  configure_all
  build_native
  build_win32
}

build_sanitized() {
  configure build/native-asan -DSONAVILLA_SANITIZE=address
  phase "building native with address and undefined-behaviour sanitizers"
  compile build/native-asan
  configure build/native-tsan -DSONAVILLA_SANITIZE=thread
  phase "building the concurrency tests with the thread sanitizer"
  compile build/native-tsan effect_tests
  configure build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  phase "building the fuzz targets"
  compile build/fuzz "${fuzzers[@]}"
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

# The Windows tests run in the background while the native configurations compile, which fills
# the cores their longest tests left idle; nothing they check depends on the time they take.
# Their output is kept in build/win32/tests.log and shown once they end.
windows_pid=
start_windows_tests() {
  say "Windows tests under Wine: started, alongside the native builds"
  # A process group of their own, so that a failed build can stop them with everything they started.
  set -m
  (
    start=$SECONDS
    # SONAVILLA_BUSY_LOOPS=N loads the processor with N busy loops while they run: the input and
    # pixel tests must hold on a machine that is busy with other work.
    busy=()
    for ((i = 0; i < ${SONAVILLA_BUSY_LOOPS:-0}; i++)); do
      ( while :; do :; done ) &
      busy+=($!)
    done
    # Wine's first start, its server and the tests share one virtual display: a Wine desktop
    # started without a display would leave every later window uncreatable.
    rc=0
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
        exit $rc' || rc=1
    [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
    echo "$((SECONDS - start))" >build/win32/tests.seconds
    exit $rc
  ) </dev/null >build/win32/tests.log 2>&1 &
  windows_pid=$!
  set +m
  trap 'stop_windows_tests' EXIT
}
stop_windows_tests() {
  [ -n "$windows_pid" ] || return 0
  kill -- "-$windows_pid" 2>/dev/null || true
  # Wine's server leaves that group: it is told to end, with whatever it still runs.
  WINEPREFIX="$root/build/win32/wineprefix" wineserver -k >/dev/null 2>&1 || true
}
finish_windows_tests() {
  local rc=0
  phase "Windows tests under Wine: waiting for their end"
  wait "$windows_pid" || rc=$?
  windows_pid=
  trap - EXIT
  cat build/win32/tests.log >&2
  windows_seconds=$(cat build/win32/tests.seconds 2>/dev/null || echo '?')
  say "Windows tests under Wine: ${windows_seconds} s in all"
  return $rc
}

# The vector levels this machine lacks, and the choice of level where it lacks them: the network
# tests on emulated processors, one without AVX2 (SSE2 level) and one with AVX2 but no AVX-512.
network_tests_emulated() {
  local rc=0 cpu pids=()
  for cpu in Nehalem Haswell-noTSX; do
    qemu-x86_64 -cpu "$cpu" build/native/engine_tests --gtest_filter='TapNetworkSimd.*:TapNetworkSchedule.*' \
      --gtest_brief=1 >"build/native/qemu-$cpu.log" 2>&1 &
    pids+=($!)
  done
  for cpu in Nehalem Haswell-noTSX; do
    if ! wait "${pids[0]}"; then
      say "tap network tests failed on an emulated $cpu:"
      cat "build/native/qemu-$cpu.log" >&2
      rc=1
    fi
    pids=("${pids[@]:1}")
  done
  return $rc
}

# Each run whose length is set in seconds (validation, fuzzing) has the processor to itself, so
# that it gets through as much work as it would alone.
run_tests() {
  local status=0
  phase "style check"
  STYLE_JOBS="$jobs" tools/style.sh check || status=1
  phase "native tests"
  ctest --test-dir build/native -j "$jobs" --output-on-failure || status=1
  phase "tap network tests under qemu-user on processors without AVX2 and without AVX-512"
  network_tests_emulated || status=1
  phase "native tests under address and undefined-behaviour sanitizers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/native-asan -j "$jobs" --output-on-failure || status=1
  phase "validation run of the native plug-in (${SONAVILLA_VALIDATE_SECONDS:-60} s)"
  build/native/orvhost validate build/native/libsonavilla.so --seconds "${SONAVILLA_VALIDATE_SECONDS:-60}" || status=1
  phase "automation stress of the native plug-in, short pass (orvhost validate --automation --full for the full one)"
  build/native/orvhost validate build/native/libsonavilla.so --automation || status=1
  phase "validation run under the address and undefined-behaviour sanitizers (${SONAVILLA_SANITIZED_VALIDATE_SECONDS:-20} s)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build/native-asan/orvhost validate build/native-asan/libsonavilla.so --seconds "${SONAVILLA_SANITIZED_VALIDATE_SECONDS:-20}" --seed 2 || status=1
  phase "concurrency tests under the thread sanitizer"
  TSAN_OPTIONS=halt_on_error=1 build/native-tsan/effect_tests --gtest_filter='*Concurren*' --gtest_brief=1 || status=1
  phase "fuzzing each target for ${SONAVILLA_FUZZ_SECONDS:-60} s"
  run_fuzzers || status=1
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
  build) build; phase_summary ;;
  test)
    # The Windows build first, so its tests can run while the native configurations compile.
    configure_all
    build_win32
    start_windows_tests
    build_native
    build_sanitized
    status=0
    finish_windows_tests || status=1
    run_tests || status=1
    phase_summary
    exit $status
    ;;
  demo) demo ;;
  *) echo "usage: $0 demo|test|build" >&2; exit 2 ;;
esac
