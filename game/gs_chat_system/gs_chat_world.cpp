/*
 * Charges for world channel lines, first over a plain record and then over a user. The user
 * versions build a fresh record on each call, run the record's rule on it and write the count back
 * only when the line is allowed, so a refused line leaves the caller's counter as it was.
 */
#include "gs_chat_world.h"

#include "game_user.h"
#include "gs_item_container.h"

namespace {

int32_t g_nWorldLineLimit = 100000;

// At the limit both operations ask for the item: the count never passes it for free.
bool NeedsItem(const SChatWorldSpeaker& speaker) {
    // With the limit at 100000, a level 10 speaker at 99999 lines still speaks freely; that line
    // makes the count 100000 and the next one needs the item.
    return speaker.nLevel < CHAT_WORLD_FREE_LEVEL || speaker.nWorldLines >= g_nWorldLineLimit;
}

SItemPos FindWorldItem(const CGameUser& user) {
    const CItemContainer* bags = user.GetItems();
    return bags != nullptr ? bags->FindItemPosByType(CHAT_WORLD_ITEM_TYPE) : SItemPos{};
}

}  // namespace

void SetChatWorldLineLimit(int32_t limit) { g_nWorldLineLimit = limit; }
int32_t GetChatWorldLineLimit() { return g_nWorldLineLimit; }

bool CheckWorldChannel(SChatWorldSpeaker& speaker, int32_t channel) {
    if (channel != CHAT_WORLD_CHANNEL || !speaker.bRuleOn) return true;
    if (NeedsItem(speaker) && !speaker.bHasItem) return false;
    ++speaker.nWorldLines;
    return true;
}

bool WorldChannelConsumesItem(const SChatWorldSpeaker& speaker, int32_t channel) {
    if (channel != CHAT_WORLD_CHANNEL || !speaker.bRuleOn) return false;
    return NeedsItem(speaker) && speaker.bHasItem;
}

SChatWorldSpeaker MakeWorldSpeaker(const CGameUser& user, int32_t worldLines) {
    SChatWorldSpeaker speaker;
    speaker.nLevel = int32_t(int16_t(user.GetAttr().Level));
    speaker.nWorldLines = worldLines;
    speaker.bHasItem = FindWorldItem(user).bag >= 0;
    return speaker;
}

bool CheckWorldChannel(const CGameUser& user, int32_t& worldLines, int32_t channel) {
    if (channel != CHAT_WORLD_CHANNEL) return true;   // no search through the bags for other lines
    SChatWorldSpeaker speaker = MakeWorldSpeaker(user, worldLines);
    if (!CheckWorldChannel(speaker, channel)) return false;
    worldLines = speaker.nWorldLines;
    return true;
}

bool PayWorldChannel(CGameUser& user, int32_t& worldLines, int32_t channel, bool* itemUsed) {
    if (itemUsed != nullptr) *itemUsed = false;
    if (channel != CHAT_WORLD_CHANNEL) return true;
    SChatWorldSpeaker speaker = MakeWorldSpeaker(user, worldLines);
    // Asked before CheckWorldChannel raises the count: at 99999 the line is free for level 10, but
    // asked afterwards, at 100000, it would cost an item.
    const bool consumes = WorldChannelConsumesItem(speaker, channel);
    if (!CheckWorldChannel(speaker, channel)) return false;
    worldLines = speaker.nWorldLines;
    if (consumes) {
        // The record only says that an item exists, so its slot is looked up again for the
        // removal.
        const SItemPos pos = FindWorldItem(user);
        CItemContainer* bags = user.GetItems();
        if (bags != nullptr && bags->RemoveItemAt(pos.bag, pos.row, pos.column, ITEM_REASON_CONSUME) &&
            itemUsed != nullptr)
            *itemUsed = true;
    }
    return true;
}
