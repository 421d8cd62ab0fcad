#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (build-fuzz/), and runs each for SECONDS (default 180) from its checked-in seed corpus.
# Prints each target's executions and coverage, and every crash, hang or sanitizer report with
# the input that reproduces it. Exit code 1 when any target found something.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
shift || true

# clang and its libFuzzer runtime (not needed by the normal build, so not in setup.sh).
if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUINTARO_FUZZ=ON -DQUINTARO_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build-fuzz --target fuzz_targets

out=build-fuzz/fuzz
found=0
summary=()
while read -r name seeds; do
    [ -n "$name" ] || continue
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
        continue
    fi
    # The corpus grows in the build folder; the checked-in seeds stay as they are.
    corpus=$out/corpus/$name
    artifacts=$out/findings/$name/
    mkdir -p "$corpus" "$artifacts"
    log=$out/$name.log
    echo "== $name: ${seconds} s"
    status=0
    # Words of the format the fuzzer would hardly guess, where the target has them.
    dict=()
    [ -f "$seeds.dict" ] && dict=(-dict="$seeds.dict")
    # -timeout: an input that takes 10 s is a hang; -rss_limit_mb: one that eats memory.
    "$out/fuzz_$name" "$corpus" "$seeds" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
        >"$log" 2>&1 || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    line="$name: ${executions:-?} executions, coverage ${coverage:-?} edges (${features:-?} features)"
    if [ "$status" -ne 0 ]; then
        found=1
        echo "$line: FOUND (exit $status)"
        grep -E '^==[0-9]+== ?ERROR|^SUMMARY|runtime error' "$log" | head -5 || true
        for input in "$artifacts"*; do
            [ -f "$input" ] || continue
            echo "  reproduce: $out/fuzz_$name $input"
        done
        echo "  full report: $log"
        line="$line: FOUND, see $log"
    else
        echo "$line"
    fi
    summary+=("$line")
done <"$out/targets.txt"

echo
echo "== Summary (${seconds} s each)"
printf '%s\n' "${summary[@]}"
exit "$found"
