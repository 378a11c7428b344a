#!/usr/bin/env bash
# The command-line host on the example piece, with the normal build: generate it,
# render it, measure and plot the response, and run a short benchmark, through the
# default module (the CLAP plug-in when the build has it) and the VST2 module. The
# host's own tests (label "tools") run with the rest of the suite; this step checks the
# path a user takes.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages libsndfile1-dev gnuplot-nox python3

cmake --build "$BUILD_DIR" --target nym3bandeq
TOOL="$BUILD_DIR/tools/nym3bandeq"
VST2=(--plugin "$BUILD_DIR/vst2/nym3bandeq.so")
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 "$ROOT/examples/make_example.py" "$WORK/example.wav" --seconds 2
"$TOOL" info >"$WORK/info.txt"
grep -q "45 samples" "$WORK/info.txt"
"$TOOL" info "${VST2[@]}" >"$WORK/info-vst2.txt"
grep -q "45 samples measured" "$WORK/info-vst2.txt"
SETTING=(--set "LF Level=-18" --set "LF Frequ=350" --set "MF Level=+6" --set "MF Frequ=1500"
         --set "HF Level=-18" --set "HF Frequ=3000")
"$TOOL" render "$WORK/example.wav" "$WORK/example-eq.flac" --quiet "${SETTING[@]}"
"$TOOL" render "$WORK/example.wav" "$WORK/example-eq-vst2.flac" --quiet "${SETTING[@]}" "${VST2[@]}"
"$TOOL" response --set "MF Level=+6" --set "MF Frequ=1500" \
    --csv "$WORK/response.csv" --plot "$WORK/response.png" >"$WORK/response.txt"
test -s "$WORK/example-eq.flac"
test -s "$WORK/example-eq-vst2.flac"
test -s "$WORK/response.png"
test "$(wc -l <"$WORK/response.csv")" -eq 401
"$TOOL" bench --frames 8192 --runs 1 >"$WORK/bench.txt"
grep -q "^single *512" "$WORK/bench.txt"
"$TOOL" bench --frames 8192 --runs 1 "${VST2[@]}" >"$WORK/bench-vst2.txt"
grep -q "^double *512" "$WORK/bench-vst2.txt"
echo "tools: example rendered, response plotted, bench ran"
