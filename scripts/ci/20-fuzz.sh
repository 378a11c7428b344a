#!/usr/bin/env bash
# Fuzzes the effect record for about a minute with libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the seed corpus in fuzz/vst2/corpus/. Any crash,
# sanitizer report, hang or failed check in the target fails the step; the input that
# caused it is kept in build/fuzz/artifacts/.
# Builds in its own folder, build/fuzz, with clang; installs clang when root.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages "${NYM_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

OUT="$ROOT/build/fuzz"
SECONDS_TO_RUN="${NYM_FUZZ_SECONDS:-60}"

cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNYM_SANITIZE=address,undefined \
    -DNYM_BUILD_FUZZ=ON -DNYM_BUILD_TESTS=OFF -DNYM_BUILD_TOOLS=OFF -DNYM_BUILD_LV2=OFF \
    -DNYM_BUILD_BENCH=OFF >/dev/null
cmake --build "$OUT" --target nym3bandeq_fuzz -j "$(nproc)"

# The fuzzer adds what it finds to its corpus; the seeds in the tree stay as they are.
CORPUS="$OUT/corpus"
mkdir -p "$CORPUS" "$OUT/artifacts"
cp "$ROOT"/fuzz/vst2/corpus/* "$CORPUS"/
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$OUT/fuzz/nym3bandeq_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$OUT/artifacts/" "$CORPUS" 2>"$OUT/fuzz.log" || {
    tail -n 60 "$OUT/fuzz.log"
    echo "the fuzzer found a fault; the input is in $OUT/artifacts/" >&2
    exit 1
}
grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$OUT/fuzz.log" || true
echo "fuzzing: no fault in ${SECONDS_TO_RUN} s"
