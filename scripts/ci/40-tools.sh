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
ensure_packages libsndfile1-dev gnuplot-nox python3 sndfile-programs sox parallel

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

# What goes in comes out: texts and bext set by sndfile-metadata-set, FLAC comments by sox,
# read back by sndfile-metadata-get (libsndfile adds the line of this encoding to the
# bext coding history, as a BWF processing step does); the same render twice gives the
# same bytes.
sox -n -r 48000 -c 2 -b 16 "$WORK/plain.wav" synth 0.5 sine 440 vol 0.5
sndfile-metadata-set --str-title "Take 9" --str-artist "The Band" --str-comment "through" \
    --bext-description "scene 2" --bext-originator "recorder" --bext-orig-date 2026-12-30 \
    --bext-orig-time 10:11:12 "$WORK/plain.wav" "$WORK/tagged.wav"
sox -n -r 44100 -c 2 --comment "TITLE=Sox Take" "$WORK/tagged.flac" synth 0.3 sine 300 vol 0.5
for f in tagged.wav tagged.flac; do
    "$TOOL" render "$WORK/$f" "$WORK/eq-$f" --quiet --set "MF Level=+2"
    sndfile-metadata-get --all "$WORK/$f" | grep -v '^A=PCM,' >"$WORK/in-meta.txt"
    sndfile-metadata-get --all "$WORK/eq-$f" | grep -v '^A=PCM,' >"$WORK/out-meta.txt"
    grep -qE "^(Name|Description) +: (Take 9|Sox Take|scene 2)" "$WORK/in-meta.txt"
    diff "$WORK/in-meta.txt" "$WORK/out-meta.txt"
done
"$TOOL" render "$WORK/tagged.wav" "$WORK/again.wav" --quiet --set "MF Level=+2" --format float
sleep 1.1
"$TOOL" render "$WORK/tagged.wav" "$WORK/again2.wav" --quiet --set "MF Level=+2" --format float
cmp "$WORK/again.wav" "$WORK/again2.wav"

# Batch: GNU parallel as docs/cli.md shows it, then several files in one call; a failed
# file is reported by name and the call's status, the others written all the same.
mkdir -p "$WORK/takes" "$WORK/eq"
for i in 1 2 3; do cp "$WORK/plain.wav" "$WORK/takes/t$i.wav"; done
parallel -q "$TOOL" render {} "$WORK/eq/{/}" --quiet --set "HF Level=+3" ::: "$WORK"/takes/*.wav
test "$(ls "$WORK/eq" | wc -l)" -eq 3
echo "not audio" >"$WORK/takes/bad.wav"
set +e
"$TOOL" render "$WORK"/takes/*.wav --output-dir "$WORK/eq" --suffix -b --quiet 2>"$WORK/batch.err"
status=$?
set -e
test "$status" -eq 1
grep -q "bad.wav" "$WORK/batch.err"
grep -q "1 of 4 files failed" "$WORK/batch.err"
test -s "$WORK/eq/t3-b.wav"
# The response as CSV on standard output, and the plot in each format.
test "$("$TOOL" response --csv - --points 10 2>/dev/null | wc -l)" -eq 11
for ext in png svg pdf; do "$TOOL" response --plot "$WORK/r.$ext" --points 50 >/dev/null; test -s "$WORK/r.$ext"; done
echo "tools: example rendered, response plotted, bench ran, metadata kept, batch rendered"
