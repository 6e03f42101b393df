-- The stage scene of "fm_create_role": hooks the stage calls; the scene itself (backdrop,
-- characters, camera, lights) is built here once the scene API exists.
function OnStart()
end

function OnStop()
end

function OnTick(ms)
end

function OnRender()
end
