-- The help prompts: the client calls these at moments of the game; each
-- may light a prompt button with SetPromptMsg (a text) or SetPromptFile
-- (a page of the help folder). Written by vireo_uigen.

local WELCOME = "欢迎来到江湖，$username$！点击右上角的问号可以查看帮助。"

local LEVEL_PAGES = {}
LEVEL_PAGES[2] = "prompt_level2.xml"
LEVEL_PAGES[5] = "prompt_level5.xml"

function OnFirstEnterWorld()
    SetPromptMsg(WELCOME)
end

function OnLevelUp(level)
    local page = LEVEL_PAGES[level]
    if page then
        SetPromptFile(page)
    end
end

function OnAcceptTask(task)
end

function OnFinishTask(task)
end
