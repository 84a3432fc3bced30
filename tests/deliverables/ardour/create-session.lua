-- ardour7-lua create-session.lua <folder> <name>: an empty session on the dummy engine with one
-- stereo audio track.
dofile (os.getenv ("ZEL_ARDOUR_SCRIPTS") .. "/common.lua")
local folder, name = arg[1], arg[2]

start_dummy_engine ()
assert (create_session (folder, name, 48000), "no session made")
step ("session made")
local tracks = Session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true)
assert (tracks:size () == 1, "no stereo track")
tracks = nil
Session:save_state ("", false, false, false, false, false)
step ("saved")
collectgarbage ()
close_session ()
step ("closed")
