-- Ardour (headless, ardour7-lua) with the LV2 plug-in on a track.
--   ardour7-lua ardour-session.lua FOLDER new       a session with the plug-in on a track: prints
--                                                   its automatable parameters, sets Note and
--                                                   Feedback, saves
--   ardour7-lua ardour-session.lua FOLDER reloaded  loads that session and prints them again
--   ardour7-lua ardour-session.lua FOLDER presets   Orvale Delay on a track: prints its factory
--                                                   presets ("preset <label> <uri>"), loads Dub Tape Echo
--                                                   and prints its parameters
-- Each line: "<new|reloaded|presets> <parameter index> <name> <lower> <upper> <default> <value>". Loading
-- is a run of its own: Ardour 7.3 can crash restarting its engine in the process that closed a
-- session (in TransportMasterManager::restart).
local folder, step = arg and arg[1], arg and arg[2]
assert(folder and (step == "new" or step == "reloaded" or step == "presets"),
  "usage: ardour-session.lua FOLDER new|reloaded|presets")
local uri = step == "presets" and "urn:quellsound:orvale-delay" or "urn:quellsound:orvale-delay-vell"
AudioEngine:set_backend("JACK", "", "")

local function print_controls(p)
  for param in p:to_automatable():all_automatable_params():iter() do
    local c = p:to_automatable():automation_control(param, false)
    print(string.format("%s %d %s %g %g %g %g", step, param:id(), c:name(), c:lower(), c:upper(), c:normal(),
      c:get_value()))
  end
end

-- a new session with the plug-in on a track of its own; the plug-in's processor
local function session_with_plugin(name)
  assert(create_session(folder, name, 48000), "no session")
  local track = Session:new_audio_track(2, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
  local p = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
  assert(not p:isnil(), "Ardour found no " .. uri)
  track:add_processor_by_index(p, 0, nil, true)
  return p
end

if step == "new" then
  local p = session_with_plugin("orvale")
  print_controls(p)
  assert(ARDOUR.LuaAPI.set_processor_param(p, 1, 80), "cannot set Feedback")
  assert(ARDOUR.LuaAPI.set_processor_param(p, 0, 4), "cannot set Note")
  Session:save_state("", false, false, false, false, false)
elseif step == "presets" then
  local p = session_with_plugin("orvale-full")
  local plugin = p:to_insert():plugin(0)
  -- Ardour's Lua has no preset list: each factory preset looked up by its label
  for _, label in ipairs({"Default", "Slapback", "Dub Tape Echo", "Ping-pong Eighths", "Dotted Analog",
    "Ducked Vocal", "Diffuse Wash", "Chorus Echo", "Frozen Loop", "Wide Dual", "Triplet Bounce",
    "Half-note Drift", "Lo-fi Sixteenths"}) do
    local record = plugin:preset_by_label(label)
    if record then print("preset " .. record.label .. " " .. record.uri) end
  end
  local dub = plugin:preset_by_label("Dub Tape Echo")
  assert(dub, "no preset Dub Tape Echo")
  assert(plugin:load_preset(dub), "cannot load Dub Tape Echo")
  print_controls(p)
else
  assert(load_session(folder, "orvale"), "the saved session does not load")
  for route in Session:get_routes():iter() do
    local p = route:nth_plugin(0)
    if not p:isnil() then print_controls(p) end
  end
end
close_session()
