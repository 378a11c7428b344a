#!/usr/bin/env bash
# The editor's module: lv2ui_descriptor is its only exported symbol, and the libraries it
# names are X11, cairo, the C library, libm and the loader (its C++ runtime is linked in).
set -euo pipefail
module="$1"
exported="$(nm -D --defined-only "$module" | awk '{print $3}' | sort -u)"
if [ "$exported" != "lv2ui_descriptor" ]; then
    echo "exported symbols other than lv2ui_descriptor:" >&2
    echo "$exported" >&2
    exit 1
fi
needed="$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)"
unexpected="$(echo "$needed" | grep -vxE 'libX11\.so\.6|libcairo\.so\.2|libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2' || true)"
if [ -n "$unexpected" ]; then
    echo "unexpected libraries needed:" >&2
    echo "$unexpected" >&2
    exit 1
fi
for lib in libX11.so.6 libcairo.so.2; do
    echo "$needed" | grep -qx "$lib" || { echo "$lib not among the needed libraries" >&2; exit 1; }
done
echo "ok: exports lv2ui_descriptor only; needs $(echo $needed)"
