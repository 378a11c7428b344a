#!/usr/bin/env bash
# Reproducible packages: the packages of 70-package.sh are made once more from a copy of
# the sources in another folder, built in other folders (a fresh Linux package build, and
# a Windows tree of only the modules the zip holds), and every package must be the same
# bytes as before. Where one differs, the files inside that differ are named.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:?BUILD_DIR must name a built normal build}"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
FIRST="$(dirname "$BUILD_DIR")/packages"
[ -d "$FIRST" ] && [ -n "$(ls -A "$FIRST")" ] || {
    echo "no packages in $FIRST: run 70-package.sh first" >&2; exit 1; }

work="$(mktemp -d /tmp/nym-reproduce.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/elsewhere/sources"
tar -C "$ROOT" --exclude=./build --exclude='./build-*' --exclude=./out --exclude=./.git -cf - . \
    | tar -C "$work/elsewhere/sources" -xf -
NYM_PACKAGE_DIR="$work/second" NYM_PACKAGE_BUILD_DIR="$work/elsewhere/linux-build" \
    NYM_WINDOWS_BUILD_DIR="$work/elsewhere/windows-build" \
    "$work/elsewhere/sources/scripts/package" >"$work/package.log" 2>&1 || {
    cat "$work/package.log" >&2; echo "the second packaging failed" >&2; exit 1; }

unpack() {  # package, folder
    mkdir -p "$2"
    case "$1" in
        *.deb) dpkg-deb -x "$1" "$2/data"; dpkg-deb -e "$1" "$2/control" ;;
        *) (cd "$2" && cmake -E tar xf "$1") ;;
    esac
}
differ=0
for first in "$FIRST"/*; do
    name="$(basename "$first")"
    second="$work/second/$name"
    [ -f "$second" ] || { echo "the second packaging made no $name" >&2; differ=1; continue; }
    if cmp -s "$first" "$second"; then
        echo "ok: $name is the same bytes from $work/elsewhere"
        continue
    fi
    differ=1
    echo "$name differs between the two builds; the files inside that differ:" >&2
    unpack "$first" "$work/unpacked/1/$name"
    unpack "$second" "$work/unpacked/2/$name"
    diff -rq "$work/unpacked/1/$name" "$work/unpacked/2/$name" >&2 \
        || true
done
[ "$differ" -eq 0 ] || { echo "the packages are not reproducible" >&2; exit 1; }
echo "ok: every package is the same bytes when built from another folder"
