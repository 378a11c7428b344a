#!/usr/bin/env bash
# The Windows x64 build (cmake --preset windows, mingw-w64) and its checks under wine: the
# normal build is reconfigured to know the Windows tree, and runs the tests labelled
# windows: the Windows modules' exports and imports, every module's fixed sessions run
# by the Windows session host under wine, bit for bit against the Linux module, and the
# CLAP and VST3 editors opened under wine on an Xvfb, driven and compared with the Linux
# editor (tests/editor/wine/run.sh).
# Nothing may be skipped.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:?BUILD_DIR must name a configured build}"
WINDOWS_DIR="${WINDOWS_DIR:-$(dirname "$BUILD_DIR")/windows}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages "${NYM_WINDOWS_PACKAGES[@]}"

(cd "$ROOT" && cmake --preset windows -B "$WINDOWS_DIR" >/dev/null)
cmake --build "$WINDOWS_DIR" -j "$(nproc)"

cmake -S "$ROOT" -B "$BUILD_DIR" -DNYM_WINDOWS_BUILD_DIR="$WINDOWS_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
ctest --test-dir "$BUILD_DIR" -L windows --no-tests=error --output-on-failure -j "$(nproc)" | tee "$log"
if grep -qE '\*\*\*Skipped|Not Run' "$log"; then
    echo "Windows tests were skipped" >&2
    exit 1
fi
