"""Checks what write_presets_lua (scripts/lib/ardour.sh) printed against our own tool.

usage: ardour_presets.py LOG TOOL KIND PRESET [FILE_PRESET]
  KIND lv2 or vst3. The presets Ardour lists must be exactly the factory presets that
  `TOOL presets` names (for vst3: its plug-in list shows the .vstpreset files, and the
  instance's program list has them in the tool's order); after loading PRESET (and
  FILE_PRESET) every control must hold the value `TOOL presets --show NAME` gives, the
  others their values from before, and the load must have moved something.
"""
import re
import subprocess
import sys


def factory_names(tool):
    out = subprocess.run([tool, 'presets'], check=True, capture_output=True, text=True).stdout
    names, in_factory = [], False
    for line in out.splitlines():
        if line.strip() == 'factory presets':
            in_factory = True
        elif not line.startswith('  '):
            in_factory = False
        elif in_factory:
            names.append(re.split(r'\s{2,}', line.strip())[0])
    return names


def shown_values(tool, name):
    out = subprocess.run([tool, 'presets', '--show', name], check=True, capture_output=True,
                         text=True).stdout
    return {k: v for k, v in re.findall(r"--set '([^=']+)=([^']*)'", out)}


def host_name(name, kind):
    # LV2 ports are named with Q for Quality; the bypass is the port "Enabled", inverted.
    return name.replace(' Quality', ' Q') if kind == 'lv2' else name


def main():
    log, tool, kind, preset = sys.argv[1:5]
    file_preset = sys.argv[5] if len(sys.argv) > 5 else ''
    lines = open(log, encoding='utf-8', errors='replace').read().splitlines()
    if 'presets done' not in lines:
        sys.exit('the Ardour script did not finish')
    entries = {}
    for line in lines:
        m = re.match(r'^(listed|program \d+|before|chosen|file) (.*)\|(.*)$', line)
        if m:
            entries.setdefault(m.group(1).split()[0] if m.group(1).startswith('program ')
                               else m.group(1), []).append((m.group(2), m.group(3)))
    names = factory_names(tool)
    listed = sorted(label for label, _ in entries.get('listed', []))
    print('Ardour lists %d presets: %s' % (len(listed), ', '.join(listed)))
    if listed != sorted(names):
        sys.exit('Ardour lists %r, the factory presets are %r' % (listed, names))
    if kind == 'vst3':
        programs = [label for label, uri in entries.get('program', [])
                    if uri.startswith('VST3-P:')]
        print('Ardour\'s program list: %s' % ', '.join(programs))
        if programs != names:
            sys.exit('the program list is %r, expected %r' % (programs, names))
    before = {label: float(v) for label, v in entries.get('before', [])}
    for stage, name in (('chosen', preset), ('file', file_preset)):
        if not name:
            continue
        if kind == 'vst3' and stage == 'file':
            name = name.split(':')[-1]
        got = {label: float(v) for label, v in entries.get(stage, [])}
        expected = dict(before)
        for k, v in shown_values(tool, name).items():
            value = {'On': 1.0, 'Off': 0.0}.get(v)
            expected[host_name(k, kind)] = float(v) if value is None else value
        wrong = {k: (got.get(k), v) for k, v in expected.items()
                 if got.get(k) is None or abs(got[k] - v) > 1e-5 * max(1.0, abs(v))}
        if wrong:
            sys.exit('after loading %s (%s), Ardour shows (got, expected): %r' % (name, stage, wrong))
        if got == before:
            sys.exit('loading %s changed nothing' % name)
        print('loaded %s: %d values as `presets --show` gives them' % (name, len(expected)))
    print('Ardour presets (%s): OK' % kind)


main()
