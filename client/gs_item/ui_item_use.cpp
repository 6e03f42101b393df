// The bag window's clicks: the right-click use table, the shortcut bar's
// item operations, the targeting cursors' left clicks with their checks, the
// confirmation and input boxes and their OK handlers (each looks its items up
// again), the equipment slots' clicks and the popup entry "SeeEquipment".
#include "ui_item.h"

#include "client_drag.h"
#include "client_popmenu.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_craft_tables.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_item_tip.h"
#include "gs_item_tip_impl.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_release_action.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "qvui_messagebox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"

#include <cstdlib>
#include <sstream>

namespace {

constexpr int32_t SKILL_DECOMPOSE = 18;
constexpr int32_t EFFECT_NO_UNEQUIP = 2068;
constexpr int32_t CLASS_PET_FORGET_SKILL = 3454;
constexpr size_t BOX_TEXT_BYTES = 1024;

// Both ends count: 1 and 10 are inside the range 1 to 10, 0 and 11 are not.
bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

}  // namespace

void CUiItem::PostKey(const char* key) { m_pSystem->GetHost().SystemChat(TipText(key), 17); }

// The bags' own last error goes first and the fallback key is used only when that is empty. With a
// null fallback and no error, nothing is posted.
void CUiItem::PostError(const char* fallbackKey) {
    CItemContainer* bags = Bags();
    // One branch is a temporary string, so the whole expression is a temporary that this reference
    // keeps alive to the end of the function.
    const std::string& error = bags != nullptr ? bags->GetLastError() : std::string();
    if (!error.empty()) {
        m_pSystem->GetHost().SystemChat(error, 17);
    } else if (fallbackKey != nullptr) {
        PostKey(fallbackKey);
    }
}

// The handler receives no item, so callers store the id in m_Pending before they call this. It is
// attached after the box is shown, which relies on ShowModal returning before the player answers.
void CUiItem::Confirm(const std::string& text, const char* titleKey,
                      void (CUiItem::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*)) {
    ui::QvUiMessageBox* box = m_pDesktop != nullptr ? m_pDesktop->CreateMessageBox() : nullptr;
    if (box == nullptr) return;
    box->ShowModal(text.c_str(), titleKey != nullptr ? TipText(titleKey) : "", true, true);
    box->GetOkEvent().Attach(ui::UiDelegate(this, handler));
}

// Works like Confirm, with the pending id stored beforehand, but its handler also reads the typed
// text from the event record. The modal flag only chooses how the box is shown.
void CUiItem::AskText(const char* messageKey, bool modal,
                      void (CUiItem::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*)) {
    ui::QvUiInputBox* box = m_pDesktop != nullptr ? m_pDesktop->CreateInputBox() : nullptr;
    if (box == nullptr) return;
    if (modal) {
        box->ShowModal(TipText(messageKey), "", "", true, true);
    } else {
        box->Show(TipText(messageKey), "", "", true, true);
    }
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox())) edit->SetMaxChar(INPUT_LIMIT);
    box->EventOk.Attach(ui::UiDelegate(this, handler));
}

void CUiItem::DropPickUp() {
    if (m_pDesktop != nullptr) m_pDesktop->BeginDrag(nullptr);
}

bool CUiItem::IsShiftHeld() const { return m_pDesktop != nullptr && m_pDesktop->IsKeyDown(ui::UI_VK_SHIFT); }

bool CUiItem::IsChatShown() const { return m_pChatFrame != nullptr && m_pChatFrame->IsVisible(); }

// Turns a remembered id back into a live item, or null when the id is 0 or no longer in the bags.
// The position outputs are optional and written only on a find, so after a miss the caller's -1
// values stand. Handlers use this in place of stored pointers, because the item may have moved or
// gone while a box was open.
CItemInstance* CUiItem::FindPending(uint32_t id, int32_t* bag, int32_t* row, int32_t* column) const {
    CItemContainer* bags = Bags();
    int32_t b = -1, r = -1, c = -1;
    if (id == 0 || bags == nullptr || !bags->FindItemSlot(id, &b, &r, &c)) return nullptr;
    if (bag != nullptr) *bag = b;
    if (row != nullptr) *row = r;
    if (column != nullptr) *column = c;
    return bags->GetItem(b, r, c);
}

// The player is the default target. The selected creature replaces it only if its id is still
// found in the player's scene, so a selection that has left falls back to the player.
void CUiItem::UseOnSelected(CItemInstance* item) {
    CGameUser* user = User();
    if (user == nullptr || m_pSystem->GetOperator() == nullptr) return;
    SReleaseTarget target;
    target.m_nKind = 1;
    target.m_pCreature = user;
    const int32_t selected = m_pSystem->GetHost().GetUiTargetId();
    if (selected != 0 && user->GetScene() != nullptr) {
        if (CGameCreature* creature = user->GetScene()->FindCreature(selected)) target.m_pCreature = creature;
    }
    m_pSystem->GetOperator()->RequestUseItem(item, target);
}

// The item's target type picks the pet: 11 the combat pet, 12 the noncombat one, and other types
// end here. The operator is used below without a null check because UseItem, the caller, has
// already made it.
void CUiItem::FeedPet(CItemInstance* item) {
    CGameUser* user = User();
    const CItemClass* cls = item->GetItemClass();
    if (user == nullptr || cls == nullptr) return;
    int32_t petId = 0;
    if (cls->m_ReleaseParam.TargetType == 11) {
        petId = user->GetCombatPetId();
    } else if (cls->m_ReleaseParam.TargetType == 12) {
        petId = user->GetNoncombatPetId();
    } else {
        return;
    }
    CGameCreature* pet = petId != 0 && user->GetScene() != nullptr ? user->GetScene()->FindCreature(petId) : nullptr;
    if (pet == nullptr || pet->IsDead()) return;
    // Results 1 and 4 share one message, 3 has its own and 2 refuses silently; other values let
    // the feeding go on.
    switch (m_pPeers->CheckPetFeed(user, pet, item->GetClassId())) {
    case 1:
    case 4: PostKey("msg_petfeed_tar_invalid"); return;
    case 3: PostKey("msg_petfeed_pet_notmatch"); return;
    case 2: return;
    default: break;
    }
    SReleaseTarget target;
    target.m_nKind = 1;
    target.m_pCreature = pet;
    m_pSystem->GetOperator()->RequestUseItem(item, target);
}

// Use type 1 equips, 2 branches on the item type and 3 handles a few further tools. A tool that
// needs a target sends nothing here: it stores its own id in m_Pending and changes the cursor,
// then CursorClick takes the target and the OK handler sends the request. The caller has already
// checked the slot lock and the expiry.
void CUiItem::UseItem(CItemInstance* item, bool fromShortcut) {
    const CItemClass* cls = item->GetItemClass();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (cls == nullptr || op == nullptr) return;
    const int32_t type = item->GetItemType();
    IItemClientHost& host = m_pSystem->GetHost();
    if (cls->m_UseType == 1) {
        // Items with m_Bind 3 ask before they are equipped. The slot is set back to -1 so that
        // OnEquipConfirmed does not pick up a value left from an earlier equip.
        if (item->m_Bind == 3) {
            m_Pending.equip = item->m_RuntimeId;
            m_Pending.equipSlot = -1;
            Confirm(item_tip::FormatKey(BOX_TEXT_BYTES, "MSG_EQUIP_CONFIRM", cls->Name.c_str()), "MSG_EQUIP_CONFIRM_",
                    &CUiItem::OnEquipConfirmed);
        } else {
            (void)op->RequestEquip(item->m_RuntimeId, -1);
        }
        return;
    }
    if (cls->m_UseType == 2) {
        // False only for a shortcut use of type 59, type 94 or the pet forget-skill class. Those
        // then miss their own branches and reach UseOnSelected at the end: type 59 clicked in the
        // bag opens the name input, while from the shortcut bar it is used directly.
        const bool special = !fromShortcut || (type != 59 && type != 94 && item->GetClassId() != CLASS_PET_FORGET_SKILL);
        if (type == 91) {
            host.SetCursor(CURSOR_CLEAR_TALENT, 0);
            m_Pending.talentTool = item->m_RuntimeId;
        } else if (type == 53) {
            host.SetCursor(CURSOR_GREEN_TO_BLUE, 0);
            m_Pending.gtobTool = item->m_RuntimeId;
        } else if (type == 54) {
            host.SetCursor(CURSOR_GEMMY, 0);
            m_Pending.gem = item->m_RuntimeId;
        } else if (type == 57) {
            host.SetCursor(CURSOR_GEMMY_CLEAR, 0);
            m_Pending.gemClearTool = item->m_RuntimeId;
        } else if (type == 58) {
            m_Pending.bulletin = item->m_RuntimeId;
            AskText("msg_input_bulletin_to", true, &CUiItem::OnBulletinInput);
        } else if (type == 59 && special) {
            m_Pending.callFriend = item->m_RuntimeId;
            AskText("msg_input_callfriend", false, &CUiItem::OnCallFriendInput);
        } else if (type == 70) {
            FeedPet(item);
        } else if (type == 94 && special) {
            m_pPeers->ShowRentBagWindow(item->m_RuntimeId);
        } else if (item->GetClassId() == CLASS_PET_FORGET_SKILL && special) {
            // Shares m_Pending.equip with the equip box, so the later of the two overwrites the
            // earlier id.
            m_Pending.equip = item->m_RuntimeId;
            Confirm(TipText("msg_pet_forgetskill_ask"), "msg_pet_forget_title", &CUiItem::OnPetForgetSkillConfirmed);
        } else {
            UseOnSelected(item);
        }
        return;
    }
    if (cls->m_UseType == 3) {
        if (type == 71) {
            m_pPeers->ShowBountyWindow(item->m_RuntimeId);
        } else if (type == 106) {
            host.SetCursor(CURSOR_ENCHANT_CLEAR, 0);
            m_Pending.enchantClearTool = item->m_RuntimeId;
        } else if (type == 107 && !fromShortcut) {
            m_Pending.smallPetClear = item->m_RuntimeId;
            Confirm(TipText("MSG_CLEARSMALLPETPOINTS_ASK"), nullptr, &CUiItem::OnSmallPetPointsClearConfirmed);
        }
    }
}

// The lock and expiry checks belong here because UseItem does not repeat them; OnShortcut makes
// the same ones.
void CUiItem::OnCellRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SCellPos pos = FindSlotWidget(sender);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    CItemInstance* item = bags != nullptr ? bags->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    if (item == nullptr || op == nullptr || op->IsSlotLocked(pos.bag, pos.row, pos.column) || IsItemExpired(item))
        return;
    UseItem(item, false);
}

// Only records of type 2 are handled, with dwId taken as an item's runtime id. Operations 1, 2 and
// 6 use the item, 5 fills the widget's hint, and the rest are ignored.
void CUiItem::OnShortcut(int32_t operation, int32_t type, void* record, void* widget) {
    const auto* shortcut = static_cast<const SShortcut*>(record);
    if (type != 2 || shortcut == nullptr) return;
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (bags == nullptr || op == nullptr) return;
    if (operation == 1 || operation == 2 || operation == 6) {
        int32_t bag = -1, row = -1, column = -1;
        CItemInstance* item = FindPending(shortcut->dwId, &bag, &row, &column);
        if (item == nullptr || op->IsSlotLocked(bag, row, column) || IsItemExpired(item)) return;
        UseItem(item, true);
    } else if (operation == 5) {
        auto* hintWidget = static_cast<ui::QvUiWidget*>(widget);
        CItemInstance* item = FindPending(shortcut->dwId, nullptr, nullptr, nullptr);
        // FindPending searches the bags alone, so a worn item is looked up in the equipment. That
        // is done for the hint only; the use operations above stop when the item is not in a bag.
        if (item == nullptr) {
            CGameUser* user = User();
            CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
            item = equipment != nullptr ? equipment->FindEquipment(shortcut->dwId) : nullptr;
        }
        if (item == nullptr || hintWidget == nullptr) return;
        ui::QvUiRichText text;
        m_pSystem->BuildItemTip(text, User(), item, nullptr, nullptr, false);
        hintWidget->SetHintRichText(&text);
    }
}

// Under a tool cursor the clicked item is the target for the tool that UseItem remembered. Each
// case checks the target, stores its id and asks for confirmation. A refusal drops the pick-up and
// posts a message but leaves the cursor type alone, so another item can be clicked next. Other
// cursors go on to the shift click at the end.
void CUiItem::CursorClick(int32_t cursor, CItemInstance* item, ui::QvUiWidget* cell) {
    CGameUser* user = User();
    CItemContainer* bags = Bags();
    const CItemClass* cls = item->GetItemClass();
    IItemClientHost& host = m_pSystem->GetHost();
    if (user == nullptr || bags == nullptr || cls == nullptr) return;
    const int32_t type = item->GetItemType();
    const std::string name = cls->Name;
    // The shared last step of the tool cases. The target id must be in m_Pending before this runs,
    // since the OK handler reads it from there. Resetting the cursor makes the next click a plain
    // one and does not touch the stored ids.
    const auto confirmed = [&](const std::string& text, void (CUiItem::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*)) {
        DropPickUp();
        Confirm(text, nullptr, handler);
        host.SetCursor(CURSOR_NORMAL, 0);
    };
    switch (cursor) {
    case CURSOR_DECOMPOSE: {
        CSkillContainer* skills = user->GetSkills();
        CSkillInstance* skill = skills != nullptr ? skills->GetSkill(SKILL_DECOMPOSE) : nullptr;
        if (skill == nullptr) return;
        // Types 1 and 2 count with the higher of two levels. With equip level 40, item level 38
        // and 5 extra levels, 38 + 5 = 43 wins; without the extra levels it is 40. Other types use
        // the equip level alone.
        const int32_t level = type == 1 || type == 2
                                  ? std::max(GetEquipLevel(item), item->GetItemLevel() + GetItemExtraLevel(item))
                                  : GetEquipLevel(item);
        // Colour 0 and types outside 1 to 10 cannot be decomposed at all. For the rest only a
        // level above the skill's limit is refused; one equal to it passes.
        if (item->m_Color != 0 && InRange(type, 1, 10)) {
            if (level > GetDecomposeLevelLimit(skill->m_cLevel)) {
                DropPickUp();
                PostKey("MSG_DECOMP_ERROR4");
                return;
            }
            m_Pending.decompose = item->m_RuntimeId;
            confirmed(item_tip::FormatKey(BOX_TEXT_BYTES, "MSG_DECOMP_CONFIRM", name.c_str()),
                      &CUiItem::OnDecomposeConfirmed);
        } else {
            DropPickUp();
            PostKey("MSG_DECOMP_ERROR1");
        }
        return;
    }
    // Only the target is checked here: type 1 or 2 with at least one talent point used. Whether
    // the tool is still in the bags is found out by SendPairRequest after OK.
    case CURSOR_CLEAR_TALENT:
        if (type != 1 && type != 2) {
            DropPickUp();
            PostKey("msg_talent_can_not");
        } else if (item->GetUsedTalentPoints() == 0) {
            DropPickUp();
            PostKey("msg_talent_notalents");
        } else {
            m_Pending.talentTarget = item->m_RuntimeId;
            confirmed(item_tip::FormatKey(BOX_TEXT_BYTES, "msg_talent_clear_sure", name.c_str()),
                      &CUiItem::OnTalentClearConfirmed);
        }
        return;
    case CURSOR_GREEN_TO_BLUE: {
        // The tool is needed already at this point, because its class holds the list of colours it
        // accepts. If it has left the bags, the click ends without a message.
        CItemInstance* tool = FindPending(m_Pending.gtobTool, nullptr, nullptr, nullptr);
        const CItemClass* toolClass = tool != nullptr ? tool->GetItemClass() : nullptr;
        if (toolClass == nullptr) return;
        if (!InRange(type, 1, 10)) {
            DropPickUp();
            PostKey("msg_gtob_must_weaarm");
            return;
        }
        // OtherParam2 is a list of colour numbers split by semicolons, and an empty list accepts
        // any colour. With "2;3" an item of colour 3 passes and one of colour 4 is refused. Empty
        // parts are skipped because atoi would read them as 0 and so match colour 0.
        if (!toolClass->OtherParam2.empty()) {
            bool listed = false;
            std::istringstream colours(toolClass->OtherParam2);
            std::string part;
            while (std::getline(colours, part, ';'))
                if (!part.empty() && std::atoi(part.c_str()) == item->m_Color) listed = true;
            if (!listed) {
                DropPickUp();
                PostKey("msg_gtob_must_green");
                return;
            }
        }
        // The player must be able to equip the item as it is now, before the change is even
        // offered.
        CCreatureEquipments* equipment = user->GetEquipments();
        if (equipment == nullptr || !equipment->CanEquip(item)) {
            DropPickUp();
            PostKey("msg_gtob_must_canequip");
            return;
        }
        m_Pending.gtobTarget = item->m_RuntimeId;
        confirmed(item_tip::FormatKey(BOX_TEXT_BYTES, "msg_gtob_ask", name.c_str()), &CUiItem::OnGreenToBlueConfirmed);
        return;
    }
    // Runs in two stages: CanGemmy judges the pair by the bags' rules, then a trial on a copy
    // shows whether the player could still equip the item with the gem in it.
    case CURSOR_GEMMY: {
        if (!bags->CanGemmy(item->m_RuntimeId, m_Pending.gem)) {
            DropPickUp();
            PostError(nullptr);
            return;
        }
        m_Pending.gemTarget = item->m_RuntimeId;
        int32_t gemBag = -1, gemRow = -1, gemColumn = -1;
        CItemInstance* gem = FindPending(m_Pending.gem, &gemBag, &gemRow, &gemColumn);
        const CItemClass* gemClass = gem != nullptr ? gem->GetItemClass() : nullptr;
        if (gemClass == nullptr) return;
        // InitValue is a duration in hours. The box shows whole days, rounded down: 720 hours give
        // 30 days and 36 hours give 1. The expiry below uses the hours themselves, so 720 adds
        // 2,592,000 seconds to the current time.
        const int32_t hours = std::atoi(gemClass->InitValue.c_str());
        const int32_t days = hours / 24;
        // The trial runs on a copy: the item in the bag never changes here.
        CGsItem* items = GetItemSystem();
        std::unique_ptr<CItemInstance> clone = items != nullptr ? items->CloneItem(item) : nullptr;
        if (clone != nullptr && bags->IsValidSlot(gemBag, gemRow, gemColumn)) {
            const uint16_t attrib = uint16_t(std::atoi(gemClass->OtherParam.c_str()));
            const uint32_t expire = m_pSystem->GetNow() + uint32_t(hours) * 3600u;
            // The gem goes into the first free place of the two. When both are taken, the copy is
            // tested unchanged.
            if (clone->GetGemAttrib1() == nullptr) {
                clone->SetGemAttrib1(attrib);
                clone->SetGemExpire1(expire);
            } else if (clone->GetGemAttrib2() == nullptr) {
                clone->SetGemAttrib2(attrib);
                clone->SetGemExpire2(expire);
            }
            CCreatureEquipments* equipment = user->GetEquipments();
            if (equipment == nullptr || !equipment->CanEquip(clone.get())) {
                DropPickUp();
                PostKey("MSG_GEMMY_ERROR7");
                return;
            }
        }
        confirmed(item_tip::FormatKey(BOX_TEXT_BYTES, "msg_gemmy_ask", name.c_str(), days), &CUiItem::OnGemmyConfirmed);
        return;
    }
    case CURSOR_GEMMY_CLEAR:
        // CanGemmyClear leaves its reason in the bags' last error, and PostError shows it. With no
        // fallback key, an empty reason means no message.
        if (!bags->CanGemmyClear(item->m_RuntimeId, m_Pending.gemClearTool)) {
            DropPickUp();
            PostError(nullptr);
            return;
        }
        m_Pending.gemClearTarget = item->m_RuntimeId;
        confirmed(item_tip::FormatKey(BOX_TEXT_BYTES, "msg_gemmy_clear_ask", name.c_str()),
                  &CUiItem::OnGemmyClearConfirmed);
        return;
    case CURSOR_ENCHANT_CLEAR:
        // Same pattern as the gem clearing above, but OnEnchantClearConfirmed later sends the two
        // ids and not their positions.
        if (!bags->CanEnchantClear(item->m_RuntimeId, m_Pending.enchantClearTool)) {
            DropPickUp();
            PostError(nullptr);
            return;
        }
        m_Pending.enchantClearTarget = item->m_RuntimeId;
        confirmed(item_tip::FormatKey(BOX_TEXT_BYTES, "msg_enchant_clear_ask", name.c_str()),
                  &CUiItem::OnEnchantClearConfirmed);
        return;
    default: break;
    }
    // The tool cases all return, so only the other cursors get here. Shift decides: with the chat
    // shown the item is sent to it, otherwise the stack split begins. A click without Shift does
    // nothing more.
    if (!IsShiftHeld()) return;
    if (IsChatShown()) {
        DropPickUp();
        // The drag-end event is fired by hand with the cell as its sender, so listeners hear of it
        // before the item goes to the chat.
        if (m_pDesktop->GetDragEndEvent().GetCount() > 0) {
            ui::SUiEventArgs args(ui::UI_EVENT_DRAG_END);
            m_pDesktop->GetDragEndEvent().Fire(cell, &args);
        }
        // The item travels as a bare pointer, so a listener has to cast it back to CItemInstance.
        // OnEquipLeftClick sends the same event in the same form.
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->SendEvent(&g_evvuv_display_item_in_chat, static_cast<void*>(item));
    } else {
        BeginSplit(cell);
    }
}

// Unlike the right click this has no expiry check, so an expired item still reaches CursorClick.
void CUiItem::OnCellLeftClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SCellPos pos = FindSlotWidget(sender);
    CItemContainer* bags = Bags();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    CItemInstance* item = bags != nullptr ? bags->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    if (item == nullptr || op == nullptr || op->IsSlotLocked(pos.bag, pos.row, pos.column)) return;
    CursorClick(m_pSystem->GetHost().GetCursorType(), item, sender);
}

// Position and lock are read afresh, because either may have changed while the box was open. The
// pending id is not cleared here, unlike in the handlers that send through the item system.
void CUiItem::OnEquipConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t bag = -1, row = -1, column = -1;
    CItemInstance* item = FindPending(m_Pending.equip, &bag, &row, &column);
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (item == nullptr || op == nullptr || op->IsSlotLocked(bag, row, column)) return;
    (void)op->RequestEquip(item->m_RuntimeId, m_Pending.equipSlot);
}

void CUiItem::OnPetForgetSkillConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t bag = -1, row = -1, column = -1;
    CItemInstance* item = FindPending(m_Pending.equip, &bag, &row, &column);
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (item == nullptr || op == nullptr || op->IsSlotLocked(bag, row, column)) return;
    // The target is picked now and not when the box opened, so a selection changed in between
    // counts.
    UseOnSelected(item);
}

// The request carries both the id and the position just found, so an item moved while the box was
// open is still named correctly.
void CUiItem::OnDecomposeConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t bag = -1, row = -1, column = -1;
    CItemInstance* item = FindPending(m_Pending.decompose, &bag, &row, &column);
    if (item == nullptr) return;
    (void)m_pSystem->RequestDecompose(bag, row, column, item->m_RuntimeId);
    // With the id at 0 FindPending returns null, so a repeated OK sends nothing.
    m_Pending.decompose = 0;
}

// The two-item requests: the target and the tool must both still be in the
// bags; the request goes with both positions and both pending ids clear.
void CUiItem::SendPairRequest(uint32_t& target, uint32_t& tool, PairRequest request) {
    int32_t b = -1, r = -1, c = -1, b2 = -1, r2 = -1, c2 = -1;
    if (FindPending(target, &b, &r, &c) == nullptr || FindPending(tool, &b2, &r2, &c2) == nullptr) return;
    (void)(m_pSystem->*request)(b, r, c, b2, r2, c2);
    // Both parameters are references into m_Pending, so this clears the stored ids themselves. It
    // happens only after a request; when either item is missing, both ids stay.
    target = 0;
    tool = 0;
}

void CUiItem::OnTalentClearConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SendPairRequest(m_Pending.talentTarget, m_Pending.talentTool, &CGsItemClt::RequestTalentClear);
}

void CUiItem::OnGreenToBlueConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SendPairRequest(m_Pending.gtobTarget, m_Pending.gtobTool, &CGsItemClt::RequestGreenToBlue);
}

// The gem itself plays the tool's part: it was stored when it was used from the bag or the
// shortcut bar, and the target on the later click.
void CUiItem::OnGemmyConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SendPairRequest(m_Pending.gemTarget, m_Pending.gem, &CGsItemClt::RequestGemmy);
}

void CUiItem::OnGemmyClearConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SendPairRequest(m_Pending.gemClearTarget, m_Pending.gemClearTool, &CGsItemClt::RequestGemmyClear);
}

// This request takes ids where the paired ones take positions, so it cannot go through
// SendPairRequest. The lookups only prove that both items are still in the bags.
void CUiItem::OnEnchantClearConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (FindPending(m_Pending.enchantClearTarget, nullptr, nullptr, nullptr) == nullptr ||
        FindPending(m_Pending.enchantClearTool, nullptr, nullptr, nullptr) == nullptr)
        return;
    (void)m_pSystem->RequestEnchantClear(m_Pending.enchantClearTarget, m_Pending.enchantClearTool);
    m_Pending.enchantClearTarget = 0;
    m_Pending.enchantClearTool = 0;
}

// There is no target item here, so the tool's own id is all that is looked up and sent.
void CUiItem::OnSmallPetPointsClearConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (FindPending(m_Pending.smallPetClear, nullptr, nullptr, nullptr) == nullptr) return;
    (void)m_pSystem->RequestSmallPetPointsClear(m_Pending.smallPetClear);
    m_Pending.smallPetClear = 0;
}

namespace {
// The entered text of the input box whose OK fired (the record carries the box).
std::string InputText(const ui::SUiEventArgs* args) {
    // A missing record or box gives an empty string, which both input handlers treat as nothing
    // entered.
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    return box != nullptr ? box->GetText() : std::string();
}
}  // namespace

void CUiItem::OnBulletinInput(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const std::string text = InputText(args);
    int32_t bag = -1, row = -1, column = -1;
    // Empty text or a vanished item sends nothing and leaves the pending id in place. The lookup
    // also fills in the position that the request needs.
    if (text.empty() || FindPending(m_Pending.bulletin, &bag, &row, &column) == nullptr) return;
    (void)m_pSystem->RequestBulletinTo(bag, row, column, text);
    m_Pending.bulletin = 0;
}

// Follows OnBulletinInput with its own pending id, so the two input boxes do not overwrite each
// other's item.
void CUiItem::OnCallFriendInput(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const std::string text = InputText(args);
    int32_t bag = -1, row = -1, column = -1;
    if (text.empty() || FindPending(m_Pending.callFriend, &bag, &row, &column) == nullptr) return;
    (void)m_pSystem->RequestCallFriendUse(bag, row, column, text);
    m_Pending.callFriend = 0;
}

// A running effect of type EFFECT_NO_UNEQUIP blocks the removal of any slot, while the lock check
// concerns only the clicked one. The three -1 values name no bag position for the item.
void CUiItem::OnEquipRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t slot = FindEquipSlotWidget(sender);
    CGameUser* user = User();
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (slot < 0 || user == nullptr || op == nullptr) return;
    CSkillContainer* skills = user->GetSkills();
    if ((skills != nullptr && skills->FindEffectByType(EFFECT_NO_UNEQUIP) != nullptr) || op->IsEquipLocked(slot)) return;
    (void)m_pSystem->RequestUnequip(slot, -1, -1, -1);
}

// Worn items have no split, so this acts only with Shift held and the chat shown, and sends the
// item there as a bag cell does.
void CUiItem::OnEquipLeftClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t slot = FindEquipSlotWidget(sender);
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    CItemOperator_Clt* op = m_pSystem->GetOperator();
    if (slot < 0 || equipment == nullptr || op == nullptr || !IsShiftHeld() || !IsChatShown()) return;
    CItemInstance* item = equipment->GetEquipment(slot);
    if (item == nullptr || op->IsEquipLocked(slot)) return;
    DropPickUp();
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evvuv_display_item_in_chat, static_cast<void*>(item));
}

// Offers the entry only on other players and only while g_CanSeeOtherEquipment is set. The
// player's own id is left out; without a user that comparison is skipped.
void CUiItem::OnPopmenuAddItem(void* target) {
    auto* object = static_cast<SPopmenuObject*>(target);
    CGameUser* user = User();
    IUiPopmenu* menu = GetUiPopmenu();
    if (object == nullptr || menu == nullptr || object->nType != SPopmenuObject::TYPE_PLAYER || object->nId == 0 ||
        !g_CanSeeOtherEquipment || (user != nullptr && object->nId == user->GetId()))
        return;
    menu->AddItem<CUiItem, &CUiItem::OnPopmenu_SeeEquipment>(this, object, "SeeEquipment", "builtin", 100, 0, 0, "",
                                                             "");
}

// The menu passes a mode with each call, so anything but a click is ignored. The id is tested
// again because the target comes in anew with the call.
void CUiItem::OnPopmenu_SeeEquipment(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (target == nullptr || mode != IUiPopmenu::PM_CLICK || target->nId == 0) return;
    (void)m_pSystem->RequestSeeEquipment(target->nId);
}
