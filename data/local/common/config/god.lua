-- The god path: settings, god skills and the god window's answers.
OpenFlag = 1
GodSysNeedMinLevel = 60
GodPowerRecoverPerMinute = 1
PractiseConsumeGodPowerPerHour = 20
GodSkillSet = { 9001, 9002, 9003 }

local function Tier(godLevel)
    if godLevel >= 30 then return 3 elseif godLevel >= 10 then return 2 elseif godLevel >= 1 then return 1 end
    return 0
end
function GetGodTitle(godLevel) return "msg_god_title_" .. Tier(godLevel) end
-- The god forms are the spirit beasts of the sample actors.
local GodForms = { "crane", "tiger", "horse" }
function GetGodModel(godLevel) return GodForms[Tier(godLevel)] or "" end
function GetGodHint(godLevel, state) return "msg_god_hint_" .. state end
-- Gains follow the experience table: a share of the next level's experience and nimbus.
function GetGodExpInc(level, godLevel) return math.floor(GetLevelExp(level) / 100) * (godLevel + 1) end
function GetGodNimbusInc(level, godLevel) return math.floor(GetLevelNimbus(level) / 10) * (godLevel + 1) end
function GetZiXuanGuoExpIncPerHour(level, godLevel) return math.floor(GetLevelExp(level) / 20) end
function GetZiXuanGuoNimbusIncPerHour(level, godLevel) return math.floor(GetLevelNimbus(level) / 2) end
function GetZiXuanGuoExpandPerHour(level, godLevel) return 1 end
function GetYuanLingJingHunNimbusIncPerHour(level, godLevel) return GetLevelNimbus(level) end
function GetYuanLingJingHunExpandPerHour(level, godLevel) return 1 end
