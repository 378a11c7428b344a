#!/usr/bin/env bash
# The Windows editors under wine, on an Xvfb of their own: for each Windows module with an
# editor (CLAP, VST3), the host of editor_wine_host.cpp opens it in a top-level window,
# takes a screenshot, drags the MF handle, types a value into the LF Freq field, and reads
# the values back; editor_wine_check compares all of it with the Linux editor. Then each
# module alone in a folder, without the editor's DLL: it must still load and answer, the
# editor only refusing to open.
#   run.sh <editor_wine_check> <editor-wine.txt of the Windows build> <wine64> <work folder>
set -euo pipefail
check="$1"; list="$2"; wine="$3"; work="$4"
rate=48000  # what the host sets the plug-ins up at
text=250

host="$(awk '$1 == "host" {print $2}' "$list")"
[ -x "$host" ] || { echo "no editor host in $list" >&2; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }

mkdir -p "$work"
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all
read -r x y dx dy fx fy < <("$check" plan --rate "$rate")

inner="$work/inner.sh"
cat >"$inner" <<INNER
set -euo pipefail
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
for format in clap vst3; do
    module="\$(awk -v f=\$format '\$1 == f {print \$2}' "$list")"
    echo "-- \$format: \$(basename "\$module")"
    "$wine" "$host" --format \$format --module "\$(echo "Z:\${module//\//\\\\}")" \
        --shot "\$(echo "Z:$work/\$format.ppm" | tr / '\\\\')" \
        --drag $x $y $dx $dy --type $fx $fy $text \
        --resize 1000 640 "\$(echo "Z:$work/\$format-resized.ppm" | tr / '\\\\')" \
        --again "\$(echo "Z:$work/\$format-again.ppm" | tr / '\\\\')" >"$work/\$format.txt"
    cat "$work/\$format.txt" | grep -v '^value'
    "$check" check --rate $rate --shot "$work/\$format.ppm" --values "$work/\$format.txt" --text $text
    # After the drag and the typing: the host's settings drawn at the new size.
    "$check" shot --rate $rate --size 1000x640 --shot "$work/\$format-resized.ppm" \
        --values "$work/\$format.txt" --text $text
    # Closed and opened again: the values the plug-in holds, nothing pointed at.
    "$check" shot --rate $rate --shot "$work/\$format-again.ppm" --values "$work/\$format.txt" \
        --text $text --pointer away

    # The host's scale (CLAP set_scale, VST3 setContentScaleFactor) before it asks the size.
    "$wine" "$host" --format \$format --module "\$(echo "Z:\${module//\//\\\\}")" --scale 1.5 \
        --shot "\$(echo "Z:$work/\$format-150.ppm" | tr / '\\\\')" >"$work/\$format-150.txt"
    echo "at scale 1.5: \$(grep '^size' "$work/\$format-150.txt" | tr -d '\r')"
    "$check" shot --rate $rate --scale 1.5 --shot "$work/\$format-150.ppm"

    alone="$work/\$format-alone"
    rm -rf "\$alone"; mkdir -p "\$alone"
    cp "\$module" "\$alone/"
    "$wine" "$host" --format \$format --module "\$(echo "Z:\$alone/\$(basename "\$module")" | tr / '\\\\')" \
        --no-editor >"$work/\$format-alone.txt"
    grep -q '^ok' "$work/\$format-alone.txt"
    echo "\$format without its editor DLL: loads, the editor refuses to open"
done
"$wine"server -k 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$inner"
