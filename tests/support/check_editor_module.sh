#!/usr/bin/env bash
# An editor's module (the LV2 UI, nym3bandeq-editor.so): its entry, the second argument, is
# its only exported symbol, and the libraries it names are X11, cairo, the C library, libm
# and the loader (its C++ runtime is linked in).
set -euo pipefail
module="$1"
entry="$2"
exported="$(nm -D --defined-only "$module" | awk '{print $3}' | sort -u)"
if [ "$exported" != "$entry" ]; then
    echo "exported symbols other than $entry:" >&2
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
echo "ok: exports $entry only; needs $(echo $needed)"
