-- Bounties: who may post and be posted on, how often, and the reward bounds (copper).
Murder_Enable = true
Murder_BeMurderedCountPerDay = 3
Murder_ApplyMinLevel = 10
Murder_BeMurderedMinLevel = 20
Murder_RewardMaxMoney = 10000000
Murder_RewardMinMoney = 10000
