-- Insults between players.
OpenFlag = 1
