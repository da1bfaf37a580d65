-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Run by compare-exports.sh and presets.sh through ardour7-lua:
--   ardour7-lua insert-plugin.lua SESSION_DIR SESSION_NAME FORMAT WHICH PARAMS [PRESET [EXPECT]]
-- FORMAT is vst3 or lv2. WHICH names the plug-in: for vst3 the bundle directory (the plug-in is
-- the one Ardour found inside it), for lv2 its URI. PARAMS is "name=value,..." with values on the
-- plug-in's own 0..100 scale, e.g. "attack=50,sustain=20,mix=100".
-- Inserts the plug-in pre-fader on the track "Signal", loads the preset named PRESET from the
-- plug-in's preset list if one is given, checks that the parameters named in EXPECT (same form as
-- PARAMS) then read the values given there, sets each parameter named in PARAMS and saves.
--
-- How a value reaches each format: Ardour shows a VST3 parameter on the controller's "plain"
-- scale, which for a JUCE plug-in is the normalised 0..1 value, so value/100 is set; an LV2
-- parameter (a patch:writable property, or a control port) has the plug-in's range, 0..100, so
-- the value is set as it is. A parameter whose range is neither is set unchanged if the value is
-- inside it (only for trying other plug-ins).
-- Prints one "PRESET-VALUE" line per parameter in EXPECT, one "PARAM" line per parameter in PARAMS,
-- a "PLUGIN" line, and "DONE" once the session is saved.

local dir, name, format, which, params, preset, expect = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7]
assert(dir and name and format and which and params,
	"usage: insert-plugin.lua SESSION_DIR SESSION_NAME vst3|lv2 BUNDLE_OR_URI name=value,...")

AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "cannot start the dummy audio engine")

local s = load_session(dir, name)
assert(s, "cannot load session " .. dir .. " " .. name)
local route = s:route_by_name("Signal")
assert(route and not route:isnil(), "no track Signal")

-- find the plug-in among those Ardour discovered
local ptype, match
if format == "vst3" then
	ptype = ARDOUR.PluginType.VST3
	local prefix = which:gsub("/+$", "") .. "/"
	match = function(p) return p.path:sub(1, #prefix) == prefix end
elseif format == "lv2" then
	ptype = ARDOUR.PluginType.LV2
	match = function(p) return p.unique_id == which end
else
	error("unknown format " .. format)
end
local found = {}
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.type == ptype and match(p) then found[p.unique_id] = p end
end
local uid, pname, pinfo, n = nil, nil, nil, 0
for k, v in pairs(found) do uid, pname, pinfo, n = k, v.name, v, n + 1 end
assert(n == 1, "Ardour found " .. n .. " " .. format .. " plug-ins for " .. which)

-- a preset, picked by its name from the plug-in's preset list: Ardour loads it into the new
-- instance (for the VST3, the .vstpreset file, as its plug-in window's preset menu does)
if preset and preset ~= "" then
	local listed = false
	for record in pinfo:get_presets(false):iter() do
		listed = listed or record.label == preset
	end
	assert(listed, "Ardour lists no preset " .. preset)
end

local proc = ARDOUR.LuaAPI.new_plugin(s, uid, ptype, preset or "")
assert(proc and not proc:isnil(), "cannot instantiate " .. uid)
assert(route:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
local insert = proc:to_insert()
local plugin = insert:plugin(0)

-- the plug-in's controls by lower-case label: control ports and VST3 parameters are
-- PluginAutomation controls; LV2 parameters a plug-in declares as patch:writable properties (as
-- JUCE's LV2 wrapper does) are property controls, set by Ardour with patch:Set messages
local auto = proc:to_automatable()
local controls = {}
for param in auto:all_automatable_params():iter() do
	local c = auto:automation_control(param, false)
	local is_port = param:type() == ARDOUR.AutomationType.PluginAutomation
	if c and not c:isnil() and (is_port or c:name():sub(1, 9) == "property-") then
		local label = c:desc().label
		if label == "" and is_port then label = plugin:parameter_label(param:id()) end
		controls[label:lower()] = { ctrl = c, label = label, kind = is_port and "parameter" or "property", id = param:id() }
	end
end

-- a value on the plug-in's 0..100 scale as the control's own (see above)
local function control_value(c, plain)
	local lo, hi = c.ctrl:lower(), c.ctrl:upper()
	if lo == 0 and hi == 1 then
		return plain / 100
	elseif lo == 0 and hi == 100 then
		return plain
	elseif plain >= lo and plain <= hi then
		return plain
	end
	error(string.format("parameter %s has range %g..%g", c.label, lo, hi))
end

-- what the preset set, as Ardour's controls read it from the plug-in
for key, value in (expect or ""):gmatch("([^,=]+)=([^,]+)") do
	local c = controls[key:lower()]
	assert(c, "plug-in has no parameter " .. key)
	local v = control_value(c, assert(tonumber(value), "bad value " .. value))
	local got = c.ctrl:get_value()
	assert(math.abs(got - v) <= 1e-6 * math.max(1, math.abs(v)),
		string.format("after the preset %s reads %.9g, the preset holds %.9g", c.label, got, v))
	print(string.format("PRESET-VALUE %s=%s: %s %d '%s' reads %.9g", key, value, c.kind, c.id, c.label, got))
end

for key, value in params:gmatch("([^,=]+)=([^,]+)") do
	local c = controls[key:lower()]
	assert(c, "plug-in has no parameter " .. key)
	local v = control_value(c, assert(tonumber(value), "bad value " .. value))
	c.ctrl:set_value(v, PBD.GroupControlDisposition.NoGroup)
	local got = c.ctrl:get_value()
	assert(math.abs(got - v) <= 1e-6 * math.max(1, math.abs(v)), string.format("%s reads back %.9g, set %.9g", c.label, got, v))
	print(string.format("PARAM %s=%s: %s %d '%s' range %g..%g set %.9g", key, value, c.kind, c.id, c.label,
		c.ctrl:lower(), c.ctrl:upper(), got))
end

-- Ardour 7.3 keeps no value for an LV2 property control in the session: the value survives only in
-- the plug-in's own LV2 state, so the patch:Set messages must reach the plug-in (in its run call)
-- before the state is saved. Let a few process cycles go by (without this wait the saved state
-- still holds the defaults).
assert(ARDOUR.LuaAPI.wait_for_process_callback(8, 5000), "the engine does not process")

print(string.format("PLUGIN %s '%s' %s: %d instance(s), in %d out %d, latency %d", format, pname, uid,
	insert:get_count(), insert:input_streams():n_audio(), insert:output_streams():n_audio(), insert:signal_latency()))
assert(insert:active(), "plug-in is not active")

assert(s:save_state("", false, false, false, false, false) == 0, "save failed")
close_session()
print("DONE")
