/*
 * Runs the bounty form from widget lookup to the request sent to the server. Init fills the widget
 * table that the other methods work through, and Release empties it again, so they check for null
 * slots or cast through dynamic_cast. Accept reads the reward first, then the name, then the item,
 * and sends only when all three hold. The item id has to be set before that, since an id of 0
 * finds no item. The two payment handlers keep the money and diamond choices exclusive, and Accept
 * takes its reward path from them.
 */
#include "ui_murder.h"

#include "client_world_layer.h"
#include "game_system.h"
#include "game_user.h"
#include "gs_chat_system.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_murder_clt.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_item.h"

#include <limits>

QV_EVENT_MAP_NONE(CUiMurder)
QV_OBJECT_IMPLEMENT(CUiMurder, IUiGameWidget, 0);

namespace {

// Indexed by EWidget, so the order must match the enum: W_ENEMY_LIST is 11 and picks the last
// path, btnBlackList.
constexpr const char* kPaths[CUiMurder::W_COUNT] = {
    "layWorld.frmKillerTip",
    "layWorld.frmKillerTip.cbAcceptKill",
    "layWorld.frmKillerTip.btCancleKill",
    "layWorld.frmKillerTip.edbKillerName",
    "layWorld.frmKillerTip.ebGameMoneyGold",
    "layWorld.frmKillerTip.ebGameMoneyAg",
    "layWorld.frmKillerTip.ebGameMoneyGoldCu",
    "layWorld.frmKillerTip.ebDimond",
    "layWorld.frmKillerTip.cbGamemoney",
    "layWorld.frmKillerTip.cbDimond",
    "layWorld.frmKillerTip.cbAddname",
    "layWorld.frmKillerTip.btnBlackList",
};

using Handler = void (CUiMurder::*)(ui::QvUiWidget*, ui::SUiEventArgs*);
struct SClick {
    CUiMurder::EWidget widget;
    Handler handler;
};
// Init attaches and Release detaches from this same table, so a handler added here is covered by
// both.
constexpr SClick kClicks[] = {
    {CUiMurder::W_ACCEPT, &CUiMurder::OnLClick_Accept},
    {CUiMurder::W_CLOSE, &CUiMurder::OnLClick_Close},
    {CUiMurder::W_ENEMY_LIST, &CUiMurder::OnLClick_EnemyList},
    {CUiMurder::W_PAY_MONEY, &CUiMurder::OnLClick_PayMoney},
    {CUiMurder::W_PAY_DIAMOND, &CUiMurder::OnLClick_PayDiamond},
};

// A box's text as a decimal number: empty is 0; anything but digits, or more
// than fits, is none.
std::optional<uint64_t> ReadDecimal(const ui::QvUiWidget* box) {
    const std::string text = box != nullptr ? box->GetText() : std::string();
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Leaves room for any next digit: the limit is 1844674407370955160, and ten times that
        // plus 9 still fits in 64 bits.
        if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10) return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

}  // namespace

CUiMurder::CUiMurder() = default;

CUiMurder::CUiMurder(ui::QvUiDesktop& desktop, CGameSystemImp& system) : m_pDesktop(&desktop), m_pSystem(&system) {}

CUiMurder::~CUiMurder() { Release(); }

bool CUiMurder::Init() {
    // A window made by the default constructor has neither pointer and stops here.
    if (m_pDesktop == nullptr || m_pSystem == nullptr) return false;
    bool found = true;
    // Goes on after a miss, so one run logs every path the layout lacks.
    for (int32_t i = 0; i < W_COUNT; ++i) {
        ui::QvUiWidget*& slot = m_apWidgets[i];
        if (!m_pDesktop->FindWidget(kPaths[i], &slot) || slot == nullptr) {
            slot = nullptr;
            found = false;
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("murder: no widget [%s] in the layout\n", kPaths[i]);
        }
    }
    if (!found) {
        Release();
        return false;
    }
    m_apWidgets[W_FRAME]->Hide();
    for (const SClick& click : kClicks) m_apWidgets[click.widget]->EventLClick.Attach(ui::UiDelegate(this, click.handler));
    // A digit count of 0 leaves the box's length alone. The money limits allow at most 9999, 99
    // and 99, which is 99999999 copper and well inside the request's field.
    const struct {
        EWidget widget;
        int32_t digits;
    } boxes[] = {{W_GOLD, GOLD_DIGITS}, {W_SILVER, SILVER_DIGITS}, {W_COPPER, COPPER_DIGITS}, {W_DIAMOND, 0}};
    for (const auto& box : boxes) {
        if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_apWidgets[box.widget])) {
            edit->SetNumberOnly(true);
            if (box.digits > 0) edit->SetMaxChar(box.digits);
        }
    }
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->RegisterFrame(FRAME);
        layer->AddEscWidget(m_apWidgets[W_FRAME]);
        m_bEscapeJoined = true;
    }
    // The friend client fills the name while the window shows; a window
    // made later takes the place of a former one.
    SetBountyNameInput(this);
    m_bNameInputInstalled = true;
    SetChecked(W_PAY_MONEY, true);
    SetChecked(W_PAY_DIAMOND, false);
    SetDiamondInput(false);
    m_apWidgets[W_PAY_DIAMOND]->Disable();
    return true;
}

// Can be called repeatedly, as flags and slots are cleared on the way. The name input is withdrawn
// only while it is still this window, because a later one may have replaced it. The escape entry
// and the clicks need the widget pointers, so both go before the slots are emptied.
void CUiMurder::Release() {
    if (m_bNameInputInstalled && GetBountyNameInput() == this) SetBountyNameInput(nullptr);
    m_bNameInputInstalled = false;
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_apWidgets[W_FRAME]);
        m_bEscapeJoined = false;
    }
    for (const SClick& click : kClicks)
        if (ui::QvUiWidget* w = m_apWidgets[click.widget]) w->EventLClick.Detach(ui::UiDelegate(this, click.handler));
    for (ui::QvUiWidget*& widget : m_apWidgets) {
        if (widget != nullptr) widget->Release();
        widget = nullptr;
    }
}

void CUiMurder::Show() {
    if (m_apWidgets[W_FRAME] != nullptr) m_apWidgets[W_FRAME]->Show();
}

void CUiMurder::Hide() {
    if (m_apWidgets[W_FRAME] != nullptr) m_apWidgets[W_FRAME]->Hide();
}

bool CUiMurder::IsVisible() const { return m_apWidgets[W_FRAME] != nullptr && m_apWidgets[W_FRAME]->IsVisible(); }

bool CUiMurder::SetKillerName(const std::string& name) {
    if (m_apWidgets[W_NAME] == nullptr) return false;
    m_apWidgets[W_NAME]->SetText(name.c_str());
    return true;
}

// An empty slot or a widget of another kind counts as unchecked.
bool CUiMurder::IsChecked(EWidget which) const {
    const auto* check = dynamic_cast<const ui::QvUiCheckButton*>(m_apWidgets[which]);
    return check != nullptr && check->IsChecked();
}

void CUiMurder::SetChecked(EWidget which, bool checked) {
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_apWidgets[which])) check->SetChecked(checked);
}

void CUiMurder::SetDiamondInput(bool on) {
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_apWidgets[W_DIAMOND])) edit->SetEnableInput(on);
}

// Falls back to the key itself when the language table has no text for it.
void CUiMurder::Tell(const char* key, uint32_t flags) {
    const char* text = GetMessageText(key);
    CGsMurderClt::Say(text != nullptr ? text : key, flags, SYSTEM_CHANNEL);
}

std::optional<int64_t> CUiMurder::ReadMoney() const {
    const std::optional<uint64_t> gold = ReadDecimal(m_apWidgets[W_GOLD]), silver = ReadDecimal(m_apWidgets[W_SILVER]),
                                  copper = ReadDecimal(m_apWidgets[W_COPPER]);
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int32_t>::max());
    // Each part checked before it is scaled, so nothing wraps on the way.
    if (!gold || !silver || !copper || *gold > kMax / 10000 || *silver > kMax / 100 || *copper > kMax) return std::nullopt;
    const uint64_t sum = *gold * 10000 + *silver * 100 + *copper;
    // Parts that fit singly can still be too much together: 214748 gold, 36 silver and 47 copper
    // make exactly 2147483647, and one more copper is refused here.
    if (sum > kMax) return std::nullopt;
    return int64_t(sum);
}

void CUiMurder::OnLClick_Accept(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_apWidgets[W_FRAME] == nullptr) return;
    int64_t reward = 0;
    if (IsChecked(W_PAY_MONEY)) {
        // Unreadable or oversized money becomes 0 and gets the same message as an empty reward.
        reward = ReadMoney().value_or(0);
    } else if (IsChecked(W_PAY_DIAMOND)) {
        // Diamond rewards are not offered: a number there ends it quietly.
        if (ReadDecimal(m_apWidgets[W_DIAMOND]).value_or(0) != 0) return;
    }
    // With the diamond choice checked the reward is still 0 here, so an empty diamond box ends in
    // this message whatever the money boxes hold.
    if (reward == 0) {
        Tell("msg_murder_condition9", 0x12);
        return;
    }
    const std::string name = m_apWidgets[W_NAME]->GetText();
    if (name.empty()) {
        Tell("msg_murder_condition10", 0x11);
        return;
    }
    CGameUser* user = CGsMurderClt::LocalPlayer();
    CItemContainer* items = user != nullptr ? user->GetItems() : nullptr;
    // Looked up again on confirming, since the stored id may no longer name an item the player
    // holds. A missing item or one of another type ends without a message and leaves the window
    // open.
    CItemInstance* item = items != nullptr && m_dwItemId != 0 ? items->FindItem(m_dwItemId) : nullptr;
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr || uint32_t(cls->m_Type) != BOUNTY_ITEM_TYPE) return;
    // The cast loses nothing, because ReadMoney returns no more than the signed 32-bit maximum.
    const int32_t copper = int32_t(reward), diamonds = 0, itemId = int32_t(m_dwItemId);
    const bool publish = IsChecked(W_ADD_NAME);
    (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_murder_apply, name.c_str(), copper, diamonds, publish, itemId);
    Hide();
}

void CUiMurder::OnLClick_Close(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

void CUiMurder::OnLClick_EnemyList(ui::QvUiWidget*, ui::SUiEventArgs*) {
    IConnectionWindow* friends = GetConnectionWindow();
    // Without a connection window the bag stays open too.
    if (friends == nullptr) return;
    friends->OpenEnemyPage();
    CGsItemClt* items = GetItemClt();
    if (CUiItem* bag = items != nullptr ? items->GetUiItem() : nullptr) bag->Hide();
}

// Sets both boxes outright, so the result is the same whichever was checked before. The diamond
// text is cleared so that no amount lingers in a locked box.
void CUiMurder::OnLClick_PayMoney(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SetChecked(W_PAY_MONEY, true);
    SetChecked(W_PAY_DIAMOND, false);
    SetDiamondInput(false);
    if (m_apWidgets[W_DIAMOND] != nullptr) m_apWidgets[W_DIAMOND]->SetText("");
}

// Init disables this choice's button. The money boxes keep their text here, but Accept ignores it
// until money is chosen again.
void CUiMurder::OnLClick_PayDiamond(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SetChecked(W_PAY_MONEY, false);
    SetChecked(W_PAY_DIAMOND, true);
    if (ui::QvUiWidget* box = m_apWidgets[W_DIAMOND]) {
        box->SetText("");
        box->SetFocus();
    }
    SetDiamondInput(true);
}
