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
# An export format of the distribution's (32-bit float WAV, no dither, no normalising)
# under a preset of our own.
PRESET=6f1c2a4e-7d3b-4a5e-9c1f-3b2d8e0a4f11
cat >"$WORK/config/$CONFIG_NAME/export/nym-float.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$PRESET" name="Float WAV, sample-exact">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF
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

# The input: an impulse at 0.5 s, then a 1 kHz sine from 1 s; the right channel is the left
# one scaled by -0.5. The headless interpreter cannot import files, so the two mono files
# go into the session's audio folder and a region is written into the saved session.
python3 - "$SESSION/render.ardour" "$FRAMES" <<'EOF'
import math, os, struct, sys
import xml.etree.ElementTree as ET
session_file, frames = sys.argv[1], int(sys.argv[2])
session_dir = os.path.dirname(session_file)
audio_dir = os.path.join(session_dir, 'interchange', os.path.basename(session_dir), 'audiofiles')
os.makedirs(audio_dir, exist_ok=True)

def write_float_wav(path, samples, rate=44100):
    data = struct.pack('<%df' % len(samples), *samples)
    fmt = struct.pack('<HHIIHH', 3, 1, rate, rate * 4, 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data)

left = [0.0] * frames
left[22050] = 0.5
for n in range(44100, frames - 4410):
    left[n] = 0.25 * math.sin(2 * math.pi * 1000.0 * (n - 44100) / 44100.0)
write_float_wav(os.path.join(audio_dir, 'input%L.wav'), left)
write_float_wav(os.path.join(audio_dir, 'input%R.wav'), [-0.5 * x for x in left])

tree = ET.parse(session_file)
root = tree.getroot()
per_sample = 282240000 // int(root.get('sample-rate'))  # superclock ticks per sample
first_id = int(root.get('id-counter')) + 1000
root.set('id-counter', str(first_id + 10))
left_id, right_id, whole_id, region_id, range_id = (str(first_id + i) for i in range(5))
for source_id, name in ((left_id, 'input%L.wav'), (right_id, 'input%R.wav')):
    ET.SubElement(root.find('Sources'), 'Source', {'name': name, 'type': 'audio', 'flags': '',
        'id': source_id, 'natural-position': 'a0', 'channel': '0', 'origin': '', 'gain': '1'})
region = {'muted': '0', 'opaque': '1', 'locked': '0', 'video-locked': '0', 'automatic': '0',
    'import': '0', 'external': '0', 'sync-marked': '0', 'left-of-split': '0',
    'right-of-split': '0', 'hidden': '0', 'position-locked': '0', 'valid-transients': '0',
    'start': 'a0', 'length': 'a%d@a0' % (frames * per_sample), 'sync-position': 'a0',
    'ancestral-start': 'a0', 'ancestral-length': 'a0@a0', 'stretch': '1', 'shift': '1',
    'layering-index': '0', 'tags': '', 'contents': '0', 'envelope-active': '0',
    'default-fade-in': '0', 'default-fade-out': '0', 'fade-in-active': '0',
    'fade-out-active': '0', 'scale-amplitude': '1', 'type': 'audio', 'first-edit': 'nothing',
    'source-0': left_id, 'source-1': right_id, 'master-source-0': left_id,
    'master-source-1': right_id, 'channels': '2'}
ET.SubElement(root.find('Regions'), 'Region', dict(region, name='input', id=whole_id, **{'whole-file': '1'}))
playlist = next(p for p in root.find('Playlists') if p.get('type') == 'audio')
ET.SubElement(playlist, 'Region', dict(region, name='input.1', id=region_id, **{'whole-file': '0'}))
locations = root.find('Locations')
for location in list(locations):
    if 'IsSessionRange' in location.get('flags', ''):
        locations.remove(location)
ET.SubElement(locations, 'Location', {'id': range_id, 'name': 'session', 'start': 'a0',
    'end': 'a%d' % (frames * per_sample), 'flags': 'IsSessionRange', 'locked': '0',
    'timestamp': '0', 'cue': '0'})
tree.write(session_file, encoding='UTF-8', xml_declaration=True)
EOF

# Stage 2: export at the defaults, then with MF (parameter 8) at (20 + 12) / 40 = +12 dB.
cat >"$WORK/render.lua" <<EOF
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session("$SESSION", "render"), "session not loaded")
local eq = Session:route_by_name("EQ"):nth_plugin(0)
assert(not eq:isnil(), "the track has lost its plug-in")
ARDOUR.LuaAPI.wait_for_process_callback(20, 5)
local function export(name)
  local e = Session:simple_export()
  e:set_name(name)
  e:set_folder("$WORK/out/" .. name)
  e:set_range(0, $FRAMES)
  assert(e:set_preset("$PRESET"), "export preset not found")
  assert(e:check_outputs(), "nothing to export")
  assert(e:run_export(), "export failed")
end
export("defaults")
assert(ARDOUR.LuaAPI.set_processor_param(eq, 8, 0.8), "parameter not set")
ARDOUR.LuaAPI.wait_for_process_callback(20, 5)
export("mf12")
close_session()
print("rendered")
EOF
run_ardour_lua "$LUA_SESSION" "$WORK/render.lua" "$WORK/render.log" rendered 180 ||
    { cat "$WORK/render.log"; echo "rendering failed" >&2; exit 1; }

python3 - "$SESSION" "$WORK/out" <<'EOF'
import cmath, glob, math, os, struct, sys
session_dir, out_dir = sys.argv[1], sys.argv[2]

def read_float_wav(path):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit('%s: not a WAV file' % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b'fmt ':
            tag, channels, rate, _, _, bits = struct.unpack('<HHIIHH', body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack('<H', body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b'data':
            samples = struct.unpack('<%df' % (size // 4), body)
        pos += 8 + size + (size & 1)
    if fmt is None or fmt[0] != 3 or fmt[3] != 32 or fmt[2] != 44100:
        sys.exit('%s: not 32-bit float at 44.1 kHz: %r' % (path, fmt))
    return [list(samples[c::fmt[1]]) for c in range(fmt[1])]

def only(pattern):
    found = glob.glob(pattern)
    if len(found) != 1:
        sys.exit('expected one file for %s, found %r' % (pattern, found))
    return found[0]

audio = os.path.join(session_dir, 'interchange', os.path.basename(session_dir), 'audiofiles')
inputs = [read_float_wav(os.path.join(audio, 'input%L.wav'))[0],
          read_float_wav(os.path.join(audio, 'input%R.wav'))[0]]
defaults = read_float_wav(only(out_dir + '/defaults/*.wav'))
boosted = read_float_wav(only(out_dir + '/mf12/*.wav'))
failures = []
DELAY = 45

for c in range(2):
    x, y = inputs[c], defaults[c]
    wrong = [n for n in range(len(y)) if y[n] != (x[n - DELAY] if n >= DELAY else 0.0)]
    print('defaults, channel %d: %d of %d samples differ from the input %d samples late'
          % (c, len(wrong), len(y), DELAY))
    if wrong:
        failures.append('defaults, channel %d: first differences at %r' % (c, wrong[:5]))

# The analogue peaking prototype at its centre: Q 1, +12 dB, 1000 Hz, evaluated at 1000 Hz.
A = 10 ** (12.0 / 40.0)
s = 1j * 1000.0 / 1000.0
expected_db = 20 * math.log10(abs((s * s + s * A / 1.0 + 1) / (s * s + s / (A * 1.0) + 1)))
begin, end = 88200, len(inputs[0]) - 4410 - 200   # steady state of the sine
for c in range(2):
    x, y = inputs[c], boosted[c]
    def fit(lag):
        num = sum(y[n] * x[n - lag] for n in range(begin, end))
        den = sum(x[n - lag] ** 2 for n in range(begin, end))
        gain = num / den
        residual = math.sqrt(sum((y[n] - gain * x[n - lag]) ** 2 for n in range(begin, end)) / den)
        return gain, residual
    best_lag = min(range(DELAY - 5, DELAY + 6), key=lambda lag: fit(lag)[1])
    gain, residual = fit(DELAY)
    gain_db = 20 * math.log10(abs(gain))
    print('MF +12 dB, channel %d: gain at 1 kHz %.4f dB (analogue prototype %.4f dB), '
          'best lag %d samples, residual %.4f' % (c, gain_db, expected_db, best_lag, residual))
    if abs(gain_db - expected_db) > 0.05:
        failures.append('channel %d: gain %.4f dB, expected %.4f dB' % (c, gain_db, expected_db))
    if best_lag != DELAY or residual > 0.02:
        failures.append('channel %d: output is not the input %d samples late' % (c, DELAY))

if failures:
    sys.exit('\n'.join(failures))
print('session render: OK')
EOF
