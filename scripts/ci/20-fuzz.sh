#!/usr/bin/env bash
# Fuzzes the VST2 effect record for about a minute, and the CLAP entry and the VST3
# interfaces for about half a minute each, with libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the seed corpora in fuzz/<format>/corpus/. Any crash, sanitizer
# report, hang or failed check in a target fails the step; the input that caused it is
# kept in build/fuzz/artifacts/.
# Builds in its own folder, build/fuzz, with clang; installs clang when root.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages "${NYM_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

OUT="$ROOT/build/fuzz"
SECONDS_TO_RUN="${NYM_FUZZ_SECONDS:-60}"
CLAP_SECONDS_TO_RUN="${NYM_CLAP_FUZZ_SECONDS:-30}"
VST3_SECONDS_TO_RUN="${NYM_FUZZ_VST3_SECONDS:-30}"

cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNYM_SANITIZE=address,undefined \
    -DNYM_BUILD_FUZZ=ON -DNYM_BUILD_TESTS=OFF -DNYM_BUILD_TOOLS=OFF -DNYM_BUILD_LV2=OFF \
    -DNYM_BUILD_BENCH=OFF >/dev/null
cmake --build "$OUT" --target nym3bandeq_fuzz nym3bandeq_clap_fuzz nym3bandeq_vst3_fuzz -j "$(nproc)"
# scripts/test builds the targets early, beside its own AddressSanitizer build.
[ -z "${NYM_FUZZ_BUILD_ONLY:-}" ] || exit 0

# Runs one target; the fuzzer adds what it finds to its corpus, the seeds in the tree stay
# as they are.
fuzz() {  # name, seed folder, seconds
    local name="$1" seeds="$2" seconds="$3"
    local corpus="$OUT/corpus/$name" log="$OUT/$name.log"
    mkdir -p "$corpus" "$OUT/artifacts"
    cp "$seeds"/* "$corpus"/
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$OUT/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$OUT/artifacts/$name-" "$corpus" 2>"$log" || {
        tail -n 60 "$log"
        echo "the fuzzer found a fault in $name; the input is in $OUT/artifacts/" >&2
        exit 1
    }
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
    echo "fuzzing $name: no fault in ${seconds} s"
}

# The targets run side by side, no more at once than there are cores, so that each still
# has a core of its own for all of its seconds; the longest starts first.
names=(nym3bandeq_fuzz nym3bandeq_clap_fuzz nym3bandeq_vst3_fuzz)
seeds=("$ROOT/fuzz/vst2/corpus" "$ROOT/fuzz/clap/corpus" "$ROOT/fuzz/vst3/corpus")
seconds=("$SECONDS_TO_RUN" "$CLAP_SECONDS_TO_RUN" "$VST3_SECONDS_TO_RUN")
at_once="$(nproc)"
running=0
failed=0
for i in "${!names[@]}"; do
    if [ "$running" -ge "$at_once" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz "${names[$i]}" "${seeds[$i]}" "${seconds[$i]}" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
[ "$failed" -eq 0 ]
