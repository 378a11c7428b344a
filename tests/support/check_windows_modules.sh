#!/usr/bin/env bash
# The Windows modules of a build (its modules.txt: a line per module, its path and then
# its entry points) load on any Windows machine: each exports its entry points and
# nothing else, and imports only DLLs that come with Windows, none of the compiler's
# runtime (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll); and its AVX and
# AVX-512 code never moves 256- or 512-bit values to or from the stack with an aligned
# move: 64-bit Windows keeps the stack aligned to 16 bytes only, GCC for mingw-w64 does not
# realign it for such spills, and an aligned move at an address that is not a multiple of
# the vector's size faults.
set -euo pipefail
list="$1"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
# Lower case; what a plug-in may take from the system. gdiplus.dll (the editor's drawing)
# ships with every Windows since XP.
system_dlls='^(kernel32|user32|gdi32|gdiplus|advapi32|shell32|ole32|oleaut32|comdlg32|msvcrt|ntdll|ws2_32|uuid)\.dll$'

[ -s "$list" ] || { echo "no modules listed in $list" >&2; exit 1; }
failed=0
while read -r module entries; do
    [ -n "$module" ] || continue
    if [ ! -f "$module" ]; then
        echo "$module: missing" >&2; failed=1; continue
    fi
    dump="$("$objdump" -p "$module")"
    # The export table's name pointer section: "[   0] Name" lines after its heading.
    exported="$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                     on && /^[ \t]*\[ *[0-9]+\]/ {print $NF; next}
                     on && NF == 0 {on = 0}' <<<"$dump" | sort -u)"
    wanted="$(tr ' ' '\n' <<<"$entries" | sed '/^$/d' | sort -u)"
    if [ "$exported" != "$wanted" ]; then
        echo "$module: exports" >&2; echo "${exported:-(nothing)}" >&2
        echo "instead of" >&2; echo "$wanted" >&2
        failed=1
    fi
    imports="$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u)"
    unexpected="$(grep -vE "$system_dlls" <<<"$imports" || true)"
    if [ -z "$imports" ] || [ -n "$unexpected" ]; then
        echo "$module: imports DLLs that are not Windows' own: ${unexpected:-(none at all?)}" >&2
        failed=1
    fi
    aligned_spills="$("$objdump" -d --no-show-raw-insn "$module" \
        | grep -E 'vmov(aps|apd|dqa|dqa32|dqa64|ntps|ntpd|ntdq) ' | grep -E '%[yz]mm' | grep -E '\(%r[sb]p\)' || true)"
    if [ -n "$aligned_spills" ]; then
        echo "$module: aligned 256- or 512-bit moves on the stack, which fault on Windows:" >&2
        head -n 5 <<<"$aligned_spills" >&2
        failed=1
    fi
    [ "$failed" -eq 0 ] && echo "ok: $(basename "$module") exports $(tr '\n' ' ' <<<"$wanted")and imports only $(tr '\n' ' ' <<<"$imports")"
done <"$list"
exit "$failed"
