/*
 * Shows one corpse's drops page by page and turns clicks on them into requests, keeping its own
 * state so that it runs with or without widgets. SetDropList copies the drops and goes back to
 * page 1; Refresh then turns the current page into slot views and passes these to the widgets Init
 * found. Slot handlers map slot and page back to an entry, check that the corpse can still be
 * found and send through m_Owner. An entry is marked taken only by MarkTaken, and the next Refresh
 * draws it. Closing ends in OnHide, which clears the entries and sends the cancel.
 */
#include "ui_loot_body.h"

#include "business_rule_clt.h"
#include "client_world_layer.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_npc_drop.h"
#include "gs_npc_drop_clt.h"
#include "gs_team.h"
#include "misc_formatter.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_popupmenu.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"

QV_EVENT_MAP_NONE(CUiLootBody)
// Made by the drop system with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiLootBody, IUiGameWidget, 0);

namespace {

constexpr size_t BOX_TEXT_BYTES = 256;

// Never null: the labels are built by adding these texts to a std::string, where a null pointer
// would be undefined behaviour.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : "";
}

// The item system the windows name and clone items with: the world's item
// client, else the process's.
CGsItem* Items() {
    CBusinessRuleClt rule;
    CGsItem* items = rule.GetItemSystem();
    return items != nullptr ? items : GetItemSystem();
}

const CItemClass* ClassOf(const CItemInstance* item) {
    CGsItem* items = Items();
    return item != nullptr && items != nullptr ? items->FindItemClass(item->GetClassId()) : nullptr;
}

// Nulls the caller's pointer after giving up the reference, so a second ReleaseWidgets, such as
// the destructor's after a failed Init, releases nothing twice.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

void SetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown) {
        widget->Show();
    } else {
        widget->Hide();
    }
}

}  // namespace

CUiLootBody::CUiLootBody(CGsNpcDropClt& owner, ui::QvUiDesktop* desktop) : m_Owner(owner), m_pDesktop(desktop) {}

CUiLootBody::~CUiLootBody() { ReleaseWidgets(); }

// Succeeds without a desktop too, when only the state is reset. With one it is all or nothing: a
// single missing widget gives back those already found.
bool CUiLootBody::Init() {
    if (m_pDesktop != nullptr) {
        const auto find = [this](const std::string& path, ui::QvUiWidget*& slot) {
            if (m_pDesktop->FindWidget(path.c_str(), &slot) && slot != nullptr) return true;
            slot = nullptr;
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("loot window: no widget [%s] in the layout\n", path.c_str());
            return false;
        };
        const std::string frame = FRAME;
        bool found = find(frame, m_pFrame);
        for (int32_t s = 0; s < SLOTS; ++s) {
            found = found && find(frame + ".Item" + std::to_string(s + 1), m_apItems[size_t(s)]) &&
                    find(frame + ".ItemName" + std::to_string(s + 1), m_apNames[size_t(s)]);
        }
        found = found && find(frame + ".Previous", m_pPrevious) && find(frame + ".Next", m_pNext);
        if (!found) {
            ReleaseWidgets();
            return false;
        }
        using C = CUiLootBody;
        for (ui::QvUiWidget* item : m_apItems) {
            item->EventLClick.Attach(ui::UiDelegate(this, &C::OnItemLClick));
            item->EventRClick.Attach(ui::UiDelegate(this, &C::OnItemRClick));
            item->EventHint.Attach(ui::UiDelegate(this, &C::OnItemHintEvent));
        }
        m_pPrevious->EventLClick.Attach(ui::UiDelegate(this, &C::OnPrevClick));
        m_pNext->EventLClick.Attach(ui::UiDelegate(this, &C::OnNextClick));
        m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnFrameHide));
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RegisterFrame(FRAME);
    }
    HideAllParts();
    m_vecEntries.clear();
    m_nPage = 1;
    m_nCorpseId = 0;
    m_bLootAll = false;
    m_nLootAllPos = 0;
    m_nAssignIndex = 0;
    // The hide handler is bound by now, but the corpse id is already 0, so an OnHide raised from
    // here sends no cancel.
    if (m_pFrame != nullptr) m_pFrame->HideNow();
    m_bShown = false;
    return true;
}

// Handlers come off while the pointers still reach the widgets, and only then do the references
// go. The null checks let it run on a half-filled set.
void CUiLootBody::ReleaseWidgets() {
    using C = CUiLootBody;
    for (ui::QvUiWidget* item : m_apItems) {
        if (item == nullptr) continue;
        item->EventLClick.Detach(ui::UiDelegate(this, &C::OnItemLClick));
        item->EventRClick.Detach(ui::UiDelegate(this, &C::OnItemRClick));
        item->EventHint.Detach(ui::UiDelegate(this, &C::OnItemHintEvent));
    }
    if (m_pPrevious != nullptr) m_pPrevious->EventLClick.Detach(ui::UiDelegate(this, &C::OnPrevClick));
    if (m_pNext != nullptr) m_pNext->EventLClick.Detach(ui::UiDelegate(this, &C::OnNextClick));
    if (m_pFrame != nullptr) m_pFrame->EventHide.Detach(ui::UiDelegate(this, &C::OnFrameHide));
    // No reference to the popup is held, so it is fetched again; left bound, it could call into a
    // destroyed window.
    if (m_bPopupBound && m_pDesktop != nullptr) {
        if (auto* popup = dynamic_cast<ui::QvUiPopupMenu*>(m_pDesktop->GetPopupMenu()))
            popup->GetChooseEvent().Detach(ui::UiDelegate(this, &C::OnPopupChoose));
    }
    m_bPopupBound = false;
    ReleaseRef(m_pFrame);
    for (ui::QvUiWidget*& item : m_apItems) ReleaseRef(item);
    for (ui::QvUiWidget*& name : m_apNames) ReleaseRef(name);
    ReleaseRef(m_pPrevious);
    ReleaseRef(m_pNext);
    m_vecEntries.clear();
}

bool CUiLootBody::IsShown() const { return m_pFrame != nullptr ? m_pFrame->IsVisible() : m_bShown; }

void CUiLootBody::Refresh() {
    OnPreShow();
    Show();
}

void CUiLootBody::Show() {
    m_bShown = true;
    if (m_pFrame != nullptr) m_pFrame->Show();
}

// With a frame, OnHide is left to the frame's event, as calling it here too would run the reset
// twice. Without one, m_bShown makes a repeated Hide do nothing.
void CUiLootBody::Hide() {
    if (m_pFrame != nullptr) {
        m_pFrame->Hide();   // OnHide through the frame's event
        return;
    }
    if (!m_bShown) return;
    m_bShown = false;
    OnHide();
}

void CUiLootBody::SetDropList(int32_t corpseId, const SNpcDrop& list) {
    m_vecEntries.clear();
    m_nCorpseId = corpseId;
    m_nPage = 1;
    CGsItem* items = Items();
    int32_t order = 0;
    for (const std::unique_ptr<SDropItem>& drop : list.GetItems()) {
        SLootEntry entry;
        entry.nOrder = ++order;
        entry.nId = drop->m_nId;
        entry.wKind = drop->m_wKind;
        entry.nAmount = drop->m_nAmount;
        // Only the low byte counts: 0x0001 bars the captain from assigning the drop, 0x0100 does
        // not.
        entry.bNoAssign = (drop->m_nOwnerOnly & 0xFF) != 0;
        if (drop->m_pItem != nullptr && items != nullptr) entry.pItem = items->CloneItem(drop->m_pItem.get());
        m_vecEntries.push_back(std::move(entry));
    }
}

// Flags the first entry with this id and ignores an unknown id. The entry stays in the list so
// that the indexes of the others do not shift under the player's clicks. Nothing is redrawn until
// the next Refresh.
void CUiLootBody::MarkTaken(int32_t entryId) {
    for (SLootEntry& entry : m_vecEntries) {
        if (entry.nId == entryId) {
            entry.bTaken = true;
            return;
        }
    }
}

void CUiLootBody::HideAllParts() {
    for (int32_t s = 0; s < SLOTS; ++s) {
        m_aSlots[size_t(s)] = SSlotView{};
        SetShown(m_apItems[size_t(s)], false);
        SetShown(m_apNames[size_t(s)], false);
    }
    m_bNextShown = m_bPrevShown = false;
    SetShown(m_pPrevious, false);
    SetShown(m_pNext, false);
}

void CUiLootBody::OnPreShow() {
    for (int32_t s = 0; s < SLOTS; ++s) {
        m_aSlots[size_t(s)] = SSlotView{};
        SetShown(m_apItems[size_t(s)], false);
        SetShown(m_apNames[size_t(s)], false);
    }
    // True while entries remain past this page: with 9 entries, pages 1 and 2 have a next one (9 >
    // 4, 9 > 8) and page 3 has none (9 > 12 fails).
    m_bNextShown = int32_t(m_vecEntries.size()) > m_nPage * SLOTS;
    m_bPrevShown = m_nPage > 1;
    SetShown(m_pNext, m_bNextShown);
    SetShown(m_pPrevious, m_bPrevShown);
    const int32_t first = (m_nPage - 1) * SLOTS;
    int32_t handled = 0;
    for (int32_t j = first; j < int32_t(m_vecEntries.size()) && handled < SLOTS; ++j) {
        const SLootEntry& entry = m_vecEntries[size_t(j)];
        const int32_t slot = j % SLOTS;
        SSlotView& view = m_aSlots[size_t(slot)];
        if (entry.bTaken) {
            view.bShown = true;
        } else if (entry.wKind == SDropItem::KIND_MONEY) {
            std::string gold, silver, copper;
            CBusinessRule::FormatMoney(uint32_t(entry.nAmount), gold, silver, copper);
            view.bShown = true;
            // The largest unit that is not "0" picks the icon, and the smaller ones stay in the
            // label even at zero: gold "0", silver "3", copper "0" gives the silver icon and a
            // label of 3 silver and 0 copper.
            if (gold != "0") {
                view.strImage = GOLD_ICON;
                view.strLabel = gold + Text("msg_mail_const_gold") + silver + Text("msg_mail_const_silver") + copper +
                                Text("msg_mail_const_bronze");
            } else if (silver != "0") {
                view.strImage = SILVER_ICON;
                view.strLabel = silver + Text("msg_mail_const_silver") + copper + Text("msg_mail_const_bronze");
            } else if (copper != "0") {
                view.strImage = COPPER_ICON;
                view.strLabel = copper + Text("msg_mail_const_bronze");
            }
        } else if (entry.wKind == SDropItem::KIND_ITEM) {
            const CItemClass* row = ClassOf(entry.pItem.get());
            if (entry.pItem == nullptr || row == nullptr) {
                // Its slot stays empty and the next entry takes the count.
                if (qv_base::QvLog* log = qv_base::GetLogger())
                    log->Warn("loot window: drop %d has no item to show\n", entry.nId);
                continue;
            }
            view.bShown = true;
            view.strImage = row->Icon;
            view.strLabel = row->Name;
            view.bHint = true;
        }
        ++handled;
        ApplySlot(slot);
    }
}

void CUiLootBody::ApplySlot(int32_t slot) {
    const SSlotView& view = m_aSlots[size_t(slot)];
    ui::QvUiWidget* button = m_apItems[size_t(slot)];
    ui::QvUiWidget* label = m_apNames[size_t(slot)];
    if (button == nullptr || label == nullptr) return;
    // Cleared first, because an empty strImage loads nothing and the slot's previous picture would
    // stay.
    button->SetBackgroundImage(nullptr);
    if (!view.strImage.empty()) (void)button->LoadBackgroundImage(view.strImage.c_str(), nullptr);
    button->ModifyFlag(view.bHint ? ui::Flag::Hint : 0, view.bHint ? 0 : ui::Flag::Hint);
    label->SetText(view.strLabel.c_str());
    SetShown(button, view.bShown);
    SetShown(label, view.bShown);
}

// Page 2, slot 1 is index (2 - 1) * 4 + 1 = 5. The range check also absorbs the -1 SlotOf gives
// for an unknown sender. The pointer is good only until m_vecEntries changes, so do not keep it
// across SetDropList or OnHide.
SLootEntry* CUiLootBody::EntryAt(int32_t slot) {
    if (slot < 0 || slot >= SLOTS) return nullptr;
    const size_t index = size_t((m_nPage - 1) * SLOTS + slot);
    return index < m_vecEntries.size() ? &m_vecEntries[index] : nullptr;
}

bool CUiLootBody::CorpseStillThere() const { return m_Owner.FindCorpse(m_nCorpseId) != nullptr; }

// Only asks: the entry is not marked here, so until MarkTaken runs another click sends the request
// again.
void CUiLootBody::OnClickItem(int32_t slot) {
    if (!CorpseStillThere()) return;
    const SLootEntry* entry = EntryAt(slot);
    if (entry != nullptr && !entry->bTaken) m_Owner.SendLootBodyOne(m_nCorpseId, entry->nId);
}

// Sets the button's hint flag from the entry before building the tip, so an empty slot or a money
// drop loses it. Without a button the result still tells whether the slot holds an item.
bool CUiLootBody::OnItemHint(int32_t slot) {
    const SLootEntry* entry = CorpseStillThere() ? EntryAt(slot) : nullptr;
    const bool item = entry != nullptr && entry->pItem != nullptr;
    ui::QvUiWidget* button = slot >= 0 && slot < SLOTS ? m_apItems[size_t(slot)] : nullptr;
    if (button == nullptr) return item;
    button->ModifyFlag(item ? ui::Flag::Hint : 0, item ? 0 : ui::Flag::Hint);
    CGsItemClt* items = GetItemClt();
    if (item && items != nullptr) {
        ui::QvUiRichText tip;
        items->BuildItemTip(tip, m_Owner.GetHost().GetUser(), entry->pItem.get(), nullptr, nullptr, false);
        button->SetHintRichText(&tip);
    }
    return item;
}

void CUiLootBody::OnPrevPage() {
    if (m_nPage <= 1) return;
    --m_nPage;
    Refresh();
}

void CUiLootBody::OnNextPage() {
    // The same test that decides m_bNextShown, so a call made without the button cannot pass the
    // last page either.
    if (int32_t(m_vecEntries.size()) <= m_nPage * SLOTS) return;
    ++m_nPage;
    Refresh();
}

// Sends at most one request a call and leaves the pacing to the caller. The mode ends one call
// after the last drop: with 3 drops, calls 1 to 3 send and call 4 resets the position and the
// flag.
void CUiLootBody::LootAllStep() {
    if (m_vecEntries.empty() || !CorpseStillThere()) return;
    for (int32_t i = 0; i < int32_t(m_vecEntries.size()); ++i) {
        // Scanning from 0 lets the page catch up if the player turned back: at position 9 from
        // page 1, i = 3 turns to page 2 and i = 7 to page 3, which holds entry 9.
        if (i + 1 == m_nPage * SLOTS) {
            ++m_nPage;
            Refresh();
        }
        if (i == m_nLootAllPos) {
            m_Owner.SendLootBodyOne(m_nCorpseId, m_vecEntries[size_t(i)].nId);
            ++m_nLootAllPos;
            return;
        }
    }
    m_nLootAllPos = 0;
    m_bLootAll = false;
}

// May run more than once for one closing: the corpse id drops to 0 after the cancel is sent, so a
// second run sends nothing.
void CUiLootBody::OnHide() {
    HideAllParts();
    m_vecEntries.clear();
    m_nPage = 1;
    if (m_nCorpseId != 0) m_Owner.SendCancelViewDropItem(m_nCorpseId);
    m_nCorpseId = 0;
    m_bLootAll = false;
    m_nLootAllPos = 0;
    m_nAssignIndex = 0;
    m_bShown = false;
}

// Opens the member list only for a team's captain, on an untaken item that may be assigned and
// whose m_Color reaches the corpse's limit. With a limit of 3, colour 2 is turned away and 3
// passes.
void CUiLootBody::OnRightClickItem(int32_t slot) {
    CGameUser* user = m_Owner.GetHost().GetUser();
    CTeam* team = nullptr;
    if (user == nullptr || !FindTeamByUserId(user->GetDbId(), team) || team == nullptr) return;
    if (team->GetCaptain().GetDbId() != user->GetDbId()) return;   // only the captain
    const CGameNpc* corpse = m_Owner.FindCorpse(m_nCorpseId);
    const SLootEntry* entry = corpse != nullptr ? EntryAt(slot) : nullptr;
    if (entry == nullptr || entry->bTaken || entry->pItem == nullptr || entry->bNoAssign) return;
    const CNpcDropList* list = corpse->GetDropList();
    if (entry->pItem->m_Color < list->m_nLootValue1) return;   // the grade, 1..7
    // An index into the whole list, not a slot, so turning the page while the menu is open does
    // not change which drop is meant.
    m_nAssignIndex = (m_nPage - 1) * SLOTS + slot;
    m_vecAssignNames.clear();
    for (const SDropOwner& looter : list->m_lstOwners) {
        const CTeam::Iterator it = team->Find(int64_t(looter.m_nDbId));
        if (it != team->End()) m_vecAssignNames.push_back(team->GetMember(it).GetName());
    }
    auto* popup = m_pDesktop != nullptr ? dynamic_cast<ui::QvUiPopupMenu*>(m_pDesktop->GetPopupMenu()) : nullptr;
    if (popup == nullptr) return;
    popup->Hide();
    popup->Clear();
    // The title heads the list as a line that cannot be chosen.
    (void)popup->AddItem(Text("msg_loot_body_title"), false);
    for (const std::string& name : m_vecAssignNames) (void)popup->AddItem(name.c_str(), true);
    // The handler stays bound if no choice came from the last menu; the flag keeps the next right
    // click from attaching it a second time.
    if (!m_bPopupBound) {
        popup->GetChooseEvent().Attach(ui::UiDelegate(this, &CUiLootBody::OnPopupChoose));
        m_bPopupBound = true;
    }
    m_pDesktop->ShowPopupMenu();
}

void CUiLootBody::OnPopupChoose(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    auto* popup = dynamic_cast<ui::QvUiPopupMenu*>(sender);
    if (popup == nullptr || args == nullptr) return;
    // The desktop's menu is shared: the choice is this window's only while
    // its list is the one shown.
    popup->GetChooseEvent().Detach(ui::UiDelegate(this, &CUiLootBody::OnPopupChoose));
    m_bPopupBound = false;
    // Compared by text, not by line number, so the title line needs no offset and a text that was
    // not offered leads nowhere.
    const std::string name = popup->GetItemText(args->GetInt(0));
    for (const std::string& offered : m_vecAssignNames) {
        if (offered == name) {
            OnAssignMember(name);
            return;
        }
    }
}

void CUiLootBody::OnAssignMember(const std::string& name) {
    if (size_t(m_nAssignIndex) >= m_vecEntries.size() || !CorpseStillThere()) return;
    const SLootEntry& entry = m_vecEntries[size_t(m_nAssignIndex)];
    // The id is kept rather than the index: the box is answered later, and by then SetDropList may
    // have put another drop at that index.
    m_nAssignEntryId = entry.nId;
    m_strAssignName = name;
    const CItemClass* row = ClassOf(entry.pItem.get());
    char text[BOX_TEXT_BYTES] = {};
    if (FormatText(text, sizeof text, Text("msg_loot_body_assign_item"), row != nullptr ? row->Name.c_str() : "",
                   name.c_str()) <= 0)
        return;
    (void)m_Owner.GetHost().ShowBox(text, [this] { OnConfirmAssign(); });
}

// Runs on the box's OK. The corpse may have gone while the question was open, hence the second
// check.
void CUiLootBody::OnConfirmAssign() {
    if (!CorpseStillThere()) return;
    m_Owner.SendCaptainAssign(m_nCorpseId, m_nAssignEntryId, m_strAssignName);
}

// Gives -1 for a sender that is none of the item buttons; the slot handlers turn it away by their
// range checks.
int32_t CUiLootBody::SlotOf(const ui::QvUiWidget* sender) const {
    for (int32_t s = 0; s < SLOTS; ++s)
        if (m_apItems[size_t(s)] == sender) return s;
    return -1;
}

void CUiLootBody::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) { OnHide(); }
void CUiLootBody::OnItemLClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) { OnClickItem(SlotOf(sender)); }
void CUiLootBody::OnItemRClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) { OnRightClickItem(SlotOf(sender)); }
void CUiLootBody::OnItemHintEvent(ui::QvUiWidget* sender, ui::SUiEventArgs*) { (void)OnItemHint(SlotOf(sender)); }
void CUiLootBody::OnPrevClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnPrevPage(); }
void CUiLootBody::OnNextClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OnNextPage(); }
