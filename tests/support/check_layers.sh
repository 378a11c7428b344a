#!/bin/sh
# The tree's layers, checked on its include lines: dsp/ includes nothing of a plug-in
# format nor of the layers above it, plugin_core/ (what the formats share) nothing of a
# format, and no format folder includes another's. Run from anywhere with the source root.
root="${1:?source root}"
cd "$root" || exit 1
formats="vst2 lv2 vst3 clap"
status=0
check() {  # folder, then the folders it may include
    folder="$1"; shift
    [ -d "$folder" ] || return 0
    for other in $formats editor plugin_core; do
        case " $* " in *" $other "*) continue ;; esac
        [ "$other" = "$folder" ] && continue
        hits="$(grep -rnE "#include [<\"]$other/" "$folder" 2>/dev/null)"
        if [ -n "$hits" ]; then
            echo "$folder/ must not include $other/:"; echo "$hits"; status=1
        fi
    done
}
check dsp
check plugin_core
check presets
check editor
for f in $formats; do check "$f" editor plugin_core; done
[ $status -eq 0 ] && echo "layers: no include crosses from one format or from dsp/ into another"
exit $status
