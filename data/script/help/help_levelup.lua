-- The level-up guide: the client asks for the monster and dungeon pages
-- of the player's level and school; each SetMonsterFile or SetDungeonFile
-- appends a page of the help folder. Written by vireo_uigen.

function OnUpdateMonster()
    local level = GetUserLevel()
    if level >= 10 then
        SetMonsterFile("guide_monster_10.xml")
    elseif level >= 5 then
        SetMonsterFile("guide_monster_5.xml")
    else
        SetMonsterFile("guide_monster_1.xml")
    end
    SetMonsterFile("guide_return.xml")
end

function OnUpdateDungeon()
    SetDungeonFile("guide_dungeon.xml")
    local school = GetUserParty()
    if school >= 1 and school <= 4 and GetMainTrumpLev() >= 0 then
        SetDungeonFile("guide_dungeon_school.xml")
    end
end
