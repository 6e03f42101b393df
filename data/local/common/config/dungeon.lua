-- Settings of the dungeon system.
DungeonEnable = true
DungeonDebug = false
DungeonTeamCreateNeedLevel = 1
DungeonTeamScoreClearWeekDay = 1
DungeonTeamScoreClearClock = 4
DungeonTeamMaxMemberCount = 10
DungeonTeamWeekBonusCount_PvP = 10
DungeonTeamWeekBonusCount_PvE = 10
