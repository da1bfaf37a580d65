-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Run by presets.sh through ardour7-lua, on a session saved by insert-plugin.lua:
--   ardour7-lua read-controls.lua SESSION_DIR SESSION_NAME EXPECT
-- Reopens the session and reads Ardour's own controls of the plug-in on the track "Signal" (its
-- generic sliders and automation lanes show these): each parameter named in EXPECT ("name=value,...",
-- values on the plug-in's 0..100 scale) must read its value, as the session saved it. Prints one
-- "SAVED-VALUE" line per parameter and "DONE".

local dir, name, expect = arg[1], arg[2], arg[3]
assert(dir and name and expect, "usage: read-controls.lua SESSION_DIR SESSION_NAME name=value,...")

AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "cannot start the dummy audio engine")
local s = load_session(dir, name)
assert(s, "cannot load session " .. dir .. " " .. name)
local route = s:route_by_name("Signal")
assert(route and not route:isnil(), "no track Signal")

local proc = route:nth_plugin(0)
assert(proc and not proc:isnil(), "the track holds no plug-in")
local plugin = proc:to_insert():plugin(0)
local auto = proc:to_automatable()
local controls = {}
for param in auto:all_automatable_params():iter() do
	local c = auto:automation_control(param, false)
	if c and not c:isnil() and param:type() == ARDOUR.AutomationType.PluginAutomation then
		local label = c:desc().label
		if label == "" then label = plugin:parameter_label(param:id()) end
		controls[label:lower()] = c
	end
end

for key, value in expect:gmatch("([^,=]+)=([^,]+)") do
	local c = assert(controls[key:lower()], "Ardour has no control " .. key .. " for the plug-in")
	local want = assert(tonumber(value), "bad value " .. value)
	-- a VST3 control reads 0..1 (its normalised value), a control port 0..100
	if c:lower() == 0 and c:upper() == 1 then want = want / 100 end
	local got = c:get_value()
	assert(math.abs(got - want) <= 1e-6 * math.max(1, math.abs(want)),
		string.format("after the reopen %s reads %.9g, the session saved %.9g", key, got, want))
	print(string.format("SAVED-VALUE %s=%s: reads %.9g after the reopen", key, value, got))
end
close_session()
print("DONE")
