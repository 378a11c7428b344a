#!/usr/bin/env bash
# The packages: scripts/package makes all three from the Windows tree of 30-windows.sh;
# the zip and the archive must hold what hosts look for and their documentation (the
# zip's text files with CRLF line ends); the Debian package must pass lintian with no
# error or warning, and every ELF file in it the hardening checks; it is installed on
# this machine (its manual page shown by man, its bash completion completing), each plug-in loaded from where it put it (the C host and the
# installed command-line host for VST2, lilv's lv2info for LV2, the installed command-line
# host with its default module, the CLAP plug-in; and the session host for VST2, VST3 and
# CLAP, whose output must be that of the tested build's modules, bit for bit), and purged
# again.
set -euo pipefail
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
BUILD_DIR="${BUILD_DIR:?BUILD_DIR must name a built normal build}"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages dpkg-dev lilv-utils lintian devscripts man-db bash-completion

BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
OUT="$(dirname "$BUILD_DIR")/packages"
export NYM_PACKAGE_DIR="$OUT"
export NYM_PACKAGE_BUILD_DIR="$(dirname "$BUILD_DIR")/package-linux"
export NYM_WINDOWS_BUILD_DIR="${WINDOWS_DIR:-$(dirname "$BUILD_DIR")/windows}"
rm -rf "$OUT"
"$ROOT/scripts/package"

version="$(sed -n 's/^project(nym3bandeq VERSION \([0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
revision="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' \
    "$NYM_PACKAGE_BUILD_DIR/CPackConfig.cmake")"
[ -n "$revision" ] || { echo "no Debian revision in the package build" >&2; exit 1; }
work="$(mktemp -d)"
remove_package() {
    if dpkg-query -W nym3bandeq >/dev/null 2>&1; then dpkg --purge nym3bandeq >/dev/null; fi
}
trap 'remove_package; rm -rf "$work"' EXIT

expect_listing() {  # archive, then the files it must hold, exactly
    local archive="$1"; shift
    local listed wanted
    listed="$(cd "$work" && cmake -E tar tf "$archive" | grep -v '/$' | sort)"
    wanted="$(printf '%s\n' "$@" | sort)"
    if [ "$listed" != "$wanted" ]; then
        echo "$(basename "$archive") holds:" >&2; echo "$listed" >&2
        echo "instead of:" >&2; echo "$wanted" >&2
        exit 1
    fi
    echo "ok: $(basename "$archive") holds $(wc -l <<<"$listed") files where hosts look"
}

echo "== cmake --install"
# Into the system folders under the prefix, DESTDIR honoured, nothing into the home folder.
mkdir -p "$work/home"
HOME="$work/home" DESTDIR="$work/staged" cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
for installed in lib/vst/nym3bandeq.so lib/lv2/nym3bandeq.lv2/manifest.ttl \
    lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/Nym3BandEQ.so lib/clap/nym3bandeq.clap \
    bin/nym3bandeq share/man/man1/nym3bandeq.1.gz share/doc/nym3bandeq/LICENSE; do
    [ -e "$work/staged/usr/$installed" ] || {
        echo "cmake --install --prefix /usr put no $installed under DESTDIR" >&2; exit 1; }
done
[ -z "$(ls -A "$work/home")" ] || { echo "cmake --install wrote into the home folder" >&2; exit 1; }
# The home folders only when asked, and the system folders again when no longer asked;
# a folder chosen by hand stays.
install_dirs() {  # configure options...
    cmake -S "$ROOT" -B "$work/configured" -DNYM_BUILD_TESTS=OFF -DNYM_BUILD_BENCH=OFF \
        -DNYM_BUILD_SESSIONS=OFF "$@" >/dev/null
    cmake -L -N "$work/configured" | sed -n 's/^NYM_\(VST\|LV2\|VST3\|CLAP\)_INSTALL_DIR:STRING=//p' \
        | tr '\n' ' '
}
expect_dirs() {  # what, wanted, found
    [ "$2" = "$3" ] || { echo "$1: install folders '$3' instead of '$2'" >&2; exit 1; }
}
home_dirs="$HOME/.clap $HOME/.lv2 $HOME/.vst3 $HOME/.vst "
expect_dirs "by default" "lib/clap lib/lv2 lib/vst3 lib/vst " "$(install_dirs)"
expect_dirs "NYM_INSTALL_TO_HOME=ON" "$home_dirs" "$(install_dirs -DNYM_INSTALL_TO_HOME=ON)"
expect_dirs "NYM_INSTALL_TO_HOME=OFF again" "lib/clap lib/lv2 lib/vst3 lib/vst " \
    "$(install_dirs -DNYM_INSTALL_TO_HOME=OFF)"
expect_dirs "a folder chosen by hand" "$HOME/.clap $HOME/.lv2 $HOME/.vst3 /opt/vst " \
    "$(install_dirs -DNYM_VST_INSTALL_DIR=/opt/vst -DNYM_INSTALL_TO_HOME=ON)"
rm -rf "$work/configured"
# A tree configured before the option cached the home folder as a path.
expect_dirs "a tree from before" "lib/clap lib/lv2 lib/vst3 lib/vst " \
    "$(install_dirs -DNYM_VST_INSTALL_DIR:PATH="$HOME/.vst")"
rm -rf "$work/configured"
echo "ok: cmake --install puts everything under the prefix; the home folders only with NYM_INSTALL_TO_HOME"

# The names `nym3bandeq presets` lists as factory presets, one a line.
factory_preset_names() {
    "$BUILD_DIR/tools/nym3bandeq" presets | sed -n '/^factory presets/,/^user presets/p' | sed '1d;$d' \
        | cut -c3-20 | sed 's/ *$//'
}

echo "== the Windows zip"
zip="$OUT/Nym3BandEQ-$version-windows-x64.zip"
top="Nym3BandEQ-$version-windows-x64"
zipped_vst3="VST3/Nym3BandEQ.vst3/Contents/x86_64-win/Nym3BandEQ.vst3"
# The factory presets as .vstpreset files, one per preset `nym3bandeq presets` lists, in the
# folder that INSTALL.txt tells to copy into Documents.
zipped_vstpresets=()
while IFS= read -r name; do
    zipped_vstpresets+=("$top/VST3 Presets/KX/Nym3BandEQ/$name.vstpreset")
done < <(factory_preset_names)
expect_listing "$zip" "$top/INSTALL.txt" "$top/LICENSE.txt" "$top/README.md" \
    "$top/VST2/nym3bandeq.dll" "$top/$zipped_vst3" "$top/CLAP/nym3bandeq.clap" \
    "$top/$(dirname "$zipped_vst3")/nym3bandeq-editor.dll" "$top/CLAP/nym3bandeq-editor.dll" \
    "${zipped_vstpresets[@]}"
(cd "$work" && cmake -E tar xf "$zip")
for text in INSTALL.txt LICENSE.txt README.md; do
    lines="$(wc -l <"$work/$top/$text")"
    crlf_lines="$(grep -c $'\r$' "$work/$top/$text" || true)"
    if [ "$lines" -lt 2 ] || [ "$crlf_lines" != "$lines" ]; then
        echo "$text: $crlf_lines of $lines lines end in CRLF" >&2; exit 1
    fi
done
echo "ok: INSTALL.txt, LICENSE.txt and README.md end every line with CRLF"
grep -q 'come with their editor (nym3bandeq-editor.dll' "$work/$top/INSTALL.txt"
grep -q '^Copyright (c) [0-9-]* KX'$'\r''$' "$work/$top/LICENSE.txt"
grep -q 'VST2\\nym3bandeq.dll' "$work/$top/INSTALL.txt"
grep -q 'VST3\\Nym3BandEQ.vst3\\' "$work/$top/INSTALL.txt"
grep -q '%CommonProgramFiles%\\VST3' "$work/$top/INSTALL.txt"
grep -q 'CLAP\\nym3bandeq.clap' "$work/$top/INSTALL.txt"
grep -q '%CommonProgramFiles%\\CLAP' "$work/$top/INSTALL.txt"
printf '%s\n' "$work/$top/VST2/nym3bandeq.dll VSTPluginMain" \
    "$work/$top/$zipped_vst3 GetPluginFactory InitDll ExitDll" \
    "$work/$top/CLAP/nym3bandeq.clap clap_entry" >"$work/zipped-modules.txt"
"$ROOT/tests/support/check_windows_modules.sh" "$work/zipped-modules.txt"

echo "== the Linux archive"
top="Nym3BandEQ-$version-linux-x86_64"
# The factory presets as .vstpreset files, one per preset `nym3bandeq presets` lists.
vstpresets=()
while IFS= read -r name; do
    vstpresets+=("$top/share/vst3/presets/KX/Nym3BandEQ/$name.vstpreset")
done < <(factory_preset_names)
expect_listing "$OUT/$top.tar.gz" "$top/bin/nym3bandeq" "$top/lib/vst/nym3bandeq.so" \
    "$top/share/man/man1/nym3bandeq.1.gz" "$top/share/bash-completion/completions/nym3bandeq" \
    "$top/share/doc/nym3bandeq/README.md" "$top/share/doc/nym3bandeq/LICENSE" \
    "$top/share/doc/nym3bandeq/CHANGELOG.md" \
    "$top/lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/Nym3BandEQ.so" \
    "$top/lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/nym3bandeq-editor.so" \
    "$top/lib/clap/nym3bandeq.clap" "$top/lib/clap/nym3bandeq-editor.so" \
    "$top/lib/lv2/nym3bandeq.lv2/manifest.ttl" "$top/lib/lv2/nym3bandeq.lv2/nym3bandeq.ttl" \
    "$top/lib/lv2/nym3bandeq.lv2/nym3bandeq.so" "$top/lib/lv2/nym3bandeq.lv2/nym3bandeq_ui.so" \
    "$top/lib/lv2/nym3bandeq.lv2/presets.ttl" "${vstpresets[@]}"

# The editor module once: in the VST3 bundle a relative link to the one beside the .clap,
# which still resolves where the tree is unpacked.
mkdir -p "$work/archive"
tar -xzf "$OUT/$top.tar.gz" -C "$work/archive"
bundled_editor="$work/archive/$top/lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/nym3bandeq-editor.so"
[ -L "$bundled_editor" ] && [ "$(readlink "$bundled_editor")" = ../../../../clap/nym3bandeq-editor.so ] \
    && cmp -s "$bundled_editor" "$work/archive/$top/lib/clap/nym3bandeq-editor.so" || {
    echo "the archive's VST3 bundle does not link its editor module to lib/clap" >&2; exit 1; }
echo "ok: the archive holds the editor module once, linked from the VST3 bundle"

echo "== the Debian package, checked"
deb="$OUT/nym3bandeq_${version}-${revision}_amd64.deb"
fields="$(dpkg-deb -f "$deb" Maintainer Homepage Provides)"
if grep -qi 'invalid' <<<"$fields"; then echo "$fields" >&2; echo "placeholder fields" >&2; exit 1; fi
grep -qx 'Provides: lv2-plugin, vst-plugin, vst3-plugin, clap-plugin' <<<"$fields" || {
    echo "$fields" >&2; echo "the package does not provide every plug-in format" >&2; exit 1; }
# lintian: no error and no warning; the one override is the package's own, for the
# first changelog entry closing no Debian bug (packaging/lintian-overrides).
lintian_log="$work/lintian.log"
lintian_status=0
lintian --display-info --show-overrides "$deb" >"$lintian_log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$lintian_log" || true
overrides="$(sed -n 's/^O: nym3bandeq: \([^ ]*\).*/\1/p' "$lintian_log" | sort -u)"
if [ "$lintian_status" -ne 0 ] || grep -qE '^(E|W): ' "$lintian_log" \
    || [ "$overrides" != initial-upload-closes-no-bugs ]; then
    echo "lintian is not clean (status $lintian_status; overrides: $overrides)" >&2; exit 1
fi
echo "ok: lintian reports no error and no warning"
# Hardening: every ELF file with the stack protector, full RELRO and immediate binding
# (hardening-check; the executable as PIE); and, as only the compiler sees where a checked
# function applies (the VST2 and LV2 modules call none whose size is unknown), every file
# compiled for the package with _FORTIFY_SOURCE=2 and the stack protector. Control-flow
# protection cannot be had while the static C++ runtime and the C start files that
# Debian ships lack it.
mkdir -p "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
mapfile -t elf_files < <(find "$work/deb" -type f -exec readelf -h {} \; -print 2>/dev/null \
    | grep "^$work/deb/" | sort)
[ "${#elf_files[@]}" -ge 7 ] || { echo "only ${#elf_files[@]} ELF files in the package" >&2; exit 1; }
hardening-check --nofortify --nocfprotection "${elf_files[@]}" >"$work/hardening.log" || {
    cat "$work/hardening.log" >&2; echo "a binary lacks a hardening feature" >&2; exit 1; }
unfortified="$(python3 - "$NYM_PACKAGE_BUILD_DIR/compile_commands.json" <<'PY'
import json, sys
for unit in json.load(open(sys.argv[1])):
    command = unit.get("command") or " ".join(unit.get("arguments", []))
    if "-D_FORTIFY_SOURCE=2" not in command or "-fstack-protector-strong" not in command:
        print(unit["file"])
PY
)"
[ -z "$unfortified" ] || { echo "compiled without the hardening flags:" >&2; echo "$unfortified" >&2; exit 1; }
echo "ok: ${#elf_files[@]} ELF files hardened (stack protector, RELRO, BIND_NOW, PIE host)," \
    "every source compiled with _FORTIFY_SOURCE=2"

echo "== the Debian package, installed"
remove_package  # one left by an earlier run
dpkg -i "$deb" >/dev/null
test -f /usr/lib/vst/nym3bandeq.so
test -f /usr/lib/lv2/nym3bandeq.lv2/manifest.ttl
test -f /usr/lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/Nym3BandEQ.so
test -f /usr/lib/clap/nym3bandeq.clap
test -f /usr/lib/clap/nym3bandeq-editor.so
test -x /usr/bin/nym3bandeq

C_HOST="$BUILD_DIR/tests/vst2/module/c_host"
[ -x "$C_HOST" ] || { echo "no C host at $C_HOST: build first" >&2; exit 1; }
"$C_HOST" /usr/lib/vst/nym3bandeq.so
"$ROOT/tests/support/check_module_file.sh" /usr/lib/vst/nym3bandeq.so VSTPluginMain

# lilv finds the bundle in the system folder by itself (no LV2_PATH).
mkdir -p "$work/home"
info="$(env -u LV2_PATH HOME="$work/home" lv2info urn:kx:nym3bandeq)"
grep -q 'Bundle: *file:///usr/lib/lv2/nym3bandeq.lv2/' <<<"$info" || {
    echo "$info" >&2; echo "lv2info did not find the installed bundle" >&2; exit 1; }
grep -q 'Binary: *file:///usr/lib/lv2/nym3bandeq.lv2/nym3bandeq.so' <<<"$info"
echo "ok: lv2info loads urn:kx:nym3bandeq from /usr/lib/lv2"
# The bundle's licence and version, stated once across its data files.
triples="$(for ttl in /usr/lib/lv2/nym3bandeq.lv2/*.ttl; do sordi "file://$ttl"; done 2>/dev/null)"
lv2_version_of() {  # the one value of lv2:minorVersion or lv2:microVersion
    grep "^<urn:kx:nym3bandeq> <http://lv2plug.in/ns/lv2core#$1> " <<<"$triples" \
        | sed 's/.*> "\([0-9]*\)".*/\1/'
}
grep -qx '<urn:kx:nym3bandeq> <http://usefulinc.com/ns/doap#license> <http://opensource.org/licenses/MIT> \.' \
    <<<"$triples" || { echo "the LV2 bundle states no MIT licence" >&2; exit 1; }
[ "$(lv2_version_of minorVersion).$(lv2_version_of microVersion)" = "$(cut -d. -f2,3 <<<"$version")" ] || {
    echo "the LV2 bundle's version is $(lv2_version_of minorVersion | tr '\n' ' ')." \
        "$(lv2_version_of microVersion | tr '\n' ' '), not that of $version" >&2; exit 1; }
echo "ok: the LV2 bundle states the MIT licence and version $version"

"$ROOT/tests/support/check_module_file.sh" /usr/lib/clap/nym3bandeq.clap clap_entry
for editor in /usr/lib/clap/nym3bandeq-editor.so \
    /usr/lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/nym3bandeq-editor.so; do
    "$ROOT/tests/support/check_editor_module.sh" "$editor" nym_editor_entry
done
"$ROOT/tests/support/check_module_file.sh" \
    /usr/lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/Nym3BandEQ.so \
    GetPluginFactory ModuleEntry ModuleExit

# The session host loads each installed module as that format's hosts do and runs the fixed
# sessions through it; the packaged modules are stripped copies from a build of their own,
# and must sound exactly as the tested build's.
SESSION_HOST="$BUILD_DIR/tests/sessions/nym_session_host"
[ -x "$SESSION_HOST" ] || { echo "no session host at $SESSION_HOST: build first" >&2; exit 1; }
same_sessions() {  # format, installed module, the build's module
    "$SESSION_HOST" run --format "$1" --module "$2" --out "$work/$1-installed" >/dev/null
    "$SESSION_HOST" run --format "$1" --module "$3" --out "$work/$1-built" >/dev/null
    "$SESSION_HOST" compare "$work/$1-built" "$work/$1-installed" >/dev/null || {
        "$SESSION_HOST" compare "$work/$1-built" "$work/$1-installed" >&2 || true
        echo "$2 does not sound as $3" >&2; exit 1; }
    echo "ok: $2 runs the sessions with the bits of the tested build"
}
same_sessions vst2 /usr/lib/vst/nym3bandeq.so "$BUILD_DIR/vst2/nym3bandeq.so"
same_sessions vst3 /usr/lib/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/Nym3BandEQ.so \
    "$BUILD_DIR/vst3/Nym3BandEQ.vst3/Contents/x86_64-linux/Nym3BandEQ.so"
same_sessions clap /usr/lib/clap/nym3bandeq.clap "$BUILD_DIR/clap/nym3bandeq.clap"

# The installed host on the path finds the installed modules with no help: with an empty
# home folder, no search path set and no module under /usr/local, /usr/lib/clap and
# /usr/lib/vst are the only places they can be. Its default is the CLAP plug-in.
for local_module in /usr/local/lib/vst/nym3bandeq.so /usr/local/lib/clap/nym3bandeq.clap; do
    [ ! -e "$local_module" ] || { echo "$local_module is there" >&2; exit 1; }
done
installed_host() {
    (cd "$work" && env -u VST_PATH -u LXVST_PATH -u CLAP_PATH -u NYM3BANDEQ_PLUGIN \
        HOME="$work/home" nym3bandeq "$@")
}
host_info="$(installed_host info)"
grep -q '^plug-in */usr/lib/clap/nym3bandeq\.clap$' <<<"$host_info" || {
    echo "$host_info" >&2; echo "the installed host did not load /usr/lib/clap/nym3bandeq.clap" >&2
    exit 1; }
grep -q '^id *com.kx.nym3bandeq$' <<<"$host_info"
grep -q '^latency *45 samples, reported by the plug-in.*agrees' <<<"$host_info"
echo "ok: $(command -v nym3bandeq) runs the CLAP plug-in in /usr/lib/clap"
host_info="$(installed_host info --plugin nym3bandeq.so)"
grep -q '^effect *Nym3BandEQ' <<<"$host_info"
grep -q '45 samples measured' <<<"$host_info"
echo "ok: $(command -v nym3bandeq) runs the module in /usr/lib/vst"

# The manual page: found by man, rendered without a warning, every subcommand in it.
[ "$(man -w nym3bandeq)" = /usr/share/man/man1/nym3bandeq.1.gz ]
man_text="$(MANWIDTH=80 man nym3bandeq 2>"$work/man.err" | col -b)"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; echo "man reported problems" >&2; exit 1; }
man --warnings -E UTF-8 -l -Tutf8 -Z /usr/share/man/man1/nym3bandeq.1.gz >/dev/null 2>"$work/man.err"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; echo "the manual page has groff warnings" >&2; exit 1; }
for subcommand in info render response bench; do
    grep -qE "^ +nym3bandeq +$subcommand( |$)" <<<"$man_text" || {
        echo "the manual page has no synopsis of $subcommand" >&2; exit 1; }
done
echo "ok: man nym3bandeq shows the manual page with info, render, response and bench"
# The completion, as bash-completion loads it: subcommands, and for --set the names of
# the module in use (here the installed VST2 module's eight-character ones).
completions="$(env -u VST_PATH -u LXVST_PATH HOME="$work/home" bash -c '
    . /usr/share/bash-completion/bash_completion
    __load_completion nym3bandeq || exit 1
    complete_words() {
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
        _nym3bandeq nym3bandeq "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s|" "${COMPREPLY[@]}"; echo
    }
    complete_words nym3bandeq re
    complete_words nym3bandeq render in.wav --plugin nym3bandeq.so --set "MF"
')"
[ "$(sed -n 1p <<<"$completions")" = "render|response|" ] \
    && [ "$(sed -n 2p <<<"$completions")" = "MF Quali=|MF Frequ=|MF Level=|" ] || {
    echo "$completions" >&2; echo "the bash completion does not complete" >&2; exit 1; }
echo "ok: the bash completion completes subcommands and the module's parameter names"
test -f /usr/share/doc/nym3bandeq/copyright
zcat /usr/share/doc/nym3bandeq/changelog.Debian.gz | head -1 \
    | grep -qx "nym3bandeq ($version-$revision) unstable; urgency=medium"

remove_package
for gone in /usr/lib/vst/nym3bandeq.so /usr/lib/lv2/nym3bandeq.lv2 /usr/lib/vst3/Nym3BandEQ.vst3 \
    /usr/lib/clap/nym3bandeq.clap /usr/lib/clap/nym3bandeq-editor.so /usr/bin/nym3bandeq \
    /usr/share/man/man1/nym3bandeq.1.gz /usr/share/doc/nym3bandeq; do
    [ ! -e "$gone" ] || { echo "$gone is left after removal" >&2; exit 1; }
done
echo "ok: the package installs, loads and removes cleanly"
