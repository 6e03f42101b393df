// The item requests the windows and the console send: each checks on the
// client what it can (positions inside the user's bags, lock marks, the
// container's own checks) and sends nothing when a check fails; the server
// may still refuse, and the client's bags change only with its events.
#include "gs_item_clt.h"

#include "game_user.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_operator_clt.h"
#include "gs_skill_container.h"
#include "qv_decl_shared_events.h"

// A true answer also proves that the user and its bags exist, so callers go on to use
// GetUser()->GetItems() without testing either again.
bool CGsItemClt::IsValidCell(int32_t bag, int32_t row, int32_t column) const {
    CGameUser* user = GetUser();
    return user != nullptr && user->GetItems() != nullptr && user->GetItems()->IsValidSlot(bag, row, column);
}

// Free means that the cell exists and carries no lock mark; it says nothing about the content. A
// filled cell without a mark is free, so callers that need an item or an empty cell look for it
// themselves. Without an operator no cell is free.
bool CGsItemClt::IsFreeCell(int32_t bag, int32_t row, int32_t column) const {
    return IsValidCell(bag, row, column) && m_pOperator && !m_pOperator->IsSlotLocked(bag, row, column);
}

namespace {

using C = int8_t;

}  // namespace

bool CGsItemClt::RequestDeleteItem(int32_t bag, int32_t row, int32_t column) {
    if (!IsFreeCell(bag, row, column)) return false;
    // The positions shrink to one signed byte on the wire. The cell check has to come first,
    // because the cast alone would turn bag 256 into bag 0.
    return SendRemoteEvent(0, &g_evvuv_delete_a_item, C(bag), C(row), C(column));
}

bool CGsItemClt::RequestLockItem(int32_t bag, int32_t row, int32_t column) {
    if (!IsFreeCell(bag, row, column)) return false;
    return SendRemoteEvent(0, &g_evvuv_lock_a_item, C(bag), C(row), C(column));
}

// Both cells must be unlocked, and the source must hold an item. The target may be filled as well;
// that case is left to the server. Naming the same cell twice is refused, since nothing would
// move.
bool CGsItemClt::RequestMoveItems(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2) {
    if (!IsFreeCell(bag, row, column) || !IsFreeCell(bag2, row2, column2)) return false;
    if (bag == bag2 && row == row2 && column == column2) return false;
    CGameUser* user = GetUser();
    if (user->GetItems()->GetItem(bag, row, column) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_move_items, C(bag), C(row), C(column), C(bag2), C(row2), C(column2));
}

// The split began with the source locked (the bag window's mark); the
// target must be free and the source still hold the split stack.
bool CGsItemClt::RequestDivideItem(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                                   int32_t column2, int32_t count) {
    // The source is tested with IsValidCell, not IsFreeCell, because its own split mark would make
    // the stricter test refuse the split.
    if (!IsValidCell(bag, row, column) || !IsFreeCell(bag2, row2, column2)) return false;
    if (bag == bag2 && row == row2 && column == column2) return false;
    const CItemInstance* item = GetUser()->GetItems()->GetItem(bag, row, column);
    // At least one piece must move and at least one must stay: a stack of 5 can give 1 to 4. The
    // limit of 127 is the largest count a signed byte carries, so a stack of 200 gives at most 127
    // at once.
    if (item == nullptr || count < 1 || count >= int32_t(item->m_Count) || count > 127) return false;
    const bool sent = SendRemoteEvent(0, &g_evvuv_divide_a_item, C(bag), C(row), C(column), C(bag2), C(row2),
                                      C(column2), C(count));
    // The mark goes only after a successful send. When a check or the send fails, the source stays
    // locked and the caller still has its split open.
    if (sent && m_pOperator) m_pOperator->UnlockSlot(bag, row, column);
    return sent;
}

// Takes off the item in a slot, either into a given empty cell or, with -1 for bag, row and
// column, into a place the server picks. The three -1 values travel as 0xFF bytes.
bool CGsItemClt::RequestUnequip(int32_t slot, int32_t bag, int32_t row, int32_t column) {
    CGameUser* user = GetUser();
    // IsEquipLocked also answers true for slots outside 0 to 12, so this test keeps a bad slot
    // number from reaching GetEquipment.
    if (user == nullptr || user->GetEquipments() == nullptr || !m_pOperator || m_pOperator->IsEquipLocked(slot))
        return false;
    if (user->GetEquipments()->GetEquipment(slot) == nullptr) return false;
    // All three values must be -1. A mix such as -1, 0, 0 falls through to the cell check and is
    // refused there as an invalid position.
    const bool serverChooses = bag == -1 && row == -1 && column == -1;
    if (serverChooses) {
        // The EFFECT_NO_RIDE effect blocks only the form where the server chooses the place; a
        // request with a given cell does not look at it.
        if (user->GetSkills() != nullptr && user->GetSkills()->FindEffectByType(EFFECT_NO_RIDE) != nullptr) return false;
    } else if (!IsFreeCell(bag, row, column) || user->GetItems()->GetItem(bag, row, column) != nullptr) {
        return false;
    }
    return SendRemoteEvent(0, &g_evvuv_unequip_a_item, C(slot), C(bag), C(row), C(column));
}

// The container checks by runtime id while the wire carries positions, so both cells are resolved
// to items first. Lock marks play no part here.
bool CGsItemClt::RequestFuse(int32_t sourceBag, int32_t sourceRow, int32_t sourceColumn, int32_t targetBag,
                             int32_t targetRow, int32_t targetColumn) {
    if (!IsValidCell(sourceBag, sourceRow, sourceColumn) || !IsValidCell(targetBag, targetRow, targetColumn))
        return false;
    CItemContainer* bags = GetUser()->GetItems();
    const CItemInstance* source = bags->GetItem(sourceBag, sourceRow, sourceColumn);
    const CItemInstance* target = bags->GetItem(targetBag, targetRow, targetColumn);
    if (source == nullptr || target == nullptr) return false;
    if (!bags->CanFuse(source->m_RuntimeId, target->m_RuntimeId)) {
        // The text belongs to the container's last check, so it is read right after the failure,
        // before another check can replace it. An empty text shows nothing in the chat.
        ShowError(bags->GetLastError());
        return false;
    }
    return SendRemoteEvent(0, &g_evvuv_item_fuse, C(sourceBag), C(sourceRow), C(sourceColumn), C(targetBag),
                           C(targetRow), C(targetColumn));
}

// Works like RequestFuse: the item comes first and the scroll second, both in the container's
// check and on the wire.
bool CGsItemClt::RequestIdentify(int32_t bag, int32_t row, int32_t column, int32_t scrollBag, int32_t scrollRow,
                                 int32_t scrollColumn) {
    if (!IsValidCell(bag, row, column) || !IsValidCell(scrollBag, scrollRow, scrollColumn)) return false;
    CItemContainer* bags = GetUser()->GetItems();
    const CItemInstance* item = bags->GetItem(bag, row, column);
    const CItemInstance* scroll = bags->GetItem(scrollBag, scrollRow, scrollColumn);
    if (item == nullptr || scroll == nullptr) return false;
    if (!bags->CanIdentify(item->m_RuntimeId, scroll->m_RuntimeId)) {
        ShowError(bags->GetLastError());
        return false;
    }
    return SendRemoteEvent(0, &g_evvuv_item_identify, C(bag), C(row), C(column), C(scrollBag), C(scrollRow),
                           C(scrollColumn));
}

// The parameter is a reference to an array of exactly six ids, so an array of another length does
// not compile. The container checks the first two; the other four go out as given, zeros included.
bool CGsItemClt::RequestSmithing(const uint32_t (&ids)[6]) {
    CGameUser* user = GetUser();
    if (user == nullptr || user->GetItems() == nullptr) return false;
    if (!user->GetItems()->CanSmith(ids[0], ids[1])) {
        ShowError(user->GetItems()->GetLastError());
        return false;
    }
    return SendRemoteEvent(0, &g_evvuv_item_smithing, ids[0], ids[1], ids[2], ids[3], ids[4], ids[5]);
}

bool CGsItemClt::RequestTalentLevelUp(int32_t slot, int32_t talentId) {
    CGameUser* user = GetUser();
    // The cast folds two tests into one: slot -1 becomes 4294967295 and fails the same comparison
    // as 13.
    if (user == nullptr || user->GetEquipments() == nullptr || uint32_t(slot) > 12u) return false;
    // The talent id travels in 16 bits, so it must lie in 1 to 65535; without the upper bound
    // 0x10001 would go out as 1.
    if (user->GetEquipments()->GetEquipment(slot) == nullptr || talentId <= 0 || talentId > 0xFFFF) return false;
    return SendRemoteEvent(0, &g_evvuv_item_talent_levelup, C(slot), uint16_t(talentId));
}

namespace {

// The bag window's confirmed two-cell requests: both cells hold items.
bool TwoItems(CGameUser* user, int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2) {
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    return bags != nullptr && bags->GetItem(bag, row, column) != nullptr && bags->GetItem(bag2, row2, column2) != nullptr;
}

}  // namespace

bool CGsItemClt::RequestTalentClear(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                                    int32_t column2) {
    if (!TwoItems(GetUser(), bag, row, column, bag2, row2, column2)) return false;
    return SendRemoteEvent(0, &g_evvuv_item_talent_clear, C(bag), C(row), C(column), C(bag2), C(row2), C(column2));
}

bool CGsItemClt::RequestUltraBank(int32_t bag, int32_t row, int32_t column, int32_t option) {
    // The option runs from -1 to 5, both included. It is sent as a full 32-bit value, so -1
    // arrives as four 0xFF bytes. The cell has to exist, but its content is not tested.
    if (!IsValidCell(bag, row, column) || option < -1 || option > 5) return false;
    return SendRemoteEvent(0, &g_evvuv_item_ultrabank, C(bag), C(row), C(column), int32_t(option));
}

bool CGsItemClt::RequestGreenToBlue(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                                    int32_t column2) {
    if (!TwoItems(GetUser(), bag, row, column, bag2, row2, column2)) return false;
    return SendRemoteEvent(0, &g_evvuv_item_green_to_blue, C(bag), C(row), C(column), C(bag2), C(row2), C(column2));
}

bool CGsItemClt::RequestGemmy(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2) {
    if (!TwoItems(GetUser(), bag, row, column, bag2, row2, column2)) return false;
    return SendRemoteEvent(0, &g_evvuv_item_gemmy, C(bag), C(row), C(column), C(bag2), C(row2), C(column2));
}

bool CGsItemClt::RequestGemmyClear(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                                   int32_t column2) {
    if (!TwoItems(GetUser(), bag, row, column, bag2, row2, column2)) return false;
    return SendRemoteEvent(0, &g_evvuv_item_gemmy_clear, C(bag), C(row), C(column), C(bag2), C(row2), C(column2));
}

// Names the items by runtime id instead of by cell, so no position or lock test applies; the
// container judges all three ids together and supplies the text for a refusal.
bool CGsItemClt::RequestEnchant(uint32_t itemId, uint32_t stoneId, uint32_t catalystId) {
    CGameUser* user = GetUser();
    if (user == nullptr || user->GetItems() == nullptr) return false;
    if (!user->GetItems()->CanEnchant(itemId, stoneId, catalystId)) {
        ShowError(user->GetItems()->GetLastError());
        return false;
    }
    return SendRemoteEvent(0, &g_evvuv_item_enchant, itemId, stoneId, catalystId);
}

bool CGsItemClt::RequestEnchantClear(uint32_t itemId, uint32_t scrollId) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    // No container rule is asked here, only whether both items are in the bags, so a refusal is
    // silent.
    if (bags == nullptr || bags->FindItem(itemId) == nullptr || bags->FindItem(scrollId) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_item_enchant_clear, itemId, scrollId);
}

bool CGsItemClt::RequestBulletinTo(int32_t bag, int32_t row, int32_t column, const std::string& text) {
    if (!IsValidCell(bag, row, column) || GetUser()->GetItems()->GetItem(bag, row, column) == nullptr) return false;
    // The cut text is kept in a local because the event argument is a bare pointer into it, which
    // must stay valid until the send returns. An empty text is sent too.
    const std::string cut = CutTextArg(text);
    return SendRemoteEvent(0, &g_evvuv_item_bulletin_to, C(bag), C(row), C(column), cut.c_str());
}

bool CGsItemClt::RequestSmallPetPointsClear(uint32_t itemId) {
    CGameUser* user = GetUser();
    if (user == nullptr || user->GetItems() == nullptr || user->GetItems()->FindItem(itemId) == nullptr) return false;
    return SendRemoteEvent(0, &g_evvuv_item_smallpet_points_clear, itemId);
}

bool CGsItemClt::RequestCompose(int32_t recipeId) {
    CGameUser* user = GetUser();
    // The recipe id goes out in 16 bits, hence the bounds of 1 and 65535; they are tested before
    // the container is asked, so a bad id shows no text.
    if (user == nullptr || user->GetItems() == nullptr || recipeId <= 0 || recipeId > 0xFFFF) return false;
    if (!user->GetItems()->CanCompose(recipeId, true)) {
        ShowError(user->GetItems()->GetLastError());
        return false;
    }
    return SendRemoteEvent(0, &g_evvuv_item_compose, uint16_t(recipeId));
}

bool CGsItemClt::StopCompose() {
    // Sends only while a compose runs. The state is left as it is, because the server's
    // compose-end event is what clears it.
    if (m_Compose.nComposing == 0) return false;
    return SendRemoteEvent(0, &g_evvuv_item_stop_compose);
}

bool CGsItemClt::RequestDecompose(int32_t bag, int32_t row, int32_t column, uint32_t itemId) {
    if (!IsFreeCell(bag, row, column)) return false;
    const CItemInstance* item = GetUser()->GetItems()->GetItem(bag, row, column);
    // The caller names both the cell and the item it meant. If the cell now holds another item,
    // say 778 where 777 was chosen, the request is dropped instead of breaking up the wrong one.
    if (item == nullptr || item->m_RuntimeId != itemId) return false;
    return SendRemoteEvent(0, &g_evvuv_item_decompose, C(bag), C(row), C(column), itemId);
}

bool CGsItemClt::RequestCallFriendUse(int32_t bag, int32_t row, int32_t column, const std::string& name) {
    if (!IsFreeCell(bag, row, column) || GetUser()->GetItems()->GetItem(bag, row, column) == nullptr) return false;
    const std::string cut = CutTextArg(name);
    // Emptiness is tested after the cut, on the text that would really be sent.
    if (cut.empty()) return false;
    return SendRemoteEvent(0, &g_evvuv_item_callfriend_use, C(bag), C(row), C(column), cut.c_str());
}

bool CGsItemClt::RequestSeeEquipment(int32_t objectId) {
    if (objectId == 0) return false;
    return SendRemoteEvent(0, &g_evvuv_item_see_equipment, int32_t(objectId));
}

bool CGsItemClt::SendSetHomeResponse(int32_t value) {
    return SendRemoteEvent(0, &g_evvuv_item_sethome_response, int32_t(value));
}

// The values go back as they came, whatever the answer.
bool CGsItemClt::SendCallFriendResponse(const std::string& summoner, uint32_t item, float x, float y, bool accept) {
    const std::string cut = CutTextArg(summoner);
    return SendRemoteEvent(0, &g_evvuv_item_callfriend_response, cut.c_str(), item, x, y, accept);
}
