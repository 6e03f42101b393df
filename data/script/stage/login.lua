-- The login scene and the login itself.
--
-- The login: "OnS" gets the login server's greeting (5005) and hands it to
-- the client, which keeps its nonce; "OnL" asks the client for the seven
-- login values of the password the login window put into the slot whose key
-- is qv_login_key. The password never reaches this script.
function OnS(packet)
  if not qv_login_nonce(packet) then error("the login server's greeting cannot be read") end
end

function OnL()
  return qv_login_values(qv_login_key)
end

-- The scene: an evening light seen from a little above. The login layer
-- covers the whole screen, so the scene holds no actors: drawn behind it they
-- would only slow the login screen's frames.
function OnStart()
  CameraSetProjParams(45, 0, 10, 3000)
  CameraSetYaw(0.6)
  CameraSetRoll(1.35)
  CameraSetForward(700)
  CameraSetUpOffset(80)
  PlayMusic("login.ogg")
end

function OnStop()
end

function OnTick(ms)
end

function OnBeforeRender()
  RenderEnableLight(true)
  RenderSetEnvLight(70, 60, 80)
  RenderSetDirLight(0, 255, 200, 150, -1, -0.4, -1)
  RenderEnableFog(true)
  RenderSetFog(60, 50, 70, 900, 3000)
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
end

function OnMouseLDown(x, y)
end

function OnMouseLUp(x, y)
end

function OnMouseLDrag(x, y, dx, dy)
end

function OnMouseRDrag(x, y, dx, dy)
end
