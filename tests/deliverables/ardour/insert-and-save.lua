-- ardour7-lua insert-and-save.lua <folder> <name> <values file>: inserts the plug-in on the
-- stereo track, rolls, changes a parameter, writes the control values and saves.
dofile (os.getenv ("ZEL_ARDOUR_SCRIPTS") .. "/common.lua")
local folder, name, values_path = arg[1], arg[2], arg[3]

start_dummy_engine ()
assert (load_session (folder, name), "session not loaded")
step ("loaded")
local route = Session:route_by_name (track_name)
assert (not route:isnil (), "no track")
local proc = new_insert ()
assert (route:add_processor_by_index (proc, 0, nil, true) == 0, "not inserted")
step ("inserted")

Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
for i = 1, 20 do
	ARDOUR.LuaAPI.usleep (50000)
	step ("rolling", Session:transport_sample ())
end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (100000)
step ("stopped")

-- A float parameter away from its default, as a user's edit leaves it.
local changed = nil
local plug = proc:to_insert ():plugin (0)
local n = 0
for port = 0, plug:parameter_count () - 1 do
	if plug:parameter_is_input (port) and plug:parameter_is_control (port) then
		if plug:parameter_label (port) == "Limiter threshold (dBFS)" then changed = n end
		n = n + 1
	end
end
assert (changed ~= nil, "no limiter threshold")
assert (ARDOUR.LuaAPI.set_processor_param (proc, changed, 0.375), "not set")
ARDOUR.LuaAPI.usleep (100000)
local value = ARDOUR.LuaAPI.get_processor_param (proc, changed, true)
if math.abs (value - 0.375) > 1e-6 then fail ("the change reads", value) end
step ("changed", changed)

local file = assert (io.open (values_path, "w"))
for _, line in ipairs (parameter_values (proc)) do file:write (line, "\n") end
file:close ()
Session:save_state ("", false, false, false, false, false)
step ("saved")

plug = nil proc = nil route = nil
collectgarbage ()
close_session ()
step ("closed")
