#!/usr/bin/env bash
# Tries the bundle in Ardour without a display or a sound card: Ardour's headless Lua session
# tool on its dummy backend adds the stereo plug-in to a track, lists its controls, loads a preset,
# saves the session and loads it again. Needs Debian's ardour package (not among those
# sonavilla.sh installs); not part of the test run.
#
#   lv2/try-in-ardour.sh [BUNDLE_FOLDER]   (default build/lv2)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export LV2_PATH=$(cd "${1:-$root/build/lv2}" && pwd)
lua=$(command -v ardour7-lua || command -v ardour8-lua || true)
[ -n "$lua" ] || { echo "try-in-ardour: no ardour*-lua; apt-get install ardour" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/create.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start()
local s = create_session("$work/session", "session", 48000)
assert(s, "no session")
local track = s:new_audio_track(2, 2, nil, 1, "Verb", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "urn:sonavilla:lv2:stereo", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "Ardour does not find the plug-in")
track:add_processor_by_index(p, 0, nil, true)
local insert = p:to_plugininsert()
local plug = insert:plugin(0)
print("plug-in: " .. plug:name())
for c = 0, 26 do
  print(string.format("  %-24s %s", plug:parameter_label(plug:nth_parameter(c, true)),
                      tostring(ARDOUR.LuaAPI.get_plugin_insert_param(insert, c))))
end
local preset = plug:preset_by_label("FX Karplus Strong")
assert(preset, "no preset FX Karplus Strong")
print("preset FX Karplus Strong loaded: " .. tostring(plug:load_preset(preset)))
ARDOUR.LuaAPI.usleep(1000000)
s:save_state("")
close_session()
LUA

cat >"$work/reload.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start()
local s = load_session("$work/session", "session")
assert(s, "the session does not load")
local insert = s:route_by_name("Verb"):nth_plugin(0):to_plugininsert()
local plug = insert:plugin(0)
print("reloaded: " .. plug:name())
for c = 0, 5 do
  print(string.format("  %-24s %s", plug:parameter_label(plug:nth_parameter(c, true)),
                      tostring(ARDOUR.LuaAPI.get_plugin_insert_param(insert, c))))
end
close_session()
LUA

"$lua" "$work/create.lua" 2>&1 | grep -E '^(plug-in|  |preset|Error)'
state=$(find "$work/session/plugins" -name state.ttl | head -n 1)
echo "saved with the session: current program \"$(sed -n '/bank-chunk/{n;n;n;n;n;p}' "$state")\""
"$lua" "$work/reload.lua" 2>&1 | grep -E '^(reloaded|  |Error)'
