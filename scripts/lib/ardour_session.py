#!/usr/bin/env python3
"""The parts of the headless Ardour sessions (scripts/ci/60-ardour.sh, 65-ardour-vst3.sh)
that are the same for every plug-in format.

  ardour_session.py add-input SESSION_FILE FRAMES RATE
      The input: an impulse at 0.5 s, then a 1 kHz sine from 1 s; the right channel is the
      left one scaled by -0.5. The headless interpreter cannot import files, so the two mono
      files go into the session's audio folder and a region is written into the saved
      session.
  ardour_session.py check SESSION_DIR OUT_DIR RATE DELAY SAME_TOLERANCE GAIN_TOLERANCE
      The exports OUT_DIR/defaults/*.wav and OUT_DIR/boosted/*.wav against the input: at the
      defaults the export is the input DELAY samples late (exactly, for a tolerance of 0);
      boosted (MF, or a third-party peak at 1 kHz, at +12 dB), the gain at 1 kHz is the
      analogue peaking prototype's at its centre, and the signal is still DELAY samples late.
"""
import glob, math, os, struct, sys
import xml.etree.ElementTree as ET


def write_float_wav(path, samples, rate):
    data = struct.pack('<%df' % len(samples), *samples)
    fmt = struct.pack('<HHIIHH', 3, 1, rate, rate * 4, 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data)


def read_float_wav(path, rate):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit('%s: not a WAV file' % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b'fmt ':
            tag, channels, file_rate, _, _, bits = struct.unpack('<HHIIHH', body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack('<H', body[24:26])[0]
            fmt = (tag, channels, file_rate, bits)
        elif chunk == b'data':
            samples = struct.unpack('<%df' % (size // 4), body)
        pos += 8 + size + (size & 1)
    if fmt is None or fmt[0] != 3 or fmt[3] != 32 or fmt[2] != rate:
        sys.exit('%s: not 32-bit float at %d Hz: %r' % (path, rate, fmt))
    return [list(samples[c::fmt[1]]) for c in range(fmt[1])]


def audio_folder(session_dir):
    return os.path.join(session_dir, 'interchange', os.path.basename(session_dir), 'audiofiles')


def add_input(session_file, frames, rate):
    audio_dir = audio_folder(os.path.dirname(session_file))
    os.makedirs(audio_dir, exist_ok=True)
    left = [0.0] * frames
    left[rate // 2] = 0.5
    for n in range(rate, frames - rate // 10):
        left[n] = 0.25 * math.sin(2 * math.pi * 1000.0 * (n - rate) / rate)
    write_float_wav(os.path.join(audio_dir, 'input%L.wav'), left, rate)
    write_float_wav(os.path.join(audio_dir, 'input%R.wav'), [-0.5 * x for x in left], rate)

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


def only(pattern):
    found = glob.glob(pattern)
    if len(found) != 1:
        sys.exit('expected one file for %s, found %r' % (pattern, found))
    return found[0]


def check(session_dir, out_dir, rate, delay, same_tolerance, gain_tolerance):
    audio = audio_folder(session_dir)
    inputs = [read_float_wav(os.path.join(audio, 'input%L.wav'), rate)[0],
              read_float_wav(os.path.join(audio, 'input%R.wav'), rate)[0]]
    defaults = read_float_wav(only(out_dir + '/defaults/*.wav'), rate)
    boosted = read_float_wav(only(out_dir + '/boosted/*.wav'), rate)
    failures = []

    for c in range(2):
        x, y = inputs[c], defaults[c]
        if len(y) != len(x):
            failures.append('defaults, channel %d: %d frames, input has %d' % (c, len(y), len(x)))
            continue
        late = [x[n - delay] if n >= delay else 0.0 for n in range(len(x))]
        worst = max(abs(y[n] - late[n]) for n in range(len(y)))
        # "not <=" so that a NaN counts as a difference.
        wrong = [n for n in range(len(y)) if not abs(y[n] - late[n]) <= same_tolerance]
        print('defaults, channel %d: %d of %d samples differ from the input %d samples late '
              'by more than %g (largest difference %.3g)'
              % (c, len(wrong), len(y), delay, same_tolerance, worst))
        if wrong:
            failures.append('defaults, channel %d: first differences at %r' % (c, wrong[:5]))

    # The analogue peaking prototype, Q 1, +12 dB, at its centre frequency.
    A = 10 ** (12.0 / 40.0)
    s = 1j
    expected_db = 20 * math.log10(abs((s * s + s * A + 1) / (s * s + s / A + 1)))
    begin, end = 2 * rate, len(inputs[0]) - rate // 10 - 200   # steady state of the sine
    for c in range(2):
        x, y = inputs[c], boosted[c]
        def fit(lag):
            num = sum(y[n] * x[n - lag] for n in range(begin, end))
            den = sum(x[n - lag] ** 2 for n in range(begin, end))
            gain = num / den
            residual = math.sqrt(sum((y[n] - gain * x[n - lag]) ** 2 for n in range(begin, end)) / den)
            return gain, residual
        best_lag = min(range(delay - 5, delay + 6), key=lambda lag: fit(lag)[1])
        gain, residual = fit(delay)
        gain_db = 20 * math.log10(abs(gain))
        print('boosted, channel %d: gain at 1 kHz %.4f dB (analogue prototype %.4f dB), '
              'best lag %d samples, residual %.4f' % (c, gain_db, expected_db, best_lag, residual))
        if abs(gain_db - expected_db) > gain_tolerance:
            failures.append('channel %d: gain %.4f dB, expected %.4f dB' % (c, gain_db, expected_db))
        if best_lag != delay or residual > 0.02:
            failures.append('channel %d: the boosted output is not the input %d samples late'
                            % (c, delay))

    if failures:
        sys.exit('\n'.join(failures))
    print('session render: OK')


if __name__ == '__main__':
    command, args = sys.argv[1], sys.argv[2:]
    if command == 'add-input' and len(args) == 3:
        add_input(args[0], int(args[1]), int(args[2]))
    elif command == 'check' and len(args) == 6:
        check(args[0], args[1], int(args[2]), int(args[3]), float(args[4]), float(args[5]))
    else:
        sys.exit(__doc__)
