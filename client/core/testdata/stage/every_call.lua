-- A stage scene that defines every hook and calls every scene function.
-- Each hook reports itself through StageOutputLog, so the log shows the order.

function OnStart()
  StageOutputLog("OnStart")
  CameraSetProjParams(60, 0, 50, 3000)
  CameraSetPitch(0.5)
  CameraSetYaw(1.25)
  CameraSetRoll(0.75)
  CameraSetForward(450)
  CameraSetUpOffset(20)
  CameraSetEyePostion(1, 2, 3)
  CameraSetLookatPostion(4, 5, 6)
  RenderAddActor("login", "platform")
  ActorAdd("b_hero", "hero")
  ActorAdd("a_tree", "tree")
  ActorAdd("a_tree", "rock")
  ActorAdd("c_broken", "missing")
  ActorPlayPose("b_hero", "idle", true)
  ActorPlayPose("nobody", "idle", true)
  PlayMusic("music/login.ogg")
  RenderSetDirLight(0, 255, 255, 255, 1, 0, 0)
end

function OnStop() StageOutputLog("OnStop") end
function OnTick(ms) StageOutputLog("OnTick " .. ms) end

function OnBeforeRender()
  StageOutputLog("OnBeforeRender")
  RenderEnableLight(true)
  RenderSetDirLight(1, 255, 0, 51, 0, 0, 2)
  RenderSetDirLight(2, 10, 10, 10, 0, 0, 0)
  RenderSetEnvLight(16, 32, 48)
  RenderEnableFog(true)
  RenderSetFog(1, 2, 3, 100, 900)
  RenderSetBaseColor(300, -5, 7)
  RenderText(5, 6, 255, 0, 0, "hello")
end

function OnAfterRender() StageOutputLog("OnAfterRender") end
function OnBeforeRenderRole() StageOutputLog("OnBeforeRenderRole") end
function OnAfterRenderRole() StageOutputLog("OnAfterRenderRole") end

function OnKeyDown(key)
  StageOutputLog("OnKeyDown " .. key)
  if key == 46 then ActorRemove("login") end
end

function OnMouseWheel(delta) StageOutputLog("OnMouseWheel " .. delta) end
function OnMouseLDown(x, y) StageOutputLog("OnMouseLDown " .. x .. " " .. y) end
function OnMouseLUp(x, y) StageOutputLog("OnMouseLUp " .. x .. " " .. y) end
function OnMouseLDrag(x, y, dx, dy) StageOutputLog("OnMouseLDrag " .. x .. " " .. y .. " " .. dx .. " " .. dy) end
function OnMouseRDrag(x, y, dx, dy) StageOutputLog("OnMouseRDrag " .. x .. " " .. y .. " " .. dx .. " " .. dy) end
