-- Stalls: who may open one, slogan and message limits, and where.
OpenFlag = 1
MinStallLevel = 10
MaxSloganTextSize = 128
MaxStallTalkPageItemSize = 255
MaxStallTalkPageItemCount = 32
MinStallInterval = 40
StallArea = { 1, 2 }
