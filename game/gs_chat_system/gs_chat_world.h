#pragma once
// The price of speaking on the world channel (10), for the side that
// enforces it (the client's send checks and the scripted server): a user of
// level 10 or more speaks there freely until his count of world lines
// reaches the limit; below level 10, or at and past the limit, a line needs
// an item of type 92 in his bags, which the line uses up. Both the check and
// the consume step use the same boundary (count >= limit), so no line at the
// limit is both free and paid. Any other channel passes and takes nothing.
// The count of world lines is kept by the caller (per user). Main thread only.
#include <cstdint>

class CGameUser;

constexpr int32_t CHAT_WORLD_CHANNEL = 10;
constexpr int32_t CHAT_WORLD_ITEM_TYPE = 92;
constexpr int32_t CHAT_WORLD_FREE_LEVEL = 10;

// The rule over a plain record of what it reads.
struct SChatWorldSpeaker {
    int32_t nLevel = 0;
    int32_t nWorldLines = 0;   // counted by the check
    bool bHasItem = false;     // an item of type 92 in the bags
    bool bRuleOn = true;       // the switch of the user's record: 0 passes everything
};
// Process-wide, 100000 at start.
void SetChatWorldLineLimit(int32_t limit);
int32_t GetChatWorldLineLimit();
// Whether the user may speak on the channel; counts the line when he may.
bool CheckWorldChannel(SChatWorldSpeaker& speaker, int32_t channel);
// Whether the line takes the user's item of type 92 (the caller removes it);
// asked before the check counts the line, so both see the same count.
bool WorldChannelConsumesItem(const SChatWorldSpeaker& speaker, int32_t channel);

// The same rule over a user: his level (signed 16-bit) and his bags.
SChatWorldSpeaker MakeWorldSpeaker(const CGameUser& user, int32_t worldLines);
// The check over the user's bags: false when he may not speak; true with the
// line counted in worldLines otherwise. Nothing is taken (the client's side:
// the server takes the item).
bool CheckWorldChannel(const CGameUser& user, int32_t& worldLines, int32_t channel);
// The check, then the consume step: when the line costs an item, the first
// item of type 92 in the bags is removed from its slot. False (nothing
// counted, nothing taken) when the user may not speak. itemUsed (optional)
// tells whether an item was taken.
bool PayWorldChannel(CGameUser& user, int32_t& worldLines, int32_t channel, bool* itemUsed);
