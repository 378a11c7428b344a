#!/usr/bin/env bash
# A plug-in module hosts can load anywhere: its entry (VSTPluginMain, or the symbols given
# after the module) is all it exports, and it needs nothing beyond the C library, libm and
# the loader (no libstdc++, no libgcc_s); and the C++ runtime linked into
# it comes without its exception machinery, whose emergency buffer would be lost on every
# unload.
set -euo pipefail
module="$1"
shift
if [ $# -eq 0 ]; then set -- VSTPluginMain; fi
entry="$(printf '%s\n' "$@" | sort -u)"
exported="$(nm -D --defined-only "$module" | awk '{print $3}' | sort -u)"
if [ "$exported" != "$entry" ]; then
    echo "exported symbols other than" $entry: >&2
    echo "$exported" >&2
    exit 1
fi
unexpected="$(ldd "$module" | awk '{print $1}' \
    | grep -vE '^(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|/lib64/ld-linux-x86-64\.so\.2|ld-linux-x86-64\.so\.2)$' || true)"
if [ -n "$unexpected" ]; then
    echo "unexpected dependencies:" >&2
    echo "$unexpected" >&2
    exit 1
fi
# Read whole before searching: with pipefail, an early grep -q would fail the pipe.
symbols="$(nm -C "$module")"
if grep -q 'emergency_pool' <<<"$symbols"; then
    echo "the module carries the C++ runtime's exception machinery (its emergency pool):" >&2
    echo "something in it throws, or calls a library function that may" >&2
    exit 1
fi
echo "ok: exports" $entry "only; depends on libc, libm and the loader; no exception runtime"
