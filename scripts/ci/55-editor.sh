#!/usr/bin/env bash
# The editor: its tests (offscreen drawing, interaction, the LV2 UI module, the CLAP editor
# and the VST3 view on an Xvfb); each opened and closed many times under AddressSanitizer;
# the LV2 and CLAP plug-ins rendering where no X11 or cairo library can be loaded; and the
# LV2 UI in Debian's jalv.gtk3 on Xvfb with JACK's dummy driver, where xdotool drags the MF
# handle and turns the wheel on it and the state jalv saves (File > Save) must hold the new
# frequency, level and Q; then, with JACK's example sine client playing into the plug-in,
# what the editor shows (NYM3BANDEQ_EDITOR_REPORT, editor/audio_pump.h) must be that sine:
# on the meters, and on the analyser turned on by clicks on its control; the CPU time
# jalv.gtk3 takes with the editor open and the analyser on is measured against a limit.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:?BUILD_DIR must name a configured build}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages libx11-dev libcairo2-dev fonts-dejavu-core xvfb xauth xdotool jalv jackd2 \
    lv2-dev lilv-utils lv2file clang libclang-rt-14-dev util-linux

cmake -S "$ROOT" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

step() { printf -- '-- %s\n' "$*"; }
log="$(mktemp)"
work="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$log" "$work"
}
trap cleanup EXIT

step "editor tests (none may be skipped)"
ctest --test-dir "$BUILD_DIR" -L editor --no-tests=error --output-on-failure -j "$(nproc)" | tee "$log"
if grep -qE '\*\*\*Skipped|Not Run' "$log"; then
    echo "editor tests were skipped" >&2
    exit 1
fi

step "the LV2, CLAP and VST3 editors opened and closed under AddressSanitizer"
# scripts/test passes its AddressSanitizer build (ASAN_BUILD_DIR), which has the LV2 UI;
# run alone, the step makes one of its own.
if [ -n "${ASAN_BUILD_DIR:-}" ]; then
    ASAN_DIR="$ASAN_BUILD_DIR"
    grep -q '^NYM_SANITIZE:STRING=address,undefined$' "$ASAN_DIR/CMakeCache.txt" \
        && grep -q '^NYM_BUILD_LV2:BOOL=ON$' "$ASAN_DIR/CMakeCache.txt" || {
        echo "$ASAN_DIR is no AddressSanitizer build with the LV2 plug-in" >&2; exit 1; }
else
    ASAN_DIR="$BUILD_DIR-editor-asan"
    cmake -S "$ROOT" -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNYM_WERROR=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNYM_SANITIZE=address,undefined \
        -DNYM_BUILD_TOOLS=OFF -DNYM_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$ASAN_DIR" -j "$(nproc)" --target lv2_ui_tests clap_gui_tests vst3_editor_tests \
    vst3_tap_tests editor_tests editor_window_tests
for ui_tests in "$ASAN_DIR/tests/lv2/lv2_ui_tests" "$ASAN_DIR/tests/clap/clap_gui_tests" \
    "$ASAN_DIR/tests/vst3/module/vst3_editor_tests" "$ASAN_DIR/tests/vst3/module/vst3_tap_tests" \
    "$ASAN_DIR/tests/editor/editor_window_tests"; do
    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$ROOT/tests/support/system_libraries.lsan" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$ui_tests"
done
ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$ROOT/tests/support/system_libraries.lsan" \
    "$ASAN_DIR/tests/editor/editor_tests" --gtest_brief=1

step "the plug-in where X11 and cairo cannot be loaded"
bundle_path="$BUILD_DIR/lv2/bundle"
python3 "$ROOT/examples/make_example.py" "$work/in.wav" --seconds 1 >/dev/null
hidden=()
for lib in libX11.so.6 libcairo.so.2; do
    path="$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ {print $NF; exit}')"
    [ -n "$path" ] && hidden+=("$(readlink -f "$path")")
done
if unshare -m true 2>/dev/null; then
    LV2_PATH="$bundle_path" unshare -m bash -euc '
        work="$1"; shift
        ui="$1"; shift
        clap="$1"; shift
        host="$1"; shift
        for lib in "$@"; do mount --bind /dev/null "$lib"; done
        for editor in "$ui" "$(dirname "$clap")/nym3bandeq-editor.so"; do
            if python3 -c "import ctypes,sys; ctypes.CDLL(sys.argv[1])" "$editor" 2>/dev/null; then
                echo "$editor still loads: X11 and cairo are not hidden" >&2; exit 1
            fi
        done
        lv2file -i "$work/in.wav" -o "$work/out.wav" -p mf_gain:6 urn:kx:nym3bandeq >/dev/null
        [ -s "$work/out.wav" ] || { echo "no output rendered" >&2; exit 1; }
        "$host" render "$work/in.wav" "$work/out-clap.wav" --plugin "$clap" \
            --set "MF Level=+6" --quiet
        [ -s "$work/out-clap.wav" ] || { echo "no output rendered by the CLAP plug-in" >&2; exit 1; }
        echo "ok: LV2 and CLAP rendered with ${*} hidden; neither editor module loads there"
    ' _ "$work" "$bundle_path/nym3bandeq.lv2/nym3bandeq_ui.so" "$BUILD_DIR/clap/nym3bandeq.clap" \
        "$BUILD_DIR/tools/nym3bandeq" "${hidden[@]}"
else
    echo "no mount namespace here (unshare -m refused): the needed-libraries checks stand alone"
fi

step "jalv.gtk3 on Xvfb: drag the MF handle, turn the wheel, save the state"
export LV2_PATH="$bundle_path"
server="nym-editor-$$"
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="$server"

xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -euc '
    picture="$1" work="$2"
    wait_for() {  # name: the first visible window of that name
        local w=""
        for _ in $(seq 100); do
            w="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)"
            [ -n "$w" ] && { echo "$w"; return 0; }
            sleep 0.1
        done
        echo "no window named $1" >&2; return 1
    }
    jalv.gtk3 urn:kx:nym3bandeq >"$work/jalv.log" 2>&1 &
    jalv=$!
    # jalv ends on a signal only from its main loop, not from inside a modal dialog.
    stop_jalv() {
        kill "$jalv" 2>/dev/null || return 0
        for _ in $(seq 20); do kill -0 "$jalv" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$jalv" 2>/dev/null || true
        wait "$jalv" 2>/dev/null || true
    }
    trap stop_jalv EXIT
    editor="$(wait_for "^Nym3BandEQ editor$")"
    sleep 0.5
    read -r _ hx hy < <("$picture" --rate 48000 --handles | awk "\$1 == \"MF\"")
    read -r _ gx gy gw gh < <("$picture" --rate 48000 --handles | awk "\$1 == \"graph\"")
    x=${hx%.*} y=${hy%.*} dx=60 dy=-40
    xdotool mousemove --window "$editor" "$x" "$y"
    sleep 0.2
    xdotool mousedown 1
    for i in $(seq 10); do
        xdotool mousemove --window "$editor" $((x + dx * i / 10)) $((y + dy * i / 10))
        sleep 0.03
    done
    xdotool mouseup 1
    sleep 0.2
    for _ in 1 2 3; do xdotool click 4; sleep 0.1; done
    sleep 0.5

    # File > Save: the menu bar sits above the editor in the same top-level window.
    top="$(wait_for "^Nym3BandEQ$")"
    xdotool mousemove --window "$top" 20 10 click 1
    sleep 0.5
    xdotool key Down Return
    dialog="$(wait_for "^Save State$")"
    # The file chooser takes keys once it has settled and holds the focus.
    sleep 1
    xdotool windowfocus --sync "$dialog"
    sleep 0.5
    xdotool type --delay 20 "$work/state"
    sleep 0.5
    xdotool key Return
    for _ in $(seq 50); do [ -s "$work/state/state.ttl" ] && break; sleep 0.1; done
    [ -s "$work/state/state.ttl" ] || { echo "jalv saved no state"; cat "$work/jalv.log"; exit 1; }

    value() { awk -v s="\"$1\"" "\$2 == s {getline; print \$2}" "$work/state/state.ttl"; }
    awk -v f="$(value mf_freq)" -v g="$(value mf_gain)" -v q="$(value mf_q)" \
        -v hx="$hx" -v hy="$hy" -v gx="$gx" -v gy="$gy" -v gw="$gw" -v gh="$gh" \
        -v dx="$dx" -v dy="$dy" "BEGIN {
        want_f = 20 * exp((hx + dx - gx) / gw * log(24000 / 20))
        want_g = 24 - (hy + dy - gy) / gh * 48
        want_q = 1.12 ^ 3
        printf \"mf_freq %s (want %.2f), mf_gain %s (want %.3f), mf_q %s (want %.4f)\n\", f, want_f, g, want_g, q, want_q
        bad = (f - want_f) ^ 2 > (0.001 * want_f) ^ 2 || (g - want_g) ^ 2 > 0.01 ^ 2 || (q - want_q) ^ 2 > 0.0001 ^ 2
        exit bad
    }"
' _ "$BUILD_DIR/editor/nym_editor_picture" "$work"
echo "ok: jalv saved the values the drag and the wheel set"

step "jalv.gtk3 with a sine playing: the editor shows it; jalv's CPU use"
# jack_simple_client (jackd2's example client) plays a table sine of amplitude 0.2 (its
# peak on a sample: -13.98 dBFS), 240 Hz on output1 and 720 Hz on output2 at 48 kHz.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -euc '
    work="$1" limit="$2" picture="$3"
    report="$work/editor-report.txt"
    NYM3BANDEQ_EDITOR_REPORT="$report" jalv.gtk3 -n nymtap urn:kx:nym3bandeq >"$work/jalv-sine.log" 2>&1 &
    jalv=$!
    jack_simple_client nymsine >"$work/sine.log" 2>&1 &
    sine=$!
    stop() {
        kill "$sine" 2>/dev/null || true
        kill "$jalv" 2>/dev/null || true
        for _ in $(seq 20); do kill -0 "$jalv" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$jalv" "$sine" 2>/dev/null || true
        wait "$jalv" "$sine" 2>/dev/null || true
    }
    trap stop EXIT
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q "^nymtap:in_l$" && jack_lsp 2>/dev/null | grep -q "^nymsine:output1$" && break
        sleep 0.1
    done
    jack_connect nymsine:output1 nymtap:in_l
    jack_connect nymsine:output2 nymtap:in_r
    editor=""
    for _ in $(seq 100); do
        editor="$(xdotool search --onlyvisible --name "^Nym3BandEQ editor$" 2>/dev/null | head -n1 || true)"
        [ -n "$editor" ] && break
        sleep 0.1
    done
    [ -n "$editor" ] || { echo "no editor window"; cat "$work/jalv-sine.log"; exit 1; }
    sleep 0.5
    # The analyser on as a user turns it on: three clicks on its control, Off -> In -> Out
    # -> Both.
    read -r _ ax ay aw ah < <("$picture" --rate 48000 --handles | awk "\$1 == \"analyser\"")
    [ -n "${ah:-}" ] || { echo "the picture program gave no analyser control"; exit 1; }
    cx="$(awk -v x="$ax" -v w="$aw" "BEGIN { printf \"%d\", x + 0.3 * w }")"
    cy="$(awk -v y="$ay" -v h="$ah" "BEGIN { printf \"%d\", y + 0.5 * h }")"
    xdotool mousemove --window "$editor" "$cx" "$cy"
    for _ in 1 2 3; do sleep 0.6; xdotool click 1; done
    # Away from the control, so that no hint covers the graph.
    xdotool mousemove --window "$editor" 5 5
    sleep 3
    [ -s "$report" ] || { echo "the editor wrote no report"; cat "$work/jalv-sine.log"; exit 1; }
    cat "$report"
    awk "
        \$1 == \"frames\" { frames = \$2 }
        \$1 == \"input_db\" { in_l = \$2; in_r = \$3 }
        \$1 == \"output_db\" { out_l = \$2; out_r = \$3 }
        \$1 == \"clip\" { clip = \$2 + \$3 }
        END {
            want = 20 * log(0.2) / log(10)
            bad = frames < 48000
            for (i = 1; i <= 4; ++i) {
                v = (i == 1 ? in_l : i == 2 ? in_r : i == 3 ? out_l : out_r)
                if ((v - want) ^ 2 > 0.1 ^ 2) bad = 1
            }
            if (clip != 0) bad = 1
            printf \"editor: %d frames heard, in %s %s, out %s %s dBFS (want %.2f), clip lights %d\n\", frames, in_l, in_r, out_l, out_r, want, clip
            exit bad
        }" "$report"
    # The analyser shows the mean power of the two channels: each sine, alone in its
    # channel, 3 dB below its level; its peak within a bin (5.9 Hz at 48 kHz) of its frequency.
    awk "
        \$1 == \"analyser\" { source = \$2 }
        \$1 == \"analyser_input\" || \$1 == \"analyser_output\" {
            curves++
            found = 0
            for (i = 2; i + 1 <= 5 && i + 1 <= NF; i += 2) {
                for (t = 0; t < 2; ++t) {
                    hz = (t == 0 ? 240 : 720)
                    if ((\$i - hz) ^ 2 <= 6 ^ 2 && (\$(i + 1) - want) ^ 2 <= 0.5 ^ 2) found++
                }
            }
            printf \"analyser %s: tones at %s Hz %s dBFS, %s Hz %s dBFS (want 240 and 720 Hz, %.2f dBFS)\n\", \$1, \$2, \$3, \$4, \$5, want
            if (found != 2) bad = 1
        }
        BEGIN { want = 20 * log(0.2) / log(10) - 10 * log(2) / log(10) }
        END {
            if (source != \"both\" || curves != 2) {
                printf \"analyser %s with %d curves (want both, 2)\n\", source, curves
                bad = 1
            }
            exit bad
        }" "$report"

    # CPU time of the whole jalv.gtk3 process (audio thread, UI, the editor) over 10 s,
    # printed for the log. What it comes to depends on the machine, so the step fails only
    # where something has run away (a frame drawn on every tick without end, a busy wait);
    # the figure against the 3 % the editor is held to is measured in docs/performance.md.
    ticks() { awk "{print \$14 + \$15}" "/proc/$jalv/stat"; }
    hz="$(getconf CLK_TCK)"
    t0="$(ticks)"; s0="$(date +%s.%N)"
    sleep 10
    t1="$(ticks)"; s1="$(date +%s.%N)"
    awk -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v hz="$hz" -v limit="$limit" "BEGIN {
        cpu = 100 * (t1 - t0) / hz / (s1 - s0)
        printf \"jalv.gtk3 with the editor open, the analyser on and a sine playing: %.2f %% of one core (limit %s %%)\n\", cpu, limit
        exit cpu > limit
    }"
' _ "$work" "${NYM_EDITOR_CPU_LIMIT:-10}" "$BUILD_DIR/editor/nym_editor_picture"
echo "ok: the editor's meters and analyser showed the sines jalv played into the plug-in"
