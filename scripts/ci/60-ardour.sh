#!/usr/bin/env bash
# A real third-party host: Debian's Ardour.
#  1. Its VST2 scanner loads a copy of the module and must report what the module
#     announces: name Nym3BandEQ, unique ID 'N3EQ' (1311982929), 2 inputs, 2 outputs,
#     replacing processing, no editor.
#  2. A headless Ardour session (None/Dummy backend) renders a stereo region through the
#     module twice: at the defaults the export must be the input delayed by exactly 45
#     samples, bit for bit (Ardour compensates only latency a plug-in reports, and this one
#     reports none); with MF at +12 dB the gain at 1 kHz must match the analogue peaking
#     prototype, with the signal still 45 samples late.
#  3. The LV2 plug-in's factory presets in Ardour: its plug-in list offers every one of them,
#     and loading one from the instance sets every control to the value
#     `nym3bandeq presets --show` gives (scripts/lib/ardour_presets.py); a few seconds.
# The session's input and the checks of its exports are scripts/lib/ardour_session.py's.
# Needs BUILD_DIR (a built normal build) and ROOT; installs ardour and python3 when root.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/test/normal}"
. "$ROOT/scripts/lib/packages.sh"
. "$ROOT/scripts/lib/ardour.sh"
ensure_packages ardour python3 gdb

MODULE="$BUILD_DIR/vst2/nym3bandeq.so"
[ -f "$MODULE" ] || { echo "no module at $MODULE: build first" >&2; exit 1; }
SCANNER="$(dpkg -L ardour | grep '/ardour-vst-scanner$' | head -n 1)"
[ -x "$SCANNER" ] || { echo "ardour-vst-scanner not found in the ardour package" >&2; exit 1; }
ARDOUR_LIB="$(dirname "$SCANNER")"
LUA_SESSION="$(dpkg -L ardour | grep -E '/bin/ardour[0-9]+-lua$' | head -n 1)"
[ -x "$LUA_SESSION" ] || { echo "no headless Ardour interpreter in the ardour package" >&2; exit 1; }
CONFIG_NAME="$(basename "$LUA_SESSION" -lua)"   # ardour7: the name of its folders

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home" "$WORK/cache" "$WORK/config/$CONFIG_NAME/export" "$WORK/vst" "$WORK/out"
export HOME="$WORK/home" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export LXVST_PATH="$WORK/vst"
# Ardour trusts its scan cache only for a module file older than the cache entry.
cp "$MODULE" "$WORK/vst/nym3bandeq.so"
touch -d '1 hour ago' "$WORK/vst/nym3bandeq.so"

echo "== Ardour's VST2 scanner"
LD_LIBRARY_PATH="$ARDOUR_LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    timeout 60 "$SCANNER" -v -f "$WORK/vst/nym3bandeq.so" >"$WORK/scan.log" 2>&1 || {
    cat "$WORK/scan.log"; echo "the scanner failed" >&2; exit 1; }
python3 - "$XDG_CACHE_HOME" <<'EOF'
import glob, sys
import xml.etree.ElementTree as ET
caches = glob.glob(sys.argv[1] + '/ardour*/vst/*.v2i')
if len(caches) != 1:
    sys.exit('expected one scan cache entry, found %r' % caches)
infos = ET.parse(caches[0]).getroot().findall('VST2Info')
if len(infos) != 1:
    sys.exit('expected one plug-in in the module, Ardour found %d' % len(infos))
info = infos[0].attrib
print('Ardour reports: ' + ', '.join('%s=%s' % item for item in sorted(info.items())))
expected = {'name': 'Nym3BandEQ', 'id': '1311982929', 'n_inputs': '2', 'n_outputs': '2',
            'can_process_replace': '1', 'has_editor': '0', 'is_instrument': '0'}
wrong = {k: (info.get(k), v) for k, v in expected.items() if info.get(k) != v}
if wrong:
    sys.exit('Ardour saw (got, expected): %r' % wrong)
print('scanner: OK')
EOF

echo "== headless Ardour session"
SESSION="$WORK/session"
FRAMES=154350   # 3.5 s at 44.1 kHz
write_float_export_preset "$WORK/config/$CONFIG_NAME/export"
grep -q 'id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"' /usr/share/"$CONFIG_NAME"/export/*.format || {
    echo "Ardour's 32-bit float WAV export format is missing" >&2; exit 1; }

# Stage 1: a session with one stereo track, the plug-in as its first insert, its outputs
# wired to the master bus by hand (the automatic connection may come too late to be saved).
cat >"$WORK/create.lua" <<EOF
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$SESSION", "render", 44100), "session not created")
local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LXVST and p.unique_id == "1311982929" then found = true end
end
assert(found, "Ardour does not list the plug-in")
local track = Session:new_audio_track(2, 2, nil, 1, "EQ", -1, ARDOUR.TrackMode.Normal, true):front()
local eq = ARDOUR.LuaAPI.new_plugin(Session, "1311982929", ARDOUR.PluginType.LXVST, "")
assert(not eq:isnil(), "plug-in not instantiated")
assert(track:add_processor_by_index(eq, 0, nil, true) == 0, "plug-in not inserted")
ARDOUR.LuaAPI.wait_for_process_callback(20, 5)
assert(eq:signal_latency() == 0, "the plug-in reports latency")
track:output():disconnect_all(nil)
for c = 0, 1 do track:output():audio(c):connect(Session:master_out():input():audio(c):name()) end
Session:save_state("", false, false, false, false, false)
close_session()
print("session created")
EOF
timeout 120 "$LUA_SESSION" "$WORK/create.lua" >"$WORK/create.log" 2>&1 || true
grep -q '^session created' "$WORK/create.log" || { cat "$WORK/create.log"; echo "creating the session failed" >&2; exit 1; }

# The input, written into the saved session (scripts/lib/ardour_session.py).
python3 "$ROOT/scripts/lib/ardour_session.py" add-input "$SESSION/render.ardour" "$FRAMES" 44100

# Stage 2: export at the defaults, then with MF (parameter 8) at (20 + 12) / 40 = +12 dB.
write_render_lua "$WORK/render.lua" "$SESSION" "$WORK/out" "$FRAMES" \
    'assert(ARDOUR.LuaAPI.set_processor_param(eq, 8, 0.8), "parameter not set")'
run_ardour_lua "$LUA_SESSION" "$WORK/render.lua" "$WORK/render.log" rendered 180 ||
    { cat "$WORK/render.log"; echo "rendering failed" >&2; exit 1; }

# At the defaults the input 45 samples late, bit for bit; boosted, +12 dB at 1 kHz as the
# analogue prototype has it (within 0.05 dB), still 45 samples late.
python3 "$ROOT/scripts/lib/ardour_session.py" check "$SESSION" "$WORK/out" 44100 45 0 0.05

echo "== Ardour's LV2 presets"
mkdir -p "$WORK/lv2"
cp -r "$BUILD_DIR/lv2/bundle/nym3bandeq.lv2" "$WORK/lv2/"
write_presets_lua "$WORK/presets.lua" "$WORK/session-presets" LV2 urn:kx:nym3bandeq Telephone ""
LV2_PATH="$WORK/lv2" timeout 60 "$LUA_SESSION" "$WORK/presets.lua" >"$WORK/presets.log" 2>&1 || true
python3 "$ROOT/scripts/lib/ardour_presets.py" "$WORK/presets.log" "$BUILD_DIR/tools/nym3bandeq" lv2 Telephone ||
    { cat "$WORK/presets.log"; echo "Ardour's LV2 presets are not ours" >&2; exit 1; }
