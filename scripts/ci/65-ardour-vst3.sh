#!/usr/bin/env bash
# A real third-party host for the VST 3 bundle: Debian's Ardour.
#  1. Its VST3 scanner must report "Found Plugin" for the bundle (its exit status proves
#     nothing) and cache what the plug-in announces: class ID, name Nym3BandEQ, vendor KX,
#     category Fx|EQ, version 1.1.0, 2 inputs, 2 outputs.
#  2. A headless Ardour session (None/Dummy backend) renders a stereo region through it, at
#     44.1 and at 48 kHz: at the defaults the export must equal the input sample for sample
#     (the plug-in reports its 45 samples and Ardour compensates them); with MF at +12 dB the
#     gain at 1 kHz must be the analogue peaking prototype's, +12 dB, within 0.01 dB, still
#     in time.
# The same harness runs on a third-party VST3, Debian's ZamEQ2 (zam-plugins), whose peak 1
# is set to 1 kHz, +12 dB: the scanner must find it, and the sessions must render it with
# the input unchanged at its defaults (within 1e-4, it reports no latency and has none) and
# the set gain at its centre frequency (within 0.1 dB) — which shows that the harness
# itself loads, sets and measures a VST3 correctly.
#  3. Its presets: with the .vstpreset files in the user folder Ardour searches
#     (~/.vst3/presets/KX/Nym3BandEQ), its plug-in list offers every factory preset; the
#     instance's program list (IUnitInfo) has them in order; choosing the program Telephone
#     and then loading the file Warmth sets every control to the value
#     `nym3bandeq presets --show` gives (scripts/lib/ardour_presets.py); a few seconds.
# The session's input and the checks of its exports are scripts/lib/ardour_session.py's.
# Needs BUILD_DIR (a built normal build) and ROOT; installs ardour, zam-plugins and python3
# when root.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/test/normal}"
. "$ROOT/scripts/lib/packages.sh"
. "$ROOT/scripts/lib/ardour.sh"
ensure_packages ardour zam-plugins python3 gdb

BUNDLE="$BUILD_DIR/vst3/Nym3BandEQ.vst3"
[ -f "$BUNDLE/Contents/x86_64-linux/Nym3BandEQ.so" ] || { echo "no bundle at $BUNDLE: build first" >&2; exit 1; }
ZAM_BUNDLE="$(dpkg -L zam-plugins | grep '/ZamEQ2\.vst3$' | head -n 1)"
[ -d "$ZAM_BUNDLE" ] || { echo "ZamEQ2.vst3 not found in the zam-plugins package" >&2; exit 1; }
SCANNER="$(dpkg -L ardour | grep '/ardour-vst3-scanner$' | head -n 1)"
[ -x "$SCANNER" ] || { echo "ardour-vst3-scanner not found in the ardour package" >&2; exit 1; }
ARDOUR_LIB="$(dirname "$SCANNER")"
LUA_SESSION="$(dpkg -L ardour | grep -E '/bin/ardour[0-9]+-lua$' | head -n 1)"
[ -x "$LUA_SESSION" ] || { echo "no headless Ardour interpreter in the ardour package" >&2; exit 1; }
CONFIG_NAME="$(basename "$LUA_SESSION" -lua)"   # ardour7: the name of its folders
grep -q 'id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"' /usr/share/"$CONFIG_NAME"/export/*.format || {
    echo "Ardour's 32-bit float WAV export format is missing" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.vst3" "$WORK/cache" "$WORK/config/$CONFIG_NAME/export"
export HOME="$WORK/home" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
# Ardour trusts its scan cache only for a module older than the cache entry, and looks for
# our bundle in the folder named in its configuration.
cp -r "$BUNDLE" "$HOME/.vst3/"
find "$HOME/.vst3" -exec touch -d '1 hour ago' {} +
cat >"$WORK/config/$CONFIG_NAME/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$HOME/.vst3"/>
  </Config>
</Ardour>
EOF
write_float_export_preset "$WORK/config/$CONFIG_NAME/export"

# scan BUNDLE NAME UID CATEGORY INPUTS OUTPUTS [VENDOR VERSION]
scan() {
    local bundle="$1" name="$2"
    echo "== Ardour's VST3 scanner: $name"
    LD_LIBRARY_PATH="$ARDOUR_LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        timeout 60 "$SCANNER" -v -f "$bundle" >"$WORK/scan-$name.log" 2>&1 || true
    grep -q "Found Plugin: $name\$" "$WORK/scan-$name.log" || {
        cat "$WORK/scan-$name.log"; echo "the scanner did not find $name" >&2; exit 1; }
    python3 - "$XDG_CACHE_HOME" "$@" <<'EOF'
import glob, sys
import xml.etree.ElementTree as ET
cache_dir, bundle, name, uid, category, n_in, n_out = sys.argv[1:8]
extra = sys.argv[8:]
infos = [i for f in glob.glob(cache_dir + '/ardour*/vst/*.v3i')
         for i in ET.parse(f).getroot().iter('VST3Info') if i.get('name') == name]
if len(infos) != 1:
    sys.exit('expected one cache entry for %s, found %d' % (name, len(infos)))
info = infos[0].attrib
print('Ardour reports: ' + ', '.join('%s=%s' % item for item in sorted(info.items())))
expected = {'uid': uid, 'category': category, 'n_inputs': n_in, 'n_outputs': n_out,
            'n_midi_inputs': '0', 'n_midi_outputs': '0'}
if extra:
    expected.update({'vendor': extra[0], 'version': extra[1]})
wrong = {k: (info.get(k), v) for k, v in expected.items() if info.get(k) != v}
if wrong:
    sys.exit('Ardour saw (got, expected): %r' % wrong)
print('scanner: OK')
EOF
}

NYM_UID=4E3356339A2C4B71B85E1D046F3A27C9
ZAM_UID=2046504473616C633251455A00000000
scan "$HOME/.vst3/Nym3BandEQ.vst3" Nym3BandEQ "$NYM_UID" "Fx|EQ" 2 2 KX 1.1.0
scan "$ZAM_BUNDLE" ZamEQ2 "$ZAM_UID" "Fx|EQ|Mono" 1 1

# render LABEL UID RATE LATENCY SETTINGS_LUA
#   A session with one stereo track and the plug-in as its first insert, rendered at the
#   defaults and again after SETTINGS_LUA (Lua statements on `eq`).
render() {
    local label="$1" uid="$2" rate="$3" latency="$4" settings="$5"
    local session="$WORK/session-$label" frames=$((rate * 7 / 2))
    echo "== headless Ardour session: $label"
    cat >"$WORK/create-$label.lua" <<EOF
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$session", "render", $rate), "session not created")
assert(Session:nominal_sample_rate() == $rate, "the session does not run at $rate Hz")
local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.unique_id == "$uid" then found = true end
end
assert(found, "Ardour does not list the plug-in")
local track = Session:new_audio_track(2, 2, nil, 1, "EQ", -1, ARDOUR.TrackMode.Normal, true):front()
local eq = ARDOUR.LuaAPI.new_plugin(Session, "$uid", ARDOUR.PluginType.VST3, "")
assert(not eq:isnil(), "plug-in not instantiated")
assert(track:add_processor_by_index(eq, 0, nil, true) == 0, "plug-in not inserted")
ARDOUR.LuaAPI.wait_for_process_callback(20, 5)
print("latency " .. eq:signal_latency())
assert(eq:signal_latency() == $latency, "the plug-in's latency is not $latency")
track:output():disconnect_all(nil)
for c = 0, 1 do track:output():audio(c):connect(Session:master_out():input():audio(c):name()) end
Session:save_state("", false, false, false, false, false)
close_session()
print("session created")
EOF
    timeout 180 "$LUA_SESSION" "$WORK/create-$label.lua" >"$WORK/create-$label.log" 2>&1 || true
    grep -q '^session created' "$WORK/create-$label.log" || {
        cat "$WORK/create-$label.log"; echo "creating the session failed" >&2; exit 1; }

    # The input, written into the saved session (scripts/lib/ardour_session.py).
    python3 "$ROOT/scripts/lib/ardour_session.py" add-input "$session/render.ardour" "$frames" "$rate"

    write_render_lua "$WORK/render-$label.lua" "$session" "$WORK/out-$label" "$frames" "$settings"
    run_ardour_lua "$LUA_SESSION" "$WORK/render-$label.lua" "$WORK/render-$label.log" rendered 240 || {
        cat "$WORK/render-$label.log"; echo "rendering failed" >&2; exit 1; }
}

# check LABEL RATE DEFAULTS_TOLERANCE GAIN_TOLERANCE
#   At the defaults the export is the input (exactly, for a tolerance of 0); boosted, the
#   gain at 1 kHz is the peaking prototype's at its centre, +12 dB, and the signal in time.
check() {
    python3 "$ROOT/scripts/lib/ardour_session.py" check "$WORK/session-$1" "$WORK/out-$1" "$2" 0 "$3" "$4"
}

for rate in 44100 48000; do
    # Parameter 8 is MF Level, in dB as Ardour shows it.
    render "nym-$rate" "$NYM_UID" "$rate" 45 \
        'assert(ARDOUR.LuaAPI.set_processor_param(eq, 8, 12.0), "parameter not set")'
    check "nym-$rate" "$rate" 0 0.01
    # ZamEQ2's peak 1: parameter 2 its boost in dB, 4 its frequency in Hz.
    render "zam-$rate" "$ZAM_UID" "$rate" 0 \
        'assert(ARDOUR.LuaAPI.set_processor_param(eq, 2, 12.0), "gain not set")
assert(ARDOUR.LuaAPI.set_processor_param(eq, 4, 1000.0), "frequency not set")'
    check "zam-$rate" "$rate" 1e-4 0.1
done
echo "== Ardour's VST3 programs and preset files"
mkdir -p "$HOME/.vst3/presets/KX"
cp -r "$BUILD_DIR/vst3/presets/KX/Nym3BandEQ" "$HOME/.vst3/presets/KX/"
write_presets_lua "$WORK/presets.lua" "$WORK/session-presets" VST3 "$NYM_UID" Telephone \
    "VST3-S:$NYM_UID:Warmth"
timeout 60 "$LUA_SESSION" "$WORK/presets.lua" >"$WORK/presets.log" 2>&1 || true
python3 "$ROOT/scripts/lib/ardour_presets.py" "$WORK/presets.log" "$BUILD_DIR/tools/nym3bandeq" vst3 \
    Telephone "VST3-S:$NYM_UID:Warmth" ||
    { cat "$WORK/presets.log"; echo "Ardour's VST3 presets are not ours" >&2; exit 1; }
echo "Ardour VST3: OK"
