-- PK settings: punishments of a killed player by colour (white, yellow, red).
PkPunish_DropMainTrump = false
PkPunish_DropSubTrump = false
DeBuffWeakTime = 30000
Ectype_MinRiderLevel = 30
PkPunish_GoldRate = {0, 10, 30}
PkPunish_ExpRate = {0, 5, 20}
PkPunish_NimbusRate = {0, 5, 10}
PkPunish_DropEquipmentRate = {0, 5, 25}
