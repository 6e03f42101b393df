// The item client's server events: the local player's bags and equipment
// changed by the server, the item use's begin and end, the windows' results,
// the composition, whole refreshes of the bags and the equipment, the
// set-home and call-friend questions and another player's equipment. An item
// or a list that does not read as the event carries is logged and changes
// nothing; a copy that no bag or slot takes is deleted.
#include "gs_item_clt.h"
#include "ui_see_equipment.h"

#include "game_creature.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_operator_clt.h"
#include "gs_item_suit.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "remind_queue.h"
#include "res_language.h"

#include <algorithm>

using qv_base::QvMemPacket;
using Call = IItemClientHost::EWindowCall;

namespace {

qv_base::QvLog* EventsLog() { return qv_base::GetLogger(); }

// Does nothing when there is no logger. It returns void so that a handler can log and leave in one
// statement, as `return Ignored(...)`.
void Ignored(const char* event, const char* why) {
    if (qv_base::QvLog* log = EventsLog()) log->Warn("%s ignored: %s\n", event, why);
}

// The language text of a key, or the key itself when the tables lack it.
std::string Text(const char* key) {
    // A null and an empty entry both fall back to the key, so a missing translation shows up on
    // screen as its key instead of as a blank.
    const char* text = GetMessageText(key);
    return text != nullptr && *text != '\0' ? text : key;
}

// Puts a plain name into a text with one "%s": the name stays plain (no
// format of its own is read from it).
std::string WithName(const std::string& format, const std::string& name) {
    // Only the first "%s" is replaced, by cutting the string and not by formatting. "%s calls you"
    // with the name "A%s" gives "A%s calls you". A format without "%s" gets a space and the name
    // at its end.
    const size_t at = format.find("%s");
    std::string out = at == std::string::npos ? format + " " + name : format.substr(0, at) + name + format.substr(at + 2);
    // The cap counts bytes of the whole text, name included, so a very long name shortens the
    // result instead of growing it without limit.
    if (out.size() > 2047) out.resize(2047);
    return out;
}

}  // namespace

// Returns null both for a missing packet and for an item that cannot be built, and logs either
// case itself. Callers therefore only test the pointer, and `event` serves only to name the source
// in the log line.
std::unique_ptr<CItemInstance> CGsItemClt::ReadItem(const char* event, QvMemPacket* packet) {
    std::unique_ptr<CItemInstance> item = packet != nullptr ? CreateItemFromPacket(packet, false) : nullptr;
    if (!item) Ignored(event, "the item does not read");
    return item;
}

// Packs the position into one number for the window: the bag from bit 16 up, the row in bits 8 to
// 15, the column in bits 0 to 7. Bag 1, row 2, column 3 gives 0x010203, which is 66051. The masks
// keep a negative row or column from spilling into its neighbours' bits: a row of -1 becomes 255.
void CGsItemClt::DrawCell(int32_t bag, int32_t row, int32_t column) {
    Window(EItemWindow::Bag, Call::DrawCell, bag << 16 | (row & 0xFF) << 8 | (column & 0xFF));
}

void CGsItemClt::RefreshHoveredHint() { Window(EItemWindow::Bag, Call::RefreshHint); }

// Places the item through the operator, unlike Event_BagItemAdded, which writes to the bags
// directly. The cell and the hint are redrawn even after an unreadable or refused item, so the
// window shows what the bags really hold.
void CGsItemClt::Event_BagItemUpdate(int8_t bag, int8_t row, int8_t column, QvMemPacket* packet) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return;
    std::unique_ptr<CItemInstance> item = ReadItem("daz_bag_item_update", packet);
    if (item && m_pOperator && !m_pOperator->SetItemAt(bag, row, column, item))
        Ignored("daz_bag_item_update", "the bags refuse the position");   // the copy goes with `item`
    DrawCell(bag, row, column);
    RefreshHoveredHint();
}

void CGsItemClt::Event_BagItemExchangeGrid(int8_t bag, int8_t row, int8_t column, int8_t bag2, int8_t row2,
                                           int8_t column2) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return;
    // Both cells are redrawn whether or not the move succeeded, so a refused exchange leaves the
    // window showing the bags as they are.
    if (!bags->MoveItem(bag, row, column, bag2, row2, column2))
        Ignored("daz_bag_item_exchange_grid", "the positions cannot exchange");
    DrawCell(bag, row, column);
    DrawCell(bag2, row2, column2);
    RefreshHoveredHint();
}

void CGsItemClt::Event_BagItemRemoved(int8_t bag, int8_t row, int8_t column) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return;
    // The result is dropped on purpose: if nothing was removed, there is still only the redraw to
    // do.
    if (m_pOperator) (void)m_pOperator->RemoveItemAt(bag, row, column);
    DrawCell(bag, row, column);
    RefreshHoveredHint();
    // Losing an item can change how many products the materials allow, so an open compose window
    // is refreshed too. A hidden one is left alone.
    if (IsWindowShown(EItemWindow::Compose)) Window(EItemWindow::Compose, Call::Refresh);
}

void CGsItemClt::Event_BagItemAdded(int8_t bag, int8_t row, int8_t column, QvMemPacket* packet) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr) return;
    std::unique_ptr<CItemInstance> item = ReadItem("daz_bag_item_added", packet);
    // The container takes `item` by reference. When it refuses the position, the pointer still
    // owns the copy and frees it at the end of the function.
    if (item && !bags->SetItemAt(item, bag, row, column, ITEM_REASON_NONE))
        Ignored("daz_bag_item_added", "the bags refuse the position");
    DrawCell(bag, row, column);
    RefreshHoveredHint();
    if (IsWindowShown(EItemWindow::Compose)) Window(EItemWindow::Compose, Call::Refresh);
}

// Redraws the slot and the hint whether or not the item was taken. The Equip call itself is left
// to deal with an item that is already in the slot.
void CGsItemClt::Event_EquipmentChanged(int32_t slot, QvMemPacket* packet) {
    CGameUser* user = GetUser();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (equipment == nullptr) return;
    std::unique_ptr<CItemInstance> item = ReadItem("daz_equipment_changed", packet);
    // Equip keeps the slot's own instance when the item is the same one.
    if (item && !equipment->Equip(item, slot, false, 0)) Ignored("daz_equipment_changed", "the slot refuses the item");
    Window(EItemWindow::Bag, Call::DrawEquipSlot, slot);
    RefreshHoveredHint();
}

// Shared tail of the equip and unequip events. It has to run after the slot has changed, because
// both effect updates work out their result from what is worn at that moment.
void CGsItemClt::AfterEquipmentChange(CGameUser* user, int32_t slot) {
    Window(EItemWindow::Bag, Call::DrawEquipSlot, slot);
    RefreshHoveredHint();
    UpdateSuitEffect(user);
    UpdateSmithingEffects(user);
}

void CGsItemClt::Event_EquipmentEquiped(int32_t slot, QvMemPacket* packet) {
    CGameUser* user = GetUser();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (equipment == nullptr) return;
    std::unique_ptr<CItemInstance> item = ReadItem("daz_equipment_equiped", packet);
    if (item) {
        const CItemInstance* held = equipment->GetEquipment(slot);
        // The server may report an item the slot already holds. Equip is skipped then, so the worn
        // instance stays in place and the new copy is freed with `item`. The effects are still
        // brought up to date below.
        if (held == nullptr || !held->IsSameAs(item.get())) {
            if (!equipment->Equip(item, slot, false, 0)) Ignored("daz_equipment_equiped", "the slot refuses the item");
        }
    }
    AfterEquipmentChange(user, slot);
}

void CGsItemClt::Event_EquipmentUnequiped(int32_t slot) {
    CGameUser* user = GetUser();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (equipment == nullptr) return;
    // An empty slot is accepted quietly, so a repeated unequip event does no harm. The drawing and
    // the effects are refreshed in either case.
    if (equipment->GetEquipment(slot) != nullptr) (void)equipment->Unequip(slot, true, true, 0);
    AfterEquipmentChange(user, slot);
}

void CGsItemClt::Event_ItemUseBegin(int32_t bag, int32_t row, int32_t column, QvMemPacket* packet) {
    CGameUser* user = GetUser();
    if (user == nullptr || !m_pOperator) return;
    // The target is read in full before the operator is asked to do anything, so a packet that
    // cannot be read starts no use at all.
    SReleaseTarget target;
    if (packet == nullptr || !ReadReleaseTarget(packet, GetWorld(), &target))
        return Ignored("daz_item_use_begin", "the target does not read");
    if (!m_pOperator->UseItemAt(user, bag, row, column, target, false))
        Ignored("daz_item_use_begin", "the release cannot start");
}

void CGsItemClt::Event_ItemUseEnd(int32_t bag, int32_t row, int32_t column, int32_t result, bool inBattle) {
    // Ends the use in three steps: stop the use that is running, close the casting bar, then bring
    // the battle state in line with the server's. The bar is closed even when there is no user,
    // because that check comes only after it.
    CGameUser* user = GetUser();
    // StopUse is called only while the bags report an item in use, so an end event without a
    // running use skips it and still closes the bar.
    if (user != nullptr && user->GetItems() != nullptr && user->GetItems()->GetUsingItem() != nullptr && m_pOperator)
        (void)m_pOperator->StopUse(user, result);
    // Only the value 1 counts as success; every other result, 0 and negative ones included, shows
    // the bar as cancelled.
    if (result == 1) m_pHost->FinishCastingBar();
    else m_pHost->CancelCastingBar();
    if (user == nullptr) return;
    // The enter and leave calls are made only when the state really differs, so repeated events
    // with the same flag do not trigger them twice.
    if (inBattle && !user->IsInBattle()) user->OnEnterBattle();
    else if (!inBattle && user->IsInBattle()) user->OnLeaveBattle();
    // The item is looked up again by position after StopUse and may be gone by now, for instance
    // when it was used up; null then simply skips the ride step.
    const CItemInstance* item = user->GetItems() != nullptr ? user->GetItems()->GetItem(bag, row, column) : nullptr;
    // A rider effect that came before its item left the placeholder 1.
    if (item != nullptr && item->GetItemType() == ITEM_TYPE_RIDE && user->GetRideItemId() == 1)
        user->SetRideItem(user->GetRideItemPos(), int32_t(item->m_RuntimeId), user->GetRideItemLevel());
}

void CGsItemClt::Event_UpdateWeaponBegin(int8_t, int8_t, int8_t) {
    m_pHost->SystemChat(Text("MSG_TRUMP_UPDATE_BEGIN"), 18);
    // Busy is set here and cleared in Event_UpdateWeaponEnd, so the window stays busy until the
    // server's end event arrives. Both events ignore the positions they carry.
    Window(EItemWindow::Update, Call::SetBusy, 1);
    Window(EItemWindow::Update, Call::Refresh);
}

void CGsItemClt::Event_UpdateWeaponEnd(int8_t, int8_t, int8_t) {
    Window(EItemWindow::Update, Call::SetBusy, 0);
    Window(EItemWindow::Update, Call::Refresh);
}

// The window is refreshed before it is told the outcome, so the result is shown over its current
// contents. The enchant, identify and smithing results follow the same order.
void CGsItemClt::Event_FuseResult(bool result) {
    Window(EItemWindow::Fuse, Call::Refresh);
    Window(EItemWindow::Fuse, Call::Result, result ? 1 : 0);
}

// Opens the bag along with the window, as the identify and smithing events do too. The number the
// event carries is not used.
void CGsItemClt::Event_EnchantShow(int32_t) {
    Window(EItemWindow::Bag, Call::Show);
    Window(EItemWindow::Enchant, Call::Show);
}

void CGsItemClt::Event_EnchantResult(bool result) {
    Window(EItemWindow::Enchant, Call::Refresh);
    Window(EItemWindow::Enchant, Call::Result, result ? 1 : 0);
}

void CGsItemClt::Event_IdentifyShow(int32_t) {
    Window(EItemWindow::Bag, Call::Show);
    Window(EItemWindow::Identify, Call::Show);
}

void CGsItemClt::Event_IdentifyResult(bool result) {
    Window(EItemWindow::Identify, Call::Refresh);
    Window(EItemWindow::Identify, Call::Result, result ? 1 : 0);
}

void CGsItemClt::Event_SmithingShow(int32_t) {
    Window(EItemWindow::Bag, Call::Show);
    Window(EItemWindow::Smithing, Call::Show);
}

void CGsItemClt::Event_SmithingResult(bool result) {
    Window(EItemWindow::Smithing, Call::Refresh);
    Window(EItemWindow::Smithing, Call::Result, result ? 1 : 0);
}

// The recipe ids are read whole first: a count that lies about the bytes
// leaves the list as it was. The skill's recipes the player's level allows
// replace the list then, as the compose window shows them.
void CGsItemClt::Event_ComposeList(int32_t skillId, QvMemPacket* packet) {
    if (packet == nullptr) return;
    uint16_t count = 0;
    if (!packet->ReadValue(count)) return Ignored("daz_item_compose_list", "the count is missing");
    // The bytes still unread in the packet. Each id takes 2 of them, so a count of 5 needs 10 and
    // is refused when only 8 are left. A negative remainder is tested first, because as a size_t
    // it would turn into a huge number and pass.
    const int32_t left = packet->GetByteLimit() - packet->GetBytePos();
    if (left < 0 || size_t(count) * 2 > size_t(left)) return Ignored("daz_item_compose_list", "the count exceeds the bytes");
    std::vector<int32_t> read;
    read.reserve(count);
    CItemComposeMgr* compose = GetComposeMgr();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t id = 0;
        if (!packet->ReadValue(id)) return Ignored("daz_item_compose_list", "a recipe id is short");
        // Ids the recipe table does not know are skipped without failing the list; the loop goes
        // on reading so that every id is consumed.
        if (compose != nullptr && compose->Find(id) != nullptr) read.push_back(id);
    }
    m_Compose.recipes = std::move(read);
    m_Compose.nSkillId = skillId;
    SetRecipeSkill(skillId);
    // Has to come after SetRecipeSkill, which settles the final length. With 5 recipes the valid
    // selections are 0 to 4, so a remembered 5 becomes -1, meaning nothing is selected.
    if (m_Compose.nSelected >= int32_t(m_Compose.recipes.size())) m_Compose.nSelected = -1;
    Window(EItemWindow::Compose, Call::Refresh);
    Window(EItemWindow::Compose, Call::Show);
}

void CGsItemClt::Event_ComposeBegin(int16_t recipeId) {
    m_pHost->ShowCastingBar(int32_t(COMPOSE_MS));
    // The id arrives signed but is meant as 16 unsigned bits, as in the recipe list. Without the
    // cast, recipe 40000 would arrive as -25536 and stay negative.
    m_Compose.nComposing = uint16_t(recipeId);
    m_Compose.dwComposeStart = m_pHost->NowTick();
}

// A successful end makes the next product of the series while the count and
// the materials last; a failed one stops the series and keeps the count.
void CGsItemClt::Event_ComposeEnd(int16_t, int32_t success) {
    if (success != 0) m_pHost->FinishCastingBar();
    else m_pHost->CancelCastingBar();
    // The running recipe is cleared before StartCompose may send the next request, so the finished
    // product is no longer marked as being made.
    m_Compose.nComposing = 0;
    m_Compose.dwComposeStart = 0;
    if (success != 0) {
        // One product is done. With a count of 5 and materials left for 2 more, the count drops to
        // 4, is then capped to 2, and the next request goes out. A count of 1 drops to 0 and the
        // series ends.
        --m_Compose.nCount;
        // The selection may have been reset by a new list in the meantime. The lookup then uses 0,
        // and StartCompose refuses the missing selection on its own, so no request is sent.
        const int32_t selected =
            m_Compose.nSelected >= 0 && size_t(m_Compose.nSelected) < m_Compose.recipes.size()
                ? m_Compose.recipes[size_t(m_Compose.nSelected)]
                : 0;
        const int32_t most = GetMaxMakeable(selected);
        if (most < m_Compose.nCount) m_Compose.nCount = most;
        if (m_Compose.nCount > 0) (void)StartCompose();
    }
    Window(EItemWindow::Compose, Call::Refresh);
}

// Orders by required skill level first and by id within the same level: level 2 with id 9 comes
// before level 3 with id 1. Since ids break ties, the list order does not depend on how the table
// stores its rows.
bool CGsItemClt::CompareRecipes(const SItemCompose* a, const SItemCompose* b) {
    return a->NeedSkillLev != b->NeedSkillLev ? a->NeedSkillLev < b->NeedSkillLev : a->ID < b->ID;
}

void CGsItemClt::SetRecipeSkill(int32_t skillId) {
    // Cleared before the checks, so a missing user, an unlearned skill or a missing table leaves
    // an empty list and not the recipes of the previous skill.
    m_Compose.recipes.clear();
    CGameUser* user = GetUser();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    const CSkillInstance* skill = skills != nullptr ? skills->GetSkill(skillId) : nullptr;
    CItemComposeMgr* compose = GetComposeMgr();
    if (compose == nullptr || skill == nullptr) return;
    const int32_t level = skill->m_cLevel;
    // Borrowed pointers into the table, used only for sorting within this call; the member list
    // keeps plain ids.
    std::vector<const SItemCompose*> rows;
    for (const auto& [id, row] : compose->GetTable().GetRows()) {
        if (row->NeedSkill != skillId || row->NeedSkillLev > level) continue;
        // The table refuses such rows at load; one added elsewhere could
        // never say how many it makes.
        const bool countable = std::all_of(row->MaterialNums.begin(), row->MaterialNums.end(),
                                           [](int32_t need) { return need >= 1; });
        if (countable) rows.push_back(row.get());
    }
    std::stable_sort(rows.begin(), rows.end(), &CGsItemClt::CompareRecipes);
    for (const SItemCompose* row : rows) m_Compose.recipes.push_back(row->ID);
}

// The scarcest material decides. With 10 held of a material that needs 3, and 4 held of one that
// needs 2, the whole divisions give 3 and 2, so the answer is 2. An unknown recipe, or one without
// materials, gives MAX_MAKEABLE, which is also the upper limit for every other recipe.
int32_t CGsItemClt::GetMaxMakeable(int32_t recipeId) const {
    CGameUser* user = GetUser();
    const SItemCompose* row = GetComposeMgr() != nullptr ? GetComposeMgr()->Find(recipeId) : nullptr;
    if (row == nullptr) return MAX_MAKEABLE;
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    int32_t most = MAX_MAKEABLE;
    for (size_t i = 0; i < row->Materials.size() && i < row->MaterialNums.size(); ++i) {
        const int32_t need = row->MaterialNums[i];
        if (need < 1) return 0;   // never listed; nothing to divide by
        // Without bags every material counts as 0 held, so a recipe that needs anything yields 0.
        most = std::min(most, (bags != nullptr ? bags->CountItems(row->Materials[i]) : 0) / need);
        if (most == 0) return 0;
    }
    return most;
}

// Returns false without sending anything when no listed recipe is selected; otherwise it returns
// whatever RequestCompose reports. Event_ComposeEnd uses it to carry on a series.
bool CGsItemClt::StartCompose() {
    if (m_Compose.nSelected < 0 || size_t(m_Compose.nSelected) >= m_Compose.recipes.size()) return false;
    return RequestCompose(m_Compose.recipes[size_t(m_Compose.nSelected)]);
}

// The bags are read aside whole and replace the user's only then; the rented
// bags' end follows them.
void CGsItemClt::Event_RefreshContainer(QvMemPacket* packet) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (bags == nullptr || packet == nullptr) return;
    CItemBags read;
    uint32_t rentEnd = 0;
    // The bags must be read before the rent end, since both come from the same packet in that
    // order. If either fails, the old bags and the old end both stay.
    if (!read.Serialize(packet) || !packet->ReadValue(rentEnd))
        return Ignored("daz_item_refresh_container", "the bags do not read");
    bags->SwapBags(read);
    m_dwBagRentEnd = rentEnd;
    Window(EItemWindow::Bag, Call::Refresh);
    Window(EItemWindow::Bag, Call::DrawPage);
}

void CGsItemClt::Event_RefreshEquipment(QvMemPacket* packet) {
    CGameUser* user = GetUser();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (equipment == nullptr || packet == nullptr) return;
    // Read aside: a form that does not read whole leaves what is worn.
    CCreatureEquipments read(static_cast<IItemOwner*>(nullptr));
    // The holder has no owner and serves only for reading, so its effects are switched off before
    // any item goes into it.
    read.SetEffectsEnabled(false);
    if (!read.Serialize(packet)) return Ignored("daz_item_refresh_equipment", "the equipment does not read whole");
    (void)equipment->UnequipAll(true, false, 0);
    // Moves the items over one slot at a time: Unequip hands the instance out through `item`, and
    // Equip takes it for the same slot number. A refused item is logged and freed at the end of
    // its turn, and the remaining slots still go on.
    for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT; ++slot) {
        std::unique_ptr<CItemInstance> item;
        if (read.GetEquipment(slot) == nullptr || !read.Unequip(slot, false, false, 0, &item) || !item) continue;
        if (!equipment->Equip(item, slot, false, 0)) Ignored("daz_item_refresh_equipment", "a slot refuses its item");
    }
    // The effects are worked out once, after the last slot is filled. Doing it per slot would
    // remove and add a suit's effect again while the suit is only partly on.
    UpdateSuitEffect(user);
    UpdateSmithingEffects(user);
    Window(EItemWindow::Bag, Call::Refresh);
}

// The answer is sent later, from the box's callback, which holds a plain `this`; the item client
// must still exist when the player presses OK.
void CGsItemClt::Event_SetHomeRequest(int32_t value) {
    // OK answers with the value that came; Cancel sends nothing.
    m_pHost->AskConfirm(Text("MSG_SETHOME_REQUEST"), [this, value]() { OnSetHomeConfirmed(value); }, nullptr);
}

void CGsItemClt::OnSetHomeConfirmed(int32_t value) { (void)SendSetHomeResponse(value); }

// Accept and refuse both send back the caller, item and position unchanged; only the last flag
// differs.
void CGsItemClt::OnCallFriendAccept(const SCallFriend& request) {
    (void)SendCallFriendResponse(request.user, request.item, request.x, request.y, true);
}

void CGsItemClt::OnCallFriendRefuse(const SCallFriend& request) {
    (void)SendCallFriendResponse(request.user, request.item, request.x, request.y, false);
}

// Shows no box yet. The question is stored with its arguments in the reminder queue, and the box
// opens only when the stored callback runs OnRemindRequestCallFriendList.
void CGsItemClt::Event_CallFriendRequest(const char* summoner, int32_t item, float x, float y) {
    CRemindQueue* queue = GetRemindQueue();
    if (queue == nullptr) return Ignored("daz_item_callfriend_request", "no reminder queue");
    // The item is an unsigned 32-bit id, the summoner's name plain text.
    aide::CArgList args;
    // The order and the types here must match the reads in OnRemindRequestCallFriendList: string,
    // uint32_t, float, float. The name is copied into a string because the arguments outlive this
    // call, while the `summoner` pointer may not.
    args << std::string(summoner != nullptr ? summoner : "") << uint32_t(item) << x << y;
    queue->Add(aide::CCallBackHandle(new aide::CStorageCallBack<CGsItemClt, &CGsItemClt::OnRemindRequestCallFriendList>(this),
                                     std::move(args)));
    queue->RefreshButtons();
}

void CGsItemClt::OnRemindRequestCallFriendList(aide::CArgList& list) {
    std::string name;
    uint32_t id = 0;
    float x = 0, y = 0;
    // Takes the values out in the order in which Event_CallFriendRequest put them in.
    list >> name >> id >> x >> y;
    OnRemindRequestCallFriend(name, id, x, y);
}

void CGsItemClt::OnRemindRequestCallFriend(const std::string& summoner, uint32_t item, float x, float y) {
    // The box shows plain text: the summoner's name is never read as markup.
    const std::string text = WithName(Text("msg_callfriend_request"), summoner);
    // Both callbacks capture the request by value, since the locals are gone by the time the
    // player answers.
    const SCallFriend request{summoner, item, x, y};
    m_pHost->AskConfirm(
        text, [this, request]() { OnCallFriendAccept(request); }, [this, request]() { OnCallFriendRefuse(request); });
}

void CGsItemClt::Event_OtherEquipmentData(int32_t objectId, QvMemPacket* packet) {
    CGameWorld* world = GetWorld();
    CGameCreature* creature = world != nullptr ? world->FindCreature(objectId) : nullptr;
    if (creature == nullptr || packet == nullptr) return;
    // The packet can be consumed only once, so either the window reads it or the preview below
    // does, never both.
    if (m_pUiSeeEquipment != nullptr) {
        // The window reads the equipment into its holder and shows it.
        if (!m_pUiSeeEquipment->Open(objectId, packet))
            return Ignored("daz_item_other_equipment_data", "the equipment does not read");
        m_pHost->OnWindow(EItemWindow::SeeEquipment, IItemClientHost::EWindowCall::Show, objectId);
        return;
    }
    // Without the window the read is still checked before the host hears of it.
    CCreatureEquipments preview(static_cast<IItemOwner*>(nullptr));
    preview.SetEffectsEnabled(false);
    if (!preview.Serialize(packet)) return Ignored("daz_item_other_equipment_data", "the equipment does not read");
    // The preview is dropped when the function returns; the host is given only the object id.
    Window(EItemWindow::SeeEquipment, Call::Show, objectId);
}

// Finds the first complete suit in slot order and makes the figure show its effect. The name of
// the effect being shown is remembered per creature id, so that the same one is not added twice
// and the right one is removed later.
void CGsItemClt::UpdateSuitEffect(CGameCreature* creature) {
    CCreatureEquipments* equipment = creature != nullptr ? creature->GetEquipments() : nullptr;
    if (equipment == nullptr) return;
    const SItemSuit* complete = nullptr;
    for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT && complete == nullptr; ++slot) {
        const CItemInstance* item = equipment->GetEquipment(slot);
        const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
        const SItemSuit* suit = cls != nullptr ? cls->m_pSuit : nullptr;
        // A suit is complete when at least as many of its pieces are worn as it lists: with 5
        // listed, 4 give nothing. A suit with an empty list is skipped, because 0 worn pieces
        // would already complete it.
        if (suit != nullptr && !suit->Items.empty() && equipment->CountSuitItems(suit->ID) >= int32_t(suit->Items.size()))
            complete = suit;
    }
    SFigureEffects& kept = m_Effects[creature->GetId()];
    if (complete != nullptr) {
        const bool woman = creature->GetAttr().Sex == 1;
        const std::string& effect = woman ? complete->AppearenceEffect_Women : complete->AppearenceEffect;
        const std::string& link = woman ? complete->EffectLink_Women : complete->EffectLink;
        // Nothing changes while the same effect is due, so it keeps running without a restart.
        // Otherwise the old effect is removed before the new one is added.
        if (kept.suit == effect) return;
        if (!kept.suit.empty()) m_pHost->RemoveFigureEffect(creature, kept.suit);
        kept.suit = effect;
        if (!effect.empty()) m_pHost->AddFigureEffect(creature, effect, link);
    } else if (!kept.suit.empty()) {
        m_pHost->RemoveFigureEffect(creature, kept.suit);
        kept.suit.clear();
    }
}

void CGsItemClt::UpdateSmithingEffects(CGameCreature* creature) {
    CCreatureEquipments* equipment = creature != nullptr ? creature->GetEquipments() : nullptr;
    const SItemSmithingSettings& s = GetItemSmithingSettings();
    // Unless both effect names are configured, neither glow is touched, not even one that is
    // already showing.
    if (equipment == nullptr || s.ItemSmithing_TrumpMaxEffect.empty() || s.ItemSmithing_ArmorMaxEffect.empty()) return;
    const int32_t level = s.ItemEffectSmithingLevel;
    const CItemInstance* trump = equipment->GetEquipment(0);
    const bool trumpOn = trump != nullptr && trump->m_SmithingLevel >= level;
    int32_t armours = 0;
    for (int32_t slot = 3; slot <= 8; ++slot) {
        const CItemInstance* item = equipment->GetEquipment(slot);
        if (item != nullptr && item->m_SmithingLevel >= level) ++armours;
    }
    // At least three of the six slots 3 to 8 must reach the level: two give no glow, three do. The
    // trump glow depends on slot 0 alone.
    const bool armourOn = armours > 2;
    SFigureEffects& kept = m_Effects[creature->GetId()];
    // Handles one glow: `remembered` holds the name that was added, or is empty when none is
    // showing. That way repeated calls do not add it again, and switching off removes exactly the
    // name that was added.
    auto apply = [&](bool on, std::string& remembered, const std::string& effect, const std::string& link) {
        if (on) {
            if (remembered == effect) return;
            remembered = effect;
            m_pHost->AddFigureEffect(creature, effect, link);
        } else if (!remembered.empty()) {
            m_pHost->RemoveFigureEffect(creature, remembered);
            remembered.clear();
        }
    };
    apply(trumpOn, kept.trump, s.ItemSmithing_TrumpMaxEffect, s.ItemSmithing_TrumpMaxLink);
    apply(armourOn, kept.armour, s.ItemSmithing_ArmorMaxEffect, s.ItemSmithing_ArmorMaxLink);
}

std::string CGsItemClt::GetSuitEffect(const CGameCreature* creature) const {
    // A null creature is treated like one that was never recorded, and both give an empty string.
    // Using find instead of the index operator keeps the query from creating an entry.
    auto found = creature != nullptr ? m_Effects.find(creature->GetId()) : m_Effects.end();
    return found != m_Effects.end() ? found->second.suit : std::string();
}

bool CGsItemClt::HasSmithingGlow(const CGameCreature* creature, bool trump) const {
    auto found = creature != nullptr ? m_Effects.find(creature->GetId()) : m_Effects.end();
    if (found == m_Effects.end()) return false;
    // A remembered name means the glow is on, because UpdateSmithingEffects clears the name when
    // it removes the effect.
    return !(trump ? found->second.trump : found->second.armour).empty();
}
