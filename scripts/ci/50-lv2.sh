#!/usr/bin/env bash
# The LV2 bundle through Debian's LV2 hosts and validator (lilv, lv2info, lv2file,
# sord_validate): installs them, brings the configured build up to date (the packages may
# have arrived after it was configured, and only then are the lilv tests built), and runs
# every LV2 test. Here none may be skipped: a skip means a tool is missing.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:?BUILD_DIR must name a configured build}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages lv2-dev liblilv-dev pkg-config lilv-utils lv2file sordi binutils

cmake -S "$ROOT" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
ctest --test-dir "$BUILD_DIR" -L lv2 --no-tests=error --output-on-failure -j "$(nproc)" | tee "$log"
if grep -qE '\*\*\*Skipped|Not Run' "$log"; then
    echo "LV2 tests were skipped: a tool they need is missing" >&2
    exit 1
fi
