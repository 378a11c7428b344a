# Sourced by the scripts that drive Ardour's headless session interpreter.
#
# Ardour 7's interpreter sometimes aborts in its own export code: "double free or
# corruption" while the engine thread finishes an export (ExportHandler::finish_timespan)
# or while Lua collects the SimpleExport object, with nothing of the plug-in on the stack
# and with older builds of the module as much as with the current one (about one run in
# ten here). So each run goes under gdb: a run that ends with the script's last line passes;
# a crash whose stack passes through one of our modules fails at once; a crash inside
# Ardour alone is reported with its stack and the run is tried again, three times in all.
# Any other ending fails.

ARDOUR_LUA_ATTEMPTS=3

# run_ardour_lua INTERPRETER SCRIPT LOG LAST_LINE SECONDS
run_ardour_lua() {
    local interpreter="$1" script="$2" log="$3" last_line="$4" seconds="$5" attempt
    for ((attempt = 1; attempt <= ARDOUR_LUA_ATTEMPTS; attempt++)); do
        # The interpreter is a shell script that sets its paths and execs the program;
        # gdb follows the exec.
        timeout "$seconds" gdb -q -batch -nx -iex 'set debuginfod enabled off' \
            -ex 'handle SIGPIPE nostop noprint' -ex 'set print thread-events off' \
            -ex run -ex bt --args /bin/sh "$interpreter" "$script" >"$log" 2>&1 || true
        grep -q "^$last_line" "$log" && return 0
        local crash
        crash="$(sed -n '/received signal/,$p' "$log")"
        if [ -z "$crash" ]; then
            return 1
        fi
        if grep -qi 'nym3bandeq' <<<"$crash"; then
            echo "Ardour crashed inside our module" >&2
            return 1
        fi
        echo "Ardour crashed in its own code (attempt $attempt of $ARDOUR_LUA_ATTEMPTS):"
        grep -E '^(Thread|#[0-9]+ )' <<<"$crash" | head -n 14 | cut -c1-160
    done
    return 1
}

# An export format of the distribution's (32-bit float WAV, no dither, no normalising)
# under a preset of our own, written into the export folder of Ardour's configuration.
ARDOUR_FLOAT_PRESET=6f1c2a4e-7d3b-4a5e-9c1f-3b2d8e0a4f11

# write_float_export_preset FOLDER
write_float_export_preset() {
    cat >"$1/nym-float.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$ARDOUR_FLOAT_PRESET" name="Float WAV, sample-exact">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF
}

# write_render_lua FILE SESSION OUT_DIR FRAMES SETTINGS_LUA
#   A script that loads SESSION (snapshot "render", its track "EQ" with the plug-in as its
#   first insert), exports its first FRAMES frames at the defaults into OUT_DIR/defaults,
#   then runs SETTINGS_LUA (statements on `eq`, the plug-in) and exports into
#   OUT_DIR/boosted, with the preset above; it prints "rendered" last.
write_render_lua() {
    local file="$1" session="$2" out_dir="$3" frames="$4" settings="$5"
    cat >"$file" <<EOF
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session("$session", "render"), "session not loaded")
local eq = Session:route_by_name("EQ"):nth_plugin(0)
assert(not eq:isnil(), "the track has lost its plug-in")
ARDOUR.LuaAPI.wait_for_process_callback(20, 5)
local function export(name)
  local e = Session:simple_export()
  e:set_name(name)
  e:set_folder("$out_dir/" .. name)
  e:set_range(0, $frames)
  assert(e:set_preset("$ARDOUR_FLOAT_PRESET"), "export preset not found")
  assert(e:check_outputs(), "nothing to export")
  assert(e:run_export(), "export failed")
end
export("defaults")
$settings
ARDOUR.LuaAPI.wait_for_process_callback(20, 5)
export("boosted")
close_session()
print("rendered")
EOF
}
