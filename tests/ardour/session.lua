-- One step of the Ardour host test, run by Ardour's headless Lua interpreter
-- on the "None (Dummy)" audio backend. The test passes the step and its data
-- in the environment and reads back the lines this prints that start "kv7 ".
--
--   create  a session with the tracks of KV7_TRACKS ("name,channels,pedal;..."),
--           each holding one region of KV7_LENGTH samples whose files the
--           test then fills with audio
--   render  each track's pedal in KV7_FORMAT (VST3 or LV2) on it, the tracks
--           bounced through it with Sustain automated to
--           KV7_AUTOMATED_SUSTAIN, then at each of KV7_SETTINGS
--           ("sustain,tone,volume;..."), then the last settings, the
--           footswitch down and the processor off saved
--   reopen  the saved session loaded again and the plug-in's state reported
--   presets the presets Ardour lists for KV-7 Fuzz reported, then the stereo
--           track bounced through a fresh pedal with each preset of
--           KV7_PRESETS ("name;name;..."; none when empty) loaded as Ardour's
--           preset menu loads one
--
-- Ardour 7 hangs on closing a session while Lua still refers into it, so every
-- reference is dropped before close_session.
local step = os.getenv ("KV7_STEP")
local format = os.getenv ("KV7_FORMAT")
local pluginType = ({ VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 })[format]
assert (pluginType, "KV7_FORMAT must be VST3 or LV2")
local folder = os.getenv ("KV7_SESSION_DIR")
local sessionName = "kv7"
local sampleRate = 48000
local bufferSize = 512

-- Longer than the pedal's control smoothing takes to reach its final value
-- to the last bit (as kv7-render's settling is), counted in the samples the
-- engine has processed: a busy machine runs fewer cycles in a given time.
local settleSamples = 72000

-- Each report goes out at once: in the reopen step on a busy machine, Debian
-- 13's Ardour 8 once printed "FATAL: exception not rethrown" and exited with
-- status 0, and the reports still in its output buffer were lost.
local function report (...)
	io.stdout:write ("kv7 " .. table.concat ({ ... }, " ") .. "\n")
	io.stdout:flush ()
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (not backend:isnil (), "Ardour has no dummy audio backend")
backend:set_device_name ("Silence")
backend:set_sample_rate (sampleRate)
backend:set_buffer_size (bufferSize)
assert (AudioEngine:start (false) == 0, "the dummy audio engine did not start")

-- The tracks, each with its channels and the name of the pedal it plays.
local tracks = {}
for name, channels, pedal in string.gmatch (os.getenv ("KV7_TRACKS"), "([^;,]+),(%d),([^;]+)") do
	table.insert (tracks, { name = name, channels = tonumber (channels), pedal = pedal })
end
assert (#tracks > 0, "KV7_TRACKS names no tracks")

-- Lets the engine run its cycles until it has processed this many samples.
local function runEngine (samples)
	local target = AudioEngine:processed_samples () + samples
	while AudioEngine:processed_samples () < target do
		ARDOUR.LuaAPI.usleep (10000)
	end
end

-- Lets the engine carry parameter changes to the plug-in and its smoothing
-- settle.
local function settle ()
	runEngine (settleSamples)
end

-- A pedal just inserted plays a few cycles at its defaults before the session
-- sets it, as when a musician inserts it and then turns its knobs: its knobs
-- then glide from the defaults, whichever comes first in a busy engine.
local function playAtDefaults ()
	runEngine (2 * bufferSize)
end

local function reportSources (kind, trackName, region)
	local audio = region:to_audioregion ()
	for c = 0, audio:n_channels () - 1 do
		report (kind, trackName, c, region:source (c):to_filesource ():path ())
	end
end

-- The pedal's parameters by the names it gives them, as the position among
-- the plug-in's parameters that LuaAPI's parameter calls take (for an LV2
-- plug-in not its port index); the host's own bypass is not among them
-- (Ardour drives it as the processor's on/off switch).
local function parameterIndex (plugin, wanted)
	for i = 0, plugin:parameter_count () - 1 do
		-- Lua receives a reference argument back in a table of the arguments.
		local index, arguments = plugin:nth_parameter (i, true)
		if arguments[2] and plugin:parameter_is_input (index) then
			local _, described = plugin:get_parameter_descriptor (index, ARDOUR.ParameterDescriptor ())
			if described[2].label == wanted then
				return i
			end
		end
	end
	error ("the plug-in has no parameter " .. wanted)
end

local function setParameter (insert, name, value)
	local plugin = insert:plugin (0)
	assert (ARDOUR.LuaAPI.set_plugin_insert_param (insert, parameterIndex (plugin, name), value))
end

local function getParameter (insert, name)
	local plugin = insert:plugin (0)
	return ARDOUR.LuaAPI.get_plugin_insert_param (insert, parameterIndex (plugin, name), true)
end

local function findPedal (track, pedalName)
	local i = 0
	while true do
		local processor = track:nth_plugin (i)
		if processor:isnil () then
			return nil
		end
		if processor:display_name () == pedalName then
			return processor
		end
		i = i + 1
	end
end

local function settingsList ()
	local list = {}
	for sustain, tone, volume in string.gmatch (os.getenv ("KV7_SETTINGS"), "([%d.]+),([%d.]+),([%d.]+)") do
		table.insert (list, { tonumber (sustain), tonumber (tone), tonumber (volume) })
	end
	return list
end

if step == "create" then
	local length = tonumber (os.getenv ("KV7_LENGTH"))
	local session = create_session (folder, sessionName, sampleRate)
	assert (session, "Ardour could not create the session")

	for _, t in ipairs (tracks) do
		local trackName = t.name
		local track = session:new_audio_track (t.channels, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
		-- As Ardour's editor makes tracks: strict I/O keeps a mono track mono
		-- through its plug-ins (Lua's new tracks leave it off).
		track:set_strict_io (ARDOUR.config ():get_strict_io ())
		-- A bounce of the empty track makes a region and its files; the test
		-- then writes the audio into those files.
		local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "dry-" .. trackName)
		local audio = region:to_audioregion ()
		audio:set_fade_in_active (false)
		audio:set_fade_out_active (false)
		track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
		reportSources ("dry", trackName, region)
		audio = nil
		region = nil
		track = nil
	end

	session:save_state ("", false, false, false, false, false)
	session = nil
elseif step == "render" then
	local session = load_session (folder, sessionName)
	assert (session, "Ardour could not load the session")
	local length = tonumber (os.getenv ("KV7_LENGTH"))
	local settings = settingsList ()

	for _, t in ipairs (tracks) do
		local trackName = t.name
		local track = session:route_by_name (trackName):to_track ()

		local function newPedal ()
			local pedal = ARDOUR.LuaAPI.new_plugin (session, t.pedal, pluginType, "")
			assert (not pedal:isnil (), "Ardour does not know " .. t.pedal .. " (" .. format .. "): was the bundle found?")
			assert (track:add_processor_by_index (pedal, 0, nil, true) == 0)
			playAtDefaults ()
			return pedal
		end

		-- Sustain automated to KV7_AUTOMATED_SUSTAIN over the whole bounce,
		-- its knob left elsewhere: Ardour's automation, not the knob, must
		-- set the pedal.
		local pedal = newPedal ()
		local automated = tonumber (os.getenv ("KV7_AUTOMATED_SUSTAIN"))
		setParameter (pedal:to_insert (), "Sustain", 1 - automated)
		local plugin = pedal:to_insert ():plugin (0)
		local sustain = parameterIndex (plugin, "Sustain")
		local list, points = ARDOUR.LuaAPI.plugin_automation (pedal, sustain)
		assert (not list:isnil (), "Ardour cannot automate Sustain")
		points:add (Temporal.timepos_t (0), automated, false, false)
		points:add (Temporal.timepos_t (length), automated, false, false)
		local controlId = plugin:nth_parameter (sustain, true)
		local control = pedal:to_insert ():to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, controlId), false)
		assert (not control:isnil (), "Sustain has no automation control")
		control:set_automation_state (ARDOUR.AutoState.Play)
		plugin = nil
		control = nil
		settle ()
		local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), pedal, true, "automated-" .. trackName)
		reportSources ("automated", trackName, region)
		region = nil
		list = nil
		points = nil

		-- A fresh pedal for each setting, its knobs set and left to settle on
		-- the engine's silence before the bounce, as kv7-render does.
		for i, values in ipairs (settings) do
			track:remove_processor (pedal, nil, true)
			pedal = newPedal ()
			local insert = pedal:to_insert ()
			setParameter (insert, "Sustain", values[1])
			setParameter (insert, "Tone", values[2])
			setParameter (insert, "Volume", values[3])
			settle ()

			report ("latency", trackName, pedal:signal_latency ())
			local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), pedal, true, "wet-" .. trackName .. "-" .. i)
			reportSources ("wet" .. i, trackName, region)
			region = nil
			insert = nil
		end

		-- The footswitch reaches the plug-in with the next engine cycle, so
		-- the processor goes off only after a few.
		setParameter (pedal:to_insert (), "Bypass", 1)
		settle ()
		pedal:deactivate ()
		pedal = nil
		track = nil
	end

	session:save_state ("", false, false, false, false, false)
	session = nil
elseif step == "reopen" then
	local session = load_session (folder, sessionName)
	assert (session, "Ardour could not load the saved session")

	for _, t in ipairs (tracks) do
		local trackName = t.name
		local pedal = findPedal (session:route_by_name (trackName), t.pedal)
		assert (pedal, "the saved session lost " .. t.pedal .. " on " .. trackName)
		local insert = pedal:to_insert ()
		for _, name in ipairs ({ "Sustain", "Tone", "Volume", "Bypass" }) do
			report ("value", trackName, name, string.format ("%.6f", getParameter (insert, name)))
		end
		report ("active", trackName, pedal:active () and 1 or 0)
		insert = nil
		pedal = nil
	end

	session = nil
elseif step == "presets" then
	local session = load_session (folder, sessionName)
	assert (session, "Ardour could not load the saved session")
	local length = tonumber (os.getenv ("KV7_LENGTH"))
	local track = session:route_by_name ("Stereo"):to_track ()
	local saved = findPedal (track, "KV-7 Fuzz")
	track:remove_processor (saved, nil, true)
	saved = nil

	local listed = ARDOUR.LuaAPI.new_plugin_info ("KV-7 Fuzz", pluginType)
	assert (not listed:isnil (), "Ardour does not know KV-7 Fuzz (" .. format .. ")")
	for preset in listed:get_presets (false):iter () do
		report ("listed", preset.label)
	end
	listed = nil

	local i = 0
	for name in string.gmatch (os.getenv ("KV7_PRESETS"), "[^;]+") do
		i = i + 1
		local pedal = ARDOUR.LuaAPI.new_plugin (session, "KV-7 Fuzz", pluginType, "")
		assert (not pedal:isnil (), "Ardour does not know KV-7 Fuzz (" .. format .. ")")
		assert (track:add_processor_by_index (pedal, 0, nil, true) == 0)
		playAtDefaults ()
		local plugin = pedal:to_insert ():plugin (0)
		local preset = plugin:preset_by_label (name)
		assert (preset, "Ardour lists no preset " .. name)
		assert (plugin:load_preset (preset), "Ardour could not load the preset " .. name)
		assert (plugin:last_preset ().label == name, "Ardour did not load the preset " .. name)
		plugin = nil
		preset = nil
		settle ()
		local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), pedal, true, "preset-" .. i)
		reportSources ("preset" .. i, "Stereo", region)
		region = nil
		track:remove_processor (pedal, nil, true)
		pedal = nil
	end
	track = nil
	session = nil
else
	error ("unknown step " .. tostring (step))
end

close_session ()
-- The step ran to its end: what Ardour prints after this is its own exit's.
report ("done")
