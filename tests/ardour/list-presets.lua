-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Run by presets.sh through ardour7-lua:
--   ardour7-lua list-presets.lua FORMAT WHICH
-- Prints one "PRESET label|uri" line for each preset Ardour lists for the plug-in (FORMAT vst3
-- with WHICH its bundle directory, or lv2 with WHICH its URI), as its plug-in window's preset
-- menu shows them, then "DONE".

local format, which = arg[1], arg[2]
assert(format and which, "usage: list-presets.lua vst3|lv2 BUNDLE_OR_URI")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "cannot start the dummy audio engine")

local ptype, match
if format == "vst3" then
	ptype = ARDOUR.PluginType.VST3
	local prefix = which:gsub("/+$", "") .. "/"
	match = function(p) return p.path:sub(1, #prefix) == prefix end
else
	ptype = ARDOUR.PluginType.LV2
	match = function(p) return p.unique_id == which end
end

local n = 0
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.type == ptype and match(p) then
		n = n + 1
		for record in p:get_presets(false):iter() do
			print(string.format("PRESET %s|%s", record.label, record.uri))
		end
	end
end
assert(n == 1, "Ardour found " .. n .. " " .. format .. " plug-ins for " .. which)
print("DONE")
