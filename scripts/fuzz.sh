#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (address sanitizer) into build-fuzz/
# and runs each for a set time, all at once, on a copy of the corpus in the
# repository. New inputs found stay in build-fuzz/corpus/, crashes in
# build-fuzz/findings/. Usage: scripts/fuzz.sh [seconds per harness]
# The time limit per input is generous: a list of the largest accepted size
# (262,144 values) takes about half a second in the normal build and ten times
# that under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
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
for h in "${harnesses[@]}"; do
  work=build-fuzz/corpus/$h
  mkdir -p "$work"
  cp -n fuzz/corpus/"${corpus[$h]}"/* "$work"/ 2>/dev/null || true
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice build-fuzz/bin/"${h}_fuzzer" "$work" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix=build-fuzz/findings/"$h"- \
      >build-fuzz/logs/"$h".log 2>&1 &
  pids+=($!)
done
status=0
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -ho 'Done [0-9]* runs' build-fuzz/logs/"$h".log 2>/dev/null | awk '{s+=$2} END {print s+0}')
  echo "$h: $result, $runs executions"
done
ls build-fuzz/findings/ 2>/dev/null | sed 's/^/finding: /'
exit $status
