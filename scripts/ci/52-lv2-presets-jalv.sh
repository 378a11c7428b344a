#!/usr/bin/env bash
# The factory presets in jalv, Debian's LV2 host, on JACK's dummy driver: its console lists
# every preset the command-line host lists, and loading one sets every control port to the
# value `nym3bandeq presets --show` gives for it.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="$(cd "${BUILD_DIR:?BUILD_DIR must name a configured build}" && pwd)"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages jalv jackd2

cmake -S "$ROOT" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target nym3bandeq_lv2 nym3bandeq_lv2_ttl nym3bandeq
tool="$BUILD_DIR/tools/nym3bandeq"
export LV2_PATH="$BUILD_DIR/lv2/bundle"

work="$(mktemp -d)"
server="nym-presets-$$"
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null || true; wait "$jackd_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export JACK_DEFAULT_SERVER="$server"
sleep 1

# jalv reads its console commands from stdin; the pauses let it answer each in turn.
jalv_says() {
    { sleep 1; for command in "$@"; do echo "$command"; sleep 0.5; done; } |
        timeout 20 jalv urn:kx:nym3bandeq 2>&1 || true
}

# The control symbols of the parameters' names: "LMF Frequency" is lmf_freq.
symbol_of() {
    local band="${1%% *}" kind="${1#* }"
    band="$(echo "$band" | tr 'A-Z' 'a-z')"
    case "$kind" in Quality) echo "${band}_q" ;; Frequency) echo "${band}_freq" ;; Level) echo "${band}_gain" ;; *) echo "?" ;; esac
}

status=0
listed="$(jalv_says presets)"
names="$("$tool" presets | sed -n '/^factory presets/,/^user presets/p' | sed '1d;$d' | cut -c3-20 | sed 's/ *$//')"
while IFS= read -r name; do
    grep -qF "($name)" <<<"$listed" || { echo "jalv does not list the preset \"$name\"" >&2; status=1; }
done <<<"$names"

for name in "Telephone" "Hi-Hat Tame"; do
    uri="$(grep -F "($name)" <<<"$listed" | head -n1 | cut -d' ' -f1)"
    [ -n "$uri" ] || { echo "no URI for \"$name\"" >&2; status=1; continue; }
    # jalv knows a preset's data once it has listed them; the last block of values is the
    # answer to "controls".
    controls="$(jalv_says presets "preset $uri" controls |
        awk '/^> lf_q = / { block = "" } { block = block $0 "\n" } END { printf "%s", block }')"
    while IFS= read -r pair; do
        pair="${pair#--set \'}"; pair="${pair%\'}"
        [ -n "$pair" ] || continue
        symbol="$(symbol_of "${pair%%=*}")"
        want="${pair#*=}"
        got="$(grep -m1 "^\(> \)\?$symbol = " <<<"$controls" | sed 's/.* = //')"
        if [ -z "$got" ] || ! awk -v a="$got" -v b="$want" 'BEGIN { d = a - b; exit !(d < 1e-4 && d > -1e-4) }'; then
            echo "after loading \"$name\" jalv shows $symbol = ${got:-nothing}, the preset sets $want" >&2
            status=1
        fi
    done < <("$tool" presets --show "$name" | tail -n1 | sed "s/ --set /\n--set /g")
done
[ $status -eq 0 ] && echo "jalv lists every factory preset and loads their values"
exit $status
