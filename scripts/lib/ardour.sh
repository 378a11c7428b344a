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

# write_presets_lua FILE SESSION TYPE UID PRESET FILE_PRESET
#   A script that makes a session with one stereo track and the plug-in (ARDOUR.PluginType
#   TYPE, unique id UID) as its insert, and prints, one per line:
#     "listed LABEL|URI"      the presets Ardour's plug-in list offers for it (its menu);
#     "program N LABEL|URI"   for VST3, the instance's program list (URIs VST3-P:UID:NNNN),
#                             as far as Ardour has entries;
#     "before|chosen|file LABEL|VALUE"
#                             every input control at the defaults, after loading PRESET
#                             from the instance's presets by label (a program, for VST3),
#                             and after loading FILE_PRESET by URI (empty: skipped);
#   and "presets done" last. Nothing is exported: it takes a few seconds.
write_presets_lua() {
    local file="$1" session="$2" type="$3" uid="$4" preset="$5" file_preset="$6"
    cat >"$file" <<EOF2
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$session", "presets", 48000), "session not created")
local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.$type and p.unique_id == "$uid" then
    found = true
    for pset in p:get_presets(false):iter() do print("listed " .. pset.label .. "|" .. pset.uri) end
  end
end
assert(found, "Ardour does not list the plug-in")
local track = Session:new_audio_track(2, 2, nil, 1, "EQ", -1, ARDOUR.TrackMode.Normal, true):front()
local eq = ARDOUR.LuaAPI.new_plugin(Session, "$uid", ARDOUR.PluginType.$type, "")
assert(not eq:isnil(), "plug-in not instantiated")
assert(track:add_processor_by_index(eq, 0, nil, true) == 0, "plug-in not inserted")
ARDOUR.LuaAPI.wait_for_process_callback(20, 2000)
local plugin = eq:to_insert():plugin(0)
if ARDOUR.PluginType.$type == ARDOUR.PluginType.VST3 then
  for n = 0, 127 do
    local ps = plugin:preset_by_uri(string.format("VST3-P:$uid:%04d", n))
    if not ps or not ps.valid then break end
    print("program " .. n .. " " .. ps.label .. "|" .. ps.uri)
  end
end
local function values(tag)
  for k = 0, plugin:parameter_count() - 1 do
    local pid = plugin:nth_parameter(k, true)
    if plugin:parameter_is_input(pid) and plugin:parameter_is_control(pid) then
      print(tag .. " " .. plugin:parameter_label(pid) .. "|" .. tostring((ARDOUR.LuaAPI.get_processor_param(eq, k, true))))
    end
  end
end
-- A program reaches Ardour's controls in the first cycle after the choice: wait for it.
values("before")
local chosen = plugin:preset_by_label("$preset")
assert(chosen and chosen.valid, "no preset $preset")
print("loading " .. chosen.uri)
assert(plugin:load_preset(chosen), "preset not loaded")
ARDOUR.LuaAPI.wait_for_process_callback(20, 2000)
values("chosen")
if "$file_preset" ~= "" then
  local from_file = plugin:preset_by_uri("$file_preset")
  assert(from_file and from_file.valid, "no preset $file_preset")
  assert(plugin:load_preset(from_file), "preset file not loaded")
  ARDOUR.LuaAPI.wait_for_process_callback(20, 2000)
  values("file")
end
close_session()
print("presets done")
EOF2
}
