#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (address sanitizer) into build-fuzz/
# and runs each for a set time, all at once, on a copy of the corpus in the
# repository. New inputs found stay in build-fuzz/corpus/, crashes in
# build-fuzz/findings/. Usage: scripts/fuzz.sh [seconds per harness] [workers per harness]
# Workers of one harness share its corpus folder, so what one finds the others
# pick up when they next read it.
# The time limit per input is generous: a list of the largest accepted size
# (65,536 values) takes about a tenth of a second in the normal build and ten
# times that under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
[[ $seconds =~ ^[0-9]+$ && $workers =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/fuzz.sh [seconds] [workers]" >&2; exit 2; }
harnesses=(PropertyListReader PreferenceDomain HBPreferences WireFrame ScenarioParser)
declare -A corpus=([PropertyListReader]=plist [PreferenceDomain]=plist [HBPreferences]=plist
                   [WireFrame]=wire [ScenarioParser]=scenario)

clang=${CLANG:-clang-14}
clangxx=${CLANGXX:-clang++-14}
command -v "$clangxx" >/dev/null || { echo "fuzz.sh: $clangxx is needed for libFuzzer" >&2; exit 2; }
# Coverage for every library, not only the harness. The runtime calls methods
# through typed function pointers by design (as objc_msgSend casts do), which
# clang's function sanitizer reports; it has no counterpart in the gcc build.
flags="-fsanitize=fuzzer-no-link -fno-sanitize=function"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DWENDLOW_SANITIZE=ON -DWENDLOW_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" "${launcher[@]}" >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("${h}_fuzzer"); done
nice cmake --build build-fuzz -j"$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))" --target "${targets[@]}"

mkdir -p build-fuzz/findings build-fuzz/logs
pids=()
owner=()
for h in "${harnesses[@]}"; do
  work=build-fuzz/corpus/$h
  mkdir -p "$work"
  cp -n fuzz/corpus/"${corpus[$h]}"/* "$work"/ 2>/dev/null || true
  rm -f build-fuzz/logs/"$h".*log
  for ((w = 1; w <= workers; ++w)); do
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      nice build-fuzz/bin/"${h}_fuzzer" "$work" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix=build-fuzz/findings/"$h"- \
        >build-fuzz/logs/"$h".$w.log 2>&1 &
    pids+=($!)
    owner+=("$h")
  done
done
status=0
declare -A failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { failed[${owner[$i]}]=1; status=1; }
done
total=0
for h in "${harnesses[@]}"; do
  runs=$(cat build-fuzz/logs/"$h".*.log 2>/dev/null | grep -o 'Done [0-9]* runs' | awk '{s+=$2} END {print s+0}')
  total=$((total + runs))
  result=ok
  [[ -n ${failed[$h]:-} ]] && result=FAILED
  echo "$h: $result, $runs executions"
done
echo "all harnesses: $total executions"
ls build-fuzz/findings/ 2>/dev/null | sed 's/^/finding: /'
exit $status
