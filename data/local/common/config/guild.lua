-- Guild settings: levels with their member and household capacities,
-- territories and their contributions, the guild bank's history.
GuildMaxLevel = 5
GuildCreateNeedMoney = 500000
GuildTerrEnable = true
GuildTerrApplyMemberCount = 1
GuildTerrApplyMoney = 2000000
GuildTerrSceneId = 9
GuildTerrContriMoney_Rate = 30
GuildTerrContri_EveryDay = 600
GuildBankHistoryCount = 100
MainToTerrPos = {339, 101, 0}
TerrToMainPos = {310, -534, 0}
GuildMemberCapacity = {20, 40, 60, 80, 100}
GuildHouseHoldCapacity = {1, 2, 3, 4, 5}
