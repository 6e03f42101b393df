-- The stage scene of a new or chosen character of Xianqin: the platform the
-- character stands on (the actor named "login"; the stages hang the character
-- on its bone "Box01"), a backdrop, the camera, the light and the music.
-- The mouse wheel brings the camera nearer or farther.
local distance = 420

function OnStart()
  CameraSetProjParams(40, 0, 10, 3000)
  CameraSetYaw(3.0)
  CameraSetRoll(1.45)
  CameraSetForward(distance)
  CameraSetUpOffset(45)
  ActorAdd("login", "role_platform")
  ActorAdd("backdrop", "town_gate")
  PlayMusic("login.ogg")
end

function OnStop()
end

function OnTick(ms)
end

function OnBeforeRender()
  RenderEnableLight(true)
  RenderSetEnvLight(90, 90, 90)
  RenderSetDirLight(0, 210, 210, 255, -0.5, -0.3, -1)
end

function OnAfterRender()
end

function OnBeforeRenderRole()
end

function OnAfterRenderRole()
end

function OnKeyDown(key)
end

function OnMouseWheel(delta)
  distance = math.max(200, math.min(700, distance - delta / 4))
  CameraSetForward(distance)
end

function OnMouseLDown(x, y)
end

function OnMouseLUp(x, y)
end

function OnMouseLDrag(x, y, dx, dy)
end

function OnMouseRDrag(x, y, dx, dy)
end
