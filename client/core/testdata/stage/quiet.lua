-- A stage scene that never touches the camera.
function OnStart() end
function OnStop() end
