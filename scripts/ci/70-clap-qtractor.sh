#!/usr/bin/env bash
# The CLAP module in Debian's Qtractor: its out-of-process plug-in scanner, which a user's
# Qtractor runs on every CLAP file it finds, must list ours as one stereo effect (2 audio
# channels in and out) with all sixteen parameters (fifteen bands and the bypass). The
# scanner reads "CLAP:/path/file.clap" lines and prints one line per plug-in:
#   CLAP|name|audio-in:audio-out|midi-in:midi-out|params-in:params-out|flags|file|index|hash
# It needs no display; it runs with none here, and under xvfb-run only if it asks for one.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:?BUILD_DIR must name a configured build}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages qtractor

cmake --build "$BUILD_DIR" --target nym3bandeq_clap -j "$(nproc)" >/dev/null
module="$BUILD_DIR/clap/nym3bandeq.clap"
[ -f "$module" ] || { echo "no module at $module" >&2; exit 1; }
case "$module" in *:*) echo "the scanner splits lines at ':'; the path may not hold one" >&2; exit 1 ;; esac

scanner="$(dpkg -L qtractor | grep -E '/qtractor_plugin_scan$' | head -n 1 || true)"
[ -n "$scanner" ] && [ -x "$scanner" ] || { echo "qtractor_plugin_scan not found in the qtractor package" >&2; exit 1; }

scan() { printf 'CLAP:%s\n' "$module" | timeout 60 "$@" 2>&1 || true; }
output="$(scan env -u DISPLAY -u WAYLAND_DISPLAY "$scanner")"
if ! grep -q '^CLAP|' <<<"$output"; then
    echo "the scanner listed nothing without a display:"; echo "$output"
    ensure_packages xvfb xauth
    output="$(scan xvfb-run -a "$scanner")"
fi
echo "$output"

line="$(grep '^CLAP|' <<<"$output" | head -n 1 || true)"
[ -n "$line" ] || { echo "Qtractor's scanner did not list the module" >&2; exit 1; }
IFS='|' read -r format name audio midi params _flags file index _hash <<<"$line"
status=0
check() {  # what, got, expected
    if [ "$2" = "$3" ]; then echo "ok: $1 $2"; else echo "FAIL: $1 is '$2', expected '$3'" >&2; status=1; fi
}
check "format" "$format" "CLAP"
check "name" "$name" "Nym3BandEQ"
check "audio channels in:out" "$audio" "2:2"
check "MIDI ports in:out" "$midi" "0:0"
# The fifteen band values, the bypass and the fourteen controls after it.
check "parameters in:out" "$params" "30:0"
check "file" "$file" "$module"
check "index" "$index" "0"
[ "$(grep -c '^CLAP|' <<<"$output")" -eq 1 ] || { echo "FAIL: more than one plug-in listed" >&2; status=1; }
exit $status
