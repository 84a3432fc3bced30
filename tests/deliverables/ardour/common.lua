-- What the host test's scripts share: starting the dummy engine, finding the plug-in on the
-- track, and the plug-in's state as Ardour saves it in a session file.

function start_dummy_engine ()
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")
end

-- Every progress line is one step the guard of the test counts.
function step (...)
	print ("progress:", ...)
	io.stdout:flush ()
end

function fail (...)
	print ("mismatch:", ...)
	io.stdout:flush ()
	os.exit (3)
end

function new_insert ()
	local proc = ARDOUR.LuaAPI.new_plugin (Session, plugin_name, ARDOUR.PluginType.VST3, "")
	if proc:isnil () then fail ("Ardour does not list", plugin_name) end
	return proc
end

function plugin_on (route)
	for i = 0, 16 do
		local proc = route:nth_plugin (i)
		if proc:isnil () then break end
		if proc:display_name () == plugin_name then return proc end
	end
	return nil
end

-- The control input values, by control number, printed exactly.
function parameter_values (proc)
	local values = {}
	local plug = proc:to_insert ():plugin (0)
	local n = 0
	for port = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_input (port) and plug:parameter_is_control (port) then
			local value = ARDOUR.LuaAPI.get_processor_param (proc, n, true)
			values[#values + 1] = string.format ("%d %s %.9g", n, plug:parameter_label (port), value)
			n = n + 1
		end
	end
	return values
end

-- The VST3 state chunk of the one plug-in insert in a saved session file.
function saved_chunk (path)
	local file = assert (io.open (path, "r"))
	local text = file:read ("a")
	file:close ()
	local chunk = nil
	for found in text:gmatch ("<vst3[^>]*>.-<chunk>([^<]*)</chunk>") do
		if chunk ~= nil then fail ("more than one VST3 state in", path) end
		chunk = found
	end
	if chunk == nil or #chunk == 0 then fail ("no VST3 state in", path) end
	return chunk
end

plugin_name = "ZEL Vantorin ARA"
track_name = "Stereo"
