/*
 * Brings up the client's item system in a game world, takes it down again, and links it with the
 * interface, the engine's events and the console. Init gets the item tables first, then makes the
 * operator and the windows that work on them, then adds the listeners and the command. Shutdown
 * drops the windows and the operator before the tables, and the destructor removes the listeners.
 * Window calls pass through NotifyWindow, which drives the system's own window and then tells the
 * host. The user, the clocks and the cursor are asked of m_pHost, which falls back to a shared
 * default host.
 */
#include "gs_item_clt.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "client_hooks.h"
#include "gs_chat_system.h"
#include "gs_item_equipment.h"
#include "gs_item_operator_clt.h"
#include "gs_skill_clt.h"
#include "gs_skill_operator_clt.h"
#include "qv_base.h"
#include "qv_clock.h"
#include "qv_command.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qv_sound.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"
#include "remind_queue.h"
#include "res_loader.h"
#include "res_rules.h"
#include "ui_item.h"
#include "ui_item_compose.h"
#include "ui_item_enchant.h"
#include "ui_see_equipment.h"
#include "ui_item_fuse.h"
#include "ui_item_identify.h"
#include "ui_item_smithing.h"
#include "ui_item_update.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

// Starts closed. Init copies a boolean from the item script, and Tick raises it for a GM but does
// not lower it again, so a script value of false gives way to true on a GM's next tick.
bool g_CanSeeOtherEquipment = false;

namespace {

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

// One object for all systems without a host of their own; it has no data members, so sharing it
// mixes nothing up.
CItemClientStandaloneHost g_defaultHost;

// Indexed by EItemWindow, so the order must follow the enum: Bag is 0 and gives CUiItem, Enchant
// is 7 and gives CUiItemEnchant. A window added to the enum needs its name at the same place here.
constexpr const char* WINDOW_NAMES[] = {"CUiItem",          "CUiItemUpdate",  "CUiItemFuse",
                                        "CUiItemIdentify",  "CUiItemSmithing", "CUiItemCompose",
                                        "CUiSeeEquipment",  "CUiItemEnchant"};

// The console command "item": list, use, equip, move, divide on the local
// user's bags, through the same checks and requests as the bag window.
bool CmdItem(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);

}  // namespace

const char* GetItemWindowName(EItemWindow window) {
    // The cast turns a negative value into a huge one, so the single comparison below covers both
    // ends; 8, one past Enchant, gives the empty name.
    const size_t index = size_t(window);
    return index < std::size(WINDOW_NAMES) ? WINDOW_NAMES[index] : "";
}

// The leading :: picks the global function; without it the method would call itself without end.
CGameUser* CItemClientStandaloneHost::GetUser() { return ::GetUser(); }

uint32_t CItemClientStandaloneHost::NowTick() { return qv_base::qvNowTick; }

// Without a game client there is no tracked server time, so the engine's own seconds stand in.
uint32_t CItemClientStandaloneHost::GetServerTime() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetServerTime() : qv_base::qvNowSeconds;
}

void CItemClientStandaloneHost::SystemChat(const std::string& text, int32_t flags) {
    // Without a chat system the shared call would raise an assertion: the
    // message goes to the log instead.
    if (GetChatSystem() != nullptr) {
        ::SystemChat(text, flags, 7, nullptr, 0);
    } else if (qv_base::QvLog* log = Log()) {
        // The text is passed as an argument, not as the format, so a percent sign in a message
        // prints as it is.
        log->Info("[system] %s\n", text.c_str());
    }
}

void CItemClientStandaloneHost::PlaySound(const char* file) {
    if (qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance())
        sound->PlaySound(file, false, 1.0f, qv_base::QvVector3(0.0f, 0.0f, 0.0f));
}

// Only an existing skill operator can refuse a target; a world without the skill system or its
// operator answers true.
bool CItemClientStandaloneHost::CheckPkTarget(const SReleaseParam* param, CGameCreature* creature) {
    CGsSkillClt* skills = GetSkillClt();
    CSkillOperator_Clt* op = skills != nullptr ? skills->GetOperator() : nullptr;
    return op == nullptr || op->CheckTargetRelation(param, creature);
}

// Binds the server's item events to their handlers. A new event needs its row here besides the
// method in the class, or this table leads it nowhere.
QV_EVENT_MAP_BEGIN(CGsItemClt)
QV_EVENT_HANDLER(g_evdaz_bag_item_update, &CGsItemClt::Event_BagItemUpdate)
QV_EVENT_HANDLER(g_evdaz_bag_item_exchange_grid, &CGsItemClt::Event_BagItemExchangeGrid)
QV_EVENT_HANDLER(g_evdaz_bag_item_removed, &CGsItemClt::Event_BagItemRemoved)
QV_EVENT_HANDLER(g_evdaz_bag_item_added, &CGsItemClt::Event_BagItemAdded)
QV_EVENT_HANDLER(g_evdaz_equipment_changed, &CGsItemClt::Event_EquipmentChanged)
QV_EVENT_HANDLER(g_evdaz_equipment_equiped, &CGsItemClt::Event_EquipmentEquiped)
QV_EVENT_HANDLER(g_evdaz_equipment_unequiped, &CGsItemClt::Event_EquipmentUnequiped)
QV_EVENT_HANDLER(g_evdaz_item_use_begin, &CGsItemClt::Event_ItemUseBegin)
QV_EVENT_HANDLER(g_evdaz_item_use_end, &CGsItemClt::Event_ItemUseEnd)
QV_EVENT_HANDLER(g_evdaz_item_update_weapon_begin, &CGsItemClt::Event_UpdateWeaponBegin)
QV_EVENT_HANDLER(g_evdaz_item_update_weapon_end, &CGsItemClt::Event_UpdateWeaponEnd)
QV_EVENT_HANDLER(g_evdaz_item_fuse_result, &CGsItemClt::Event_FuseResult)
QV_EVENT_HANDLER(g_evdaz_item_enchant_show, &CGsItemClt::Event_EnchantShow)
QV_EVENT_HANDLER(g_evdaz_item_enchant_result, &CGsItemClt::Event_EnchantResult)
QV_EVENT_HANDLER(g_evdaz_item_identify_show, &CGsItemClt::Event_IdentifyShow)
QV_EVENT_HANDLER(g_evdaz_item_identify_result, &CGsItemClt::Event_IdentifyResult)
QV_EVENT_HANDLER(g_evdaz_item_smithing_show, &CGsItemClt::Event_SmithingShow)
QV_EVENT_HANDLER(g_evdaz_item_smithing_result, &CGsItemClt::Event_SmithingResult)
QV_EVENT_HANDLER(g_evdaz_item_compose_list, &CGsItemClt::Event_ComposeList)
QV_EVENT_HANDLER(g_evdaz_item_compose_begin, &CGsItemClt::Event_ComposeBegin)
QV_EVENT_HANDLER(g_evdaz_item_compose_end, &CGsItemClt::Event_ComposeEnd)
QV_EVENT_HANDLER(g_evdaz_item_refresh_container, &CGsItemClt::Event_RefreshContainer)
QV_EVENT_HANDLER(g_evdaz_item_refresh_equipment, &CGsItemClt::Event_RefreshEquipment)
QV_EVENT_HANDLER(g_evdaz_item_sethome_request, &CGsItemClt::Event_SetHomeRequest)
QV_EVENT_HANDLER(g_evdaz_item_callfriend_request, &CGsItemClt::Event_CallFriendRequest)
QV_EVENT_HANDLER(g_evdaz_item_other_equipment_data, &CGsItemClt::Event_OtherEquipmentData)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsItemClt, CGameSystemImp, 0);

CGsItemClt* GetItemClt(CGameWorld* world) {
    if (world == nullptr) return nullptr;
    // The cast is checked at run time, and a null system stays null through it, so callers need
    // just one null test.
    return dynamic_cast<CGsItemClt*>(world->GetGameSystem("item"));
}

CGsItemClt* GetItemClt() { return GetItemClt(GetGameWorld()); }

// The default host is in place from the start, so GetUser and GetNow work before SetHost is
// called. The sender is a member handed over by address and therefore lives exactly as long as the
// system that sends through it.
CGsItemClt::CGsItemClt() : m_pHost(&g_defaultHost), m_Sender(this) { SetRemoteSender(&m_Sender); }

// Covers a system destroyed without Shutdown as well as one that had it. The listeners are removed
// only here, and the command only if Shutdown has not cleared the flag already.
CGsItemClt::~CGsItemClt() {
    if (CRemindQueue* queue = GetRemindQueue()) queue->RemoveFor(this);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    }
    if (m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) base->GetCommandMgr()->RemoveCommand("item");
    }
}

// Keeps m_pHost from ever being null, which is why the other methods use it without a test. The
// caller must keep its host alive while it is set.
void CGsItemClt::SetHost(IItemClientHost* host) { m_pHost = host != nullptr ? host : &g_defaultHost; }

// Item times are compared in the server's seconds, not in the millisecond tick of NowTick; the two
// must not be mixed.
uint32_t CGsItemClt::GetNow() const { return m_pHost->GetServerTime(); }

bool CGsItemClt::Init(qv_base::QvIni*) {
    // One set of tables: the client's start-up item system lends its own;
    // only without one (a world made on its own) are they read here.
    CGsItem* running = GetItemSystem();
    // The lookup may give this very system, which has nothing to lend itself, and one whose tables
    // are not loaded is no source either. Both cases go on to read the tables here.
    if (running != this && running != nullptr && running->GetItemTable() != nullptr) {
        // A failure here or in the base Init ends Init before the operator, windows, listeners or
        // command are made.
        if (!ShareTablesOf(*running)) return false;
    } else {
        // The directories and the script manager must be set before the base Init below, which
        // does the reading with them.
        SetResDirs({GetLanguageDir(), GetLocalDir(), GetCommonDir()});
        SetScriptMgr(dynamic_cast<qv_base::QvScriptMgr*>(::GetScriptMgr()));
        if (!CGsItem::Init()) return false;
    }
    // Made anew on each Init, while the windows below are kept when they already exist. It comes
    // before them, so a window can find the operator through the system from its first moment.
    m_pOperator = std::make_unique<CItemOperator_Clt>(this);
    // The bag window on the interface's desktop; a layout without its widgets
    // leaves the system running without it (the window logged each path).
    if (m_pUiItem == nullptr) {
        CGameClient* client = GetGameClient();
        IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
        if (ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr) {
            // The window stays in a local pointer until its own Init succeeds. A failed one is
            // destroyed at the end of the block, so a non-null m_pUiItem means a window that is
            // ready to use.
            auto window = std::make_unique<CUiItem>(*desktop, *this);
            if (window->Init()) {
                m_pUiItem = std::move(window);
            } else if (qv_base::QvLog* log = Log()) {
                log->Error("item system: the bag window is not made (the layout lacks its widgets)\n");
            }
        }
    }
    // The crafting windows, in the order bag, upgrade, fuse, identify,
    // smithing, compose, see-equipment, enchant.
    if (CGameClient* client = GetGameClient()) {
        IClientUi* clientUi = client->GetUi();
        if (ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr) {
            // One body for seven window classes: the class to make is read from the type of the
            // slot, so m_pUiFuse yields a CUiItemFuse. As with the bag window, a slot is filled
            // only after the window's Init succeeds, and one failure does not stop the others.
            const auto make = [&](auto& slot, const char* what) {
                using W = typename std::remove_reference_t<decltype(slot)>::element_type;
                if (slot != nullptr) return;
                auto window = std::make_unique<W>(*desktop, *this);
                if (window->Init()) {
                    slot = std::move(window);
                } else if (qv_base::QvLog* log = Log()) {
                    log->Error("item system: the %s window is not made (the layout lacks its widgets)\n", what);
                }
            };
            make(m_pUiUpdate, "upgrade");
            make(m_pUiFuse, "fuse");
            make(m_pUiIdentify, "identify");
            make(m_pUiSmithing, "smithing");
            make(m_pUiCompose, "compose");
            make(m_pUiSeeEquipment, "see-equipment");
            make(m_pUiEnchant, "enchant");
        }
    }
    using C = CGsItemClt;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // Shutdown leaves the listeners registered and the list filled, so this test keeps a second
    // Init from adding them twice and having each event handled twice.
    if (broadcast != nullptr && m_listeners.empty()) {
        auto add = [&](qv_base::QvEventListener* l) {
            // Only listeners that were really added are kept, since the destructor hands each
            // entry back for removal.
            if (l != nullptr) m_listeners.push_back(l);
        };
        add(broadcast->AddListener(&g_evcre_enter_world, this, &C::OnCreatureEnterWorld));
        add(broadcast->AddListener(&g_evMouse, this, &C::OnMouse));
    }
    // "CanSeeOtherEquipment" of the item script: a boolean sets the flag;
    // anything else leaves it and is said once.
    bool readFlag = false;
    if (qv_base::QvLuaScript* script = GetItemScript()) {
        qv_base::QvScriptValue value;
        // GetGlobal answers 0 on success. The type is tested before the value is taken, so a
        // number such as 1 in the script does not count as true.
        if (script->GetGlobal("CanSeeOtherEquipment", &value) == 0 &&
            value.GetType() == qv_base::QvScriptValue::Type::TYPE_BOOL) {
            bool flag = false;
            value.GetBool(flag);
            g_CanSeeOtherEquipment = flag;
            // Marks that a boolean was found, whatever its value: a plain false in the script is a
            // valid setting and brings no warning.
            readFlag = true;
        }
    }
    static bool s_bSettingLogged = false;   // said once for the program
    if (!readFlag && !s_bSettingLogged) {
        s_bSettingLogged = true;
        if (qv_base::QvLog* log = Log())
            log->Warn("config/item.lua: CanSeeOtherEquipment is absent or not a boolean; other players' equipment "
                      "stays hidden\n");
    }
    if (!m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) {
            // "物品"
            base->GetCommandMgr()->AddCommand("item", &CmdItem, "\xCE\xEF\xC6\xB7", 0);
            // Set only when the command was really added. If no engine base is published yet, the
            // flag stays false and a later Init tries again.
            m_bCommandAdded = true;
        }
    }
    return true;
}

void CGsItemClt::Tick(int32_t ms) {
    // The compose and see-equipment windows tick with their own code once
    // they exist.
    if (m_pUiItem != nullptr) m_pUiItem->Tick(uint32_t(ms));
    if (m_pUiCompose != nullptr) m_pUiCompose->Tick(uint32_t(ms));
    if (m_pUiSeeEquipment != nullptr) m_pUiSeeEquipment->Tick(uint32_t(ms));
    CGameUser* user = GetUser();
    // Asked on every tick because the user may appear, or gain the privilege, long after Init.
    if (user != nullptr && GetPrivCfg(user->GetPrivLevel()).isGM) g_CanSeeOtherEquipment = true;
    // The operator is asked to renew the cursor only while it is one of the two item-targeting
    // types, 8 or 9. The standalone host answers 0, so the operator is left alone there.
    const int32_t cursor = m_pHost->GetCursorType();
    if (m_pOperator && (cursor == CURSOR_ITEM_IN_RANGE || cursor == CURSOR_ITEM_OUT_OF_RANGE))
        m_pOperator->UpdateTargetCursor();
}

void CGsItemClt::Shutdown() {
    // Queued summons must not call a system that is gone.
    if (CRemindQueue* queue = GetRemindQueue()) queue->RemoveFor(this);
    // The windows go in the reverse of the order Init made them, and before the operator and the
    // tables, because each was built with a reference to this system and may still use both.
    m_pUiEnchant.reset();
    m_pUiSeeEquipment.reset();
    m_pUiCompose.reset();
    m_pUiSmithing.reset();
    m_pUiIdentify.reset();
    m_pUiFuse.reset();
    m_pUiUpdate.reset();
    m_pUiItem.reset();
    m_pOperator.reset();
    m_Effects.clear();
    if (m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) base->GetCommandMgr()->RemoveCommand("item");
        // Cleared so the destructor does not remove the command a second time and a later Init can
        // add it again.
        m_bCommandAdded = false;
    }
    // Last, so the windows and the operator are gone before the base shuts down beneath them.
    CGsItem::Shutdown();
}

void CGsItemClt::OnTimer(int32_t timerId) { CGameSystemImp::OnTimer(timerId); }

// The bag window needs a refresh when the local player enters. While the host knows no user yet,
// the creature cannot be ruled out as the player, so the refresh is made then too.
void CGsItemClt::OnCreatureEnterWorld(CGameCreature* creature) {
    CGameUser* user = GetUser();
    if (user == nullptr || creature == static_cast<CGameCreature*>(user))
        Window(EItemWindow::Bag, IItemClientHost::EWindowCall::Refresh);
}

// The test matters after Shutdown: the listener is still registered until destruction, but the
// operator is already gone.
void CGsItemClt::OnMouse(int32_t kind, int32_t hitType, void* object) {
    if (m_pOperator) m_pOperator->OnMouse(kind, hitType, object);
}

void CGsItemClt::Window(EItemWindow window, IItemClientHost::EWindowCall call, int32_t value) {
    NotifyWindow(window, call, value);
}

// Drives the system's own window when it exists, then tells the host in any case, even if the
// window is missing or has no use for the call. See-equipment has no branch here, so a call for it
// reaches the host alone.
void CGsItemClt::NotifyWindow(EItemWindow window, IItemClientHost::EWindowCall call, int32_t value) {
    using Call = IItemClientHost::EWindowCall;
    if (window == EItemWindow::Bag && m_pUiItem != nullptr) {
        CUiItem& bag = *m_pUiItem;
        switch (call) {
        case Call::Refresh: bag.Refresh(); break;
        case Call::Show: bag.Show(); break;
        // The cell is packed into one number: the bag from bit 16 up, the row in bits 8 to 15, the
        // column in bits 0 to 7. So 0x010203 is bag 1, row 2, column 3; a sender must keep row and
        // column within 0..255 or they spill into their neighbour.
        case Call::DrawCell: bag.DrawCell(value >> 16, (value >> 8) & 0xFF, value & 0xFF); break;
        case Call::DrawEquipSlot: bag.DrawEquipSlot(value); break;
        case Call::RefreshHint: bag.RefreshHoveredHint(); break;
        // Sets the page the window is already on, which makes it draw that page again without
        // moving the player elsewhere.
        case Call::DrawPage: bag.SetPage(bag.GetCurPage(), nullptr); break;
        default: break;
        }
    }
    if (window == EItemWindow::Compose && m_pUiCompose != nullptr) {
        if (call == Call::Refresh) m_pUiCompose->Refresh();
        else if (call == Call::Show) m_pUiCompose->Show();
    }
    if (window == EItemWindow::Update && m_pUiUpdate != nullptr) {
        // The upgrade window is the only one driven by the busy flag, and it takes no Result here;
        // such a call goes on to the host only.
        if (call == Call::SetBusy) m_pUiUpdate->SetBusy(value != 0);
        else if (call == Call::Refresh) m_pUiUpdate->Refresh();
        else if (call == Call::Show) m_pUiUpdate->Show();
    }
    if (window == EItemWindow::Fuse && m_pUiFuse != nullptr) {
        if (call == Call::Refresh) m_pUiFuse->Refresh();
        else if (call == Call::Show) m_pUiFuse->Show();
        else if (call == Call::Result) m_pUiFuse->ShowResult(value != 0);
    }
    if (window == EItemWindow::Enchant && m_pUiEnchant != nullptr) {
        if (call == Call::Refresh) m_pUiEnchant->Refresh();
        else if (call == Call::Show) m_pUiEnchant->Show();
        else if (call == Call::Result) m_pUiEnchant->ShowResult(value != 0);
    }
    if (window == EItemWindow::Identify && m_pUiIdentify != nullptr) {
        if (call == Call::Refresh) m_pUiIdentify->Refresh();
        else if (call == Call::Show) m_pUiIdentify->Show();
        else if (call == Call::Result) m_pUiIdentify->ShowResult(value != 0);
    }
    if (window == EItemWindow::Smithing && m_pUiSmithing != nullptr) {
        if (call == Call::Refresh) m_pUiSmithing->Refresh();
        else if (call == Call::Show) m_pUiSmithing->Show();
        else if (call == Call::Result) m_pUiSmithing->PlayResultSound(value != 0);
    }
    // The host hears of the call last, so whatever it reads from the windows is already up to
    // date.
    m_pHost->OnWindow(window, call, value);
}

bool CGsItemClt::IsWindowShown(EItemWindow window) const {
    if (window == EItemWindow::Compose && m_pUiCompose != nullptr && m_pUiCompose->IsVisible()) return true;
    if (window == EItemWindow::Smithing && m_pUiSmithing != nullptr && m_pUiSmithing->IsVisible()) return true;
    if (window == EItemWindow::Identify && m_pUiIdentify != nullptr && m_pUiIdentify->IsVisible()) return true;
    if (window == EItemWindow::Enchant && m_pUiEnchant != nullptr && m_pUiEnchant->IsVisible()) return true;
    if (window == EItemWindow::SeeEquipment && m_pUiSeeEquipment != nullptr && m_pUiSeeEquipment->IsVisible())
        return true;
    if (window == EItemWindow::Fuse && m_pUiFuse != nullptr && m_pUiFuse->IsVisible()) return true;
    if (window == EItemWindow::Update && m_pUiUpdate != nullptr && m_pUiUpdate->IsVisible()) return true;
    // Reached when the system's own window is absent or hidden, so the host can still answer yes
    // for a window it keeps itself.
    return m_pHost->IsWindowVisible(window);
}

void CGsItemClt::ShowError(const std::string& text) {
    // An empty text stands for no error, so callers may pass the last error on without testing it
    // first.
    if (!text.empty()) m_pHost->SystemChat(text, 17);
}

std::string CGsItemClt::CutTextArg(const std::string& text) {
    // One byte of the 128 is kept for the terminator, which leaves 127 for text.
    const size_t limit = TEXT_ARG_BYTES - 1;
    size_t end = 0;
    // Whole characters only: a lead byte (0x81..0xFE) takes its trail with it.
    while (end < text.size() && text[end] != '\0') {
        const unsigned char c = static_cast<unsigned char>(text[end]);
        // A lead byte at the very end of the text has no trail to take along and counts as a
        // single byte, so the scan does not run past the end.
        const size_t width = (c >= 0x81 && c <= 0xFE && end + 1 < text.size()) ? 2 : 1;
        // Stops at the first character that does not fit. With 126 single bytes followed by a
        // double-byte character, 126 + 2 is over 127, so the result is 126 bytes and no half
        // character is sent.
        if (end + width > limit) break;
        end += width;
    }
    return text.substr(0, end);
}

namespace {

template <class... A>
void Print(const qv_base::SmartPtr<qv_base::QvLog>& output, const char* format, A... args) {
    if (output.Get()) output->Info(format, args...);
}

// Gives an empty string for a missing, null or out-of-range argument, never a null pointer, so
// callers may look at the first character straight away.
const char* Arg(const qv_base::QvCommandParams* params, int i) {
    if (!params || i < 0 || i >= params->count || !params->params[i]) return "";
    return params->params[i];
}

// The whole argument must be a number: "12" passes, "12x" and an empty one fail, and a failure
// leaves the output value as it was.
bool ArgInt(const qv_base::QvCommandParams* params, int i, int32_t* out) {
    const char* text = Arg(params, i);
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // An empty text needs its own test, since strtol then stops at the terminator just as it does
    // after a good number. The limits keep the cast to 32 bits exact and also refuse the extreme
    // value strtol gives on overflow.
    if (*text == '\0' || end == nullptr || *end != '\0' || value < -100000000 || value > 100000000) return false;
    *out = int32_t(value);
    return true;
}

bool CmdItem(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    // The system is looked up on each call, so the command holds no pointer that could outlive a
    // world.
    return RunItemCommand(GetItemClt(), params, output);
}

}  // namespace

// Returns true on every path; a refusal or a wrong argument shows only in the printed text.
bool RunItemCommand(CGsItemClt* system, const qv_base::QvCommandParams* params,
                    const qv_base::SmartPtr<qv_base::QvLog>& output) {
    // Each step passes a null on, so the one test below covers no system, no user and a user
    // without bags.
    CGameUser* user = system != nullptr ? system->GetUser() : nullptr;
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (system == nullptr || bags == nullptr || system->GetOperator() == nullptr) {
        Print(output, "item: not in the world\n");
        return true;
    }
    const std::string verb = Arg(params, 0);
    // Seven places are enough for the longest verb, divide: two cells of three numbers and a
    // count.
    int32_t v[7] = {};
    // Reads count numbers into v from the given argument on. When one is bad, the verb's condition
    // fails and the command falls through to the usage text, so "move 0 1 x" sends nothing.
    auto ints = [&](int first, int count) {
        for (int i = 0; i < count; ++i)
            if (!ArgInt(params, first + i, &v[i])) return false;
        return true;
    };
    if (verb == "list") {
        for (int32_t b = 0; b < bags->GetBagCount(); ++b) {
            const CItemBag* bag = bags->GetBag(b);
            // The null test sits in the loop condition, so a bag that is not there simply lists no
            // rows.
            for (int32_t r = 0; bag != nullptr && r < bag->GetRows(); ++r)
                for (int32_t c = 0; c < bag->GetColumns(); ++c)
                    if (const CItemInstance* item = bag->GetItem(r, c))
                        Print(output, "bag %d %d %d: class %d x%d id %u\n", b, r, c, int(item->GetClassId()),
                              int(item->m_Count), unsigned(item->m_RuntimeId));
        }
        if (CCreatureEquipments* equipment = user->GetEquipments()) {
            for (int32_t s = 0; s < CCreatureEquipments::SLOT_COUNT; ++s)
                if (const CItemInstance* item = equipment->GetEquipment(s))
                    Print(output, "slot %d: class %d id %u\n", s, int(item->GetClassId()), unsigned(item->m_RuntimeId));
        }
        return true;
    }
    if (verb == "at" && ints(1, 3)) {
        // The cell as the client holds it (after the server's answers).
        const CItemInstance* item = bags->GetItem(v[0], v[1], v[2]);
        if (item == nullptr) {
            Print(output, "item at %d %d %d: none\n", v[0], v[1], v[2]);
        } else {
            Print(output, "item at %d %d %d: class %d x%d\n", v[0], v[1], v[2], int(item->GetClassId()),
                  int(item->m_Count));
        }
        return true;
    }
    if (verb == "fuse") {
        system->NotifyWindow(EItemWindow::Bag, IItemClientHost::EWindowCall::Show);
        system->NotifyWindow(EItemWindow::Fuse, IItemClientHost::EWindowCall::Show);
        // Tells whether a fuse window exists, which is what decides if the Show call above had
        // anything to drive.
        Print(output, system->GetUiFuse() != nullptr ? "item fuse: shown\n" : "item fuse: no fuse window\n");
        return true;
    }
    if (verb == "drag" && ints(1, 6)) {
        CUiItem* window = system->GetUiItem();
        const bool dragged = window != nullptr && window->DriveDrag({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
        Print(output, dragged ? "item drag: done\n" : "item drag: the bag window is not shown\n");
        return true;
    }
    if (verb == "tip" && ints(1, 3)) {
        CItemInstance* item = bags->GetItem(v[0], v[1], v[2]);
        if (item == nullptr) {
            Print(output, "item tip: no item at %d %d %d\n", v[0], v[1], v[2]);
            return true;
        }
        ui::QvUiRichText text;
        // No price, no shop requirement and nothing hidden: the tooltip the user would see for an
        // item in the own bags.
        system->BuildItemTip(text, user, item, nullptr, nullptr, false);
        const std::string dump = ui::DumpRichText(text);
        // Line by line: a tooltip is longer than one log line may be.
        size_t start = 0;
        while (start < dump.size()) {
            const size_t end = dump.find('\n', start);
            Print(output, "%s\n", dump.substr(start, end - start).c_str());
            start = end + 1;
        }
        return true;
    }
    bool sent = false;
    if (verb == "use" && ints(1, 3)) {
        CItemInstance* item = bags->GetItem(v[0], v[1], v[2]);
        if (item != nullptr) {
            const uint32_t before = system->m_LastUseTime;
            system->GetOperator()->RequestUseItem(item, SReleaseTarget{});
            // The result is read from the traces the request leaves: a changed m_LastUseTime, or
            // an item id pending on the operator.
            sent = system->m_LastUseTime != before || system->GetOperator()->m_PendingItemId != 0;
        }
    } else if (verb == "equip" && ints(1, 3)) {
        int32_t slot = -1;
        // Tells a missing slot from a bad one: "equip 0 1 2" keeps -1, while "equip 0 1 2 x" gives
        // -2, which the test on slot below refuses before a request is made.
        if (Arg(params, 4)[0] != '\0' && !ArgInt(params, 4, &slot)) slot = -2;
        CItemInstance* item = bags->GetItem(v[0], v[1], v[2]);
        // The order of the tests matters: the item must be known to exist before its runtime id is
        // read.
        sent = item != nullptr && slot >= -1 && system->GetOperator()->RequestEquip(item->m_RuntimeId, slot);
    } else if (verb == "unequip" && ints(1, 1)) {
        // The console takes no target cell, so the three -1 values leave the choice of place to
        // the server.
        sent = system->RequestUnequip(v[0], -1, -1, -1);
    } else if (verb == "move" && ints(1, 6)) {
        sent = system->RequestMoveItems(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (verb == "divide" && ints(1, 7)) {
        sent = system->RequestDivideItem(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    } else {
        // Reached by an unknown verb and by a known one whose numbers did not read, since both
        // fail the conditions above.
        Print(output,
              "item list | use B R C | equip B R C [SLOT] | unequip SLOT | move B R C B2 R2 C2 | divide B R C B2 R2 C2 N"
              " | tip B R C | at B R C | drag B R C B2 R2 C2\n");
        return true;
    }
    // "Sent" speaks for the client's side only. The server may still decline, and "item at" shows
    // afterwards what the cell holds.
    Print(output, sent ? "item %s: sent\n" : "item %s: refused\n", verb.c_str());
    return true;
}
