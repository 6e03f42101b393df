-- Smithing settings of the item system (sample data).
ItemMaxSmithingLevel = 9
ItemEffectSmithingLevel = 7
ItemSmithing_FailCounter_Enable = true
ItemSmithing_FailCounter_MaxAdd = 20
ItemSmithing_TrumpMaxEffect = "trump_glow"
ItemSmithing_TrumpMaxLink = "weapon"
ItemSmithing_ArmorMaxEffect = "armour_glow"
ItemSmithing_ArmorMaxLink = "root"
ItemSmithing_FailCounter_Add = {1, 1, 2, 2, 3, 3, 4, 4, 5}
ItemSmithing_FailCounter_Clear = {1, 1, 1, 1, 1, 0, 0, 0, 0}
ItemSmithing_PlusAttrib_Trump = {101, 102, 103, 104, 105, 106, 107, 108, 109}
ItemSmithing_PlusAttrib_Armor = {101, 102, 103, 104, 105, 106, 107, 108, 109}
CanSeeOtherEquipment = true
function OnSmithingSuccess(user, item, level) end
function OnSmithingFail(user, item, level) end
