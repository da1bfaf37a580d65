-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Run by compare-exports.sh through ardour7-lua:
--   ardour7-lua make-session.lua SESSION_DIR SESSION_NAME FRAMES
-- In an empty session (from ardour7-new_empty_session) adds a stereo master bus, one stereo audio
-- track "Signal" (no inputs connected, outputs to the master bus) and
-- one stereo region of FRAMES samples at the session start, and sets the session range to it.
-- The Lua API has no file import, so the region is made by bouncing the (empty) track: that
-- writes two mono 32-bit float sources in interchange/, whose sample data compare-exports.sh then
-- overwrites with the test signal (wavtool.py inject). Prints "SOURCE <path>" for each of the two
-- sources (left, right) and "DONE" once the session is saved.

local dir, name, frames = arg[1], arg[2], tonumber(arg[3])
assert(dir and name and frames and frames > 0, "usage: make-session.lua SESSION_DIR SESSION_NAME FRAMES")

AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "cannot start the dummy audio engine")

local s = load_session(dir, name)
assert(s, "cannot load session " .. dir .. " " .. name)
assert(s:nominal_sample_rate() == 48000, "session rate is not 48 kHz")

-- ardour7-new_empty_session makes no master bus; the export takes the master bus outputs
if s:master_out():isnil() then
	assert(s:add_master_bus(ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)) == 0, "cannot add a master bus")
end
assert(not s:master_out():isnil(), "no master bus")

local tl = s:new_audio_track(2, 2, nil, 1, "Signal", -1, ARDOUR.TrackMode.Normal, false)
assert(tl:size() == 1, "cannot add the audio track")
local track = tl:front():to_track()
assert(track:n_inputs():n_audio() == 2 and track:n_outputs():n_audio() == 2, "track is not stereo")
for c = 0, 1 do
	local out = track:output():audio(c)
	local dest = s:master_out():input():audio(c):name()
	if not out:connected_to(dest) then out:connect(dest) end
	assert(out:connected_to(s:master_out():input():audio(c):name()),
		"track output " .. c .. " is not connected to the master bus")
end

-- bounce of the empty playlist: silence, FRAMES long, no processing (no endpoint)
local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "signal", false)
assert(region and not region:isnil(), "bounce failed")
assert(region:length():samples() == frames, "bounced region has the wrong length")

-- an "insert region" operation, as when a region is added by hand: Ardour then sets the session range
s:begin_reversible_command("insert region")
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
s:commit_reversible_command(nil)

local range = s:locations():session_range_location()
assert(range, "no session range")
assert(range:start():samples() == 0 and range:_end():samples() == frames,
	"session range is " .. range:start():samples() .. ".." .. range:_end():samples())

for c = 0, 1 do
	local src = region:source(c)
	assert(src and not src:isnil(), "region has no source " .. c)
	print("SOURCE " .. src:to_filesource():path())
end

-- the bounce adds this session's own audio folder, as an absolute path, to the audio search
-- path; a copy of the session would then find each source twice and refuse to load
s:cfg():set_audio_search_path("")

assert(s:save_state("", false, false, false, false, false) == 0, "save failed")
close_session()
print("DONE")
