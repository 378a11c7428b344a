#!/usr/bin/env bash
# The same bits from other builds: a Debug (-O0) build with gcc and with clang, and a clang
# Release build, each of only what this needs. In each: the elementary functions against
# MPFR (every entry of the hardest-case lists, fewer random arguments), the designs
# against their references, and the fast path of every kernel this processor has against
# the plain loop; then the session host runs the fixed sessions through the VST2, VST3 and
# CLAP modules of that build and the command-line host renders the example piece through
# the VST2 and CLAP modules, and every output must equal, bit for bit, what the normal
# build (BUILD_DIR, gcc RelWithDebInfo) gives.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/test/normal}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages clang libmpfr-dev libsndfile1-dev python3
JOBS="${NYM_JOBS:-$(nproc)}"
OUT="$ROOT/build/test/other-builds"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

TARGETS=(dsp_math_tests dsp_tests vst2_fast_path_tests nym3bandeq nym3bandeq_vst2 nym3bandeq_vst3
         nym3bandeq_clap nym_session_host)
FORMATS=(vst2 vst3 clap)

module_of() {  # module_of BUILD FORMAT
    case "$2" in
    vst2) echo "$1/vst2/nym3bandeq.so" ;;
    vst3) find "$1/vst3" -name 'Nym3BandEQ.so' -path '*x86_64-linux*' | head -n 1 ;;
    clap) echo "$1/clap/nym3bandeq.clap" ;;
    esac
}

# The outputs of one build: the sessions of each format and two renders.
outputs_of() {  # outputs_of BUILD DEST
    local build="$1" dest="$2" format
    mkdir -p "$dest"
    for format in "${FORMATS[@]}"; do
        "$build/tests/sessions/nym_session_host" run --format "$format" \
            --module "$(module_of "$build" "$format")" --out "$dest/$format"
    done
    "$build/tools/nym3bandeq" render "$WORK/example.wav" "$dest/render-clap.wav" --quiet \
        --format float "${SETTING[@]}" --plugin "$(module_of "$build" clap)"
    "$build/tools/nym3bandeq" render "$WORK/example.wav" "$dest/render-vst2.wav" --quiet \
        --format float "${SETTING[@]}" --plugin "$(module_of "$build" vst2)"
}

SETTING=(--set "LF Level=-18" --set "LF Frequ=350" --set "MF Level=+6" --set "MF Frequ=1500"
         --set "HF Quali=4.73" --set "HF Level=+6.1" --set "HF Frequ=17570")
python3 "$ROOT/examples/make_example.py" "$WORK/example.wav" --seconds 2
cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" >/dev/null
outputs_of "$BUILD_DIR" "$WORK/normal"

# The samples of two WAV files, bit for bit (their PEAK chunks carry the time of writing).
same_audio() {
    python3 - "$1" "$2" <<'EOF_PY'
import sys

def samples(path):
    b = open(path, "rb").read()
    i = 12
    while i + 8 <= len(b):
        size = int.from_bytes(b[i + 4:i + 8], "little")
        if b[i:i + 4] == b"data":
            return b[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    sys.exit(path + ": no data chunk")

a, b = samples(sys.argv[1]), samples(sys.argv[2])
if not a or a != b:
    sys.exit("the samples of %s and %s differ" % (sys.argv[1], sys.argv[2]))
EOF_PY
}

check_build() {  # check_build NAME CMAKE_ARGS...
    local name="$1" dir="$OUT/$1" format
    shift
    echo "---- $name"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DNYM_WERROR=ON -DNYM_BUILD_LV2=OFF -DNYM_BUILD_EDITOR=OFF \
        -DNYM_BUILD_BENCH=OFF "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS" --target "${TARGETS[@]}"
    "$dir/tests/dsp/dsp_math_tests" --gtest_brief=1
    # The rate sweeps measure long impulse responses against the prototypes, a question of
    # tolerance that the normal build answers; here they would take minutes at -O0 and
    # prove nothing the sessions below do not prove bit for bit.
    "$dir/tests/dsp/dsp_tests" --gtest_brief=1 --gtest_filter='-ChangeQueueConcurrency.*:EveryRate.*'
    "$dir/tests/vst2/fast_path/vst2_fast_path_tests" --gtest_brief=1
    outputs_of "$dir" "$WORK/$name"
    for format in "${FORMATS[@]}"; do
        "$dir/tests/sessions/nym_session_host" compare "$WORK/normal/$format" "$WORK/$name/$format"
    done
    same_audio "$WORK/normal/render-clap.wav" "$WORK/$name/render-clap.wav"
    same_audio "$WORK/normal/render-vst2.wav" "$WORK/$name/render-vst2.wav"
    echo "$name: tests passed; sessions and renders bit for bit the normal build's"
}

check_build gcc-debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
check_build clang-debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++
check_build clang-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++
echo "other builds: gcc -O0, clang -O0 and clang Release give the normal build's bits"
