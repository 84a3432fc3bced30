-- ardour7-lua reload-and-cycle.lua <folder> <name> <values file> <cycles>: reloads the session,
-- compares the control values and the saved state with the first run's, then removes the
-- plug-in and inserts a new one again and again without a pause.
dofile (os.getenv ("ZEL_ARDOUR_SCRIPTS") .. "/common.lua")
local folder, name, values_path, cycles = arg[1], arg[2], arg[3], tonumber (arg[4])

local first_chunk = saved_chunk (folder .. "/" .. name .. ".ardour")

start_dummy_engine ()
assert (load_session (folder, name), "session not loaded")
step ("loaded")
local route = Session:route_by_name (track_name)
assert (not route:isnil (), "no track")
local proc = plugin_on (route)
if proc == nil then fail ("no plug-in on the reloaded track") end

local expected = {}
for line in io.lines (values_path) do expected[#expected + 1] = line end
local values = parameter_values (proc)
if #values ~= #expected then fail ("control count", #values, "was", #expected) end
for i, line in ipairs (values) do
	if line ~= expected[i] then fail ("reloaded", line, "saved", expected[i]) end
end
step ("values", #values)

Session:save_state ("reloaded", false, false, false, false, false)
if saved_chunk (folder .. "/reloaded.ardour") ~= first_chunk then fail ("the reloaded state differs from the saved one") end
step ("state")

for cycle = 1, cycles do
	assert (route:remove_processor (proc, nil, true) == 0, "not removed")
	proc = new_insert ()
	assert (route:add_processor_by_index (proc, 0, nil, true) == 0, "not inserted")
	step ("cycle", cycle)
end

proc = nil route = nil
collectgarbage ()
close_session ()
step ("closed")
