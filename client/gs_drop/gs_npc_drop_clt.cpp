/*
 * Joins three sources of events to two windows: the local mouse and death events, the server's
 * drop events and a 500 ms timer. A right click or a pick kill ends in a request for the drop
 * list; the answer first replaces the list kept on the corpse and is then handed to the loot
 * window, and later taken-entry events count that same list down. Between events the corpse is
 * remembered by its id and looked up again through FindCorpse, because it can leave the world at
 * any moment. Init builds the windows and Shutdown drops them, so the handlers test the window
 * pointers before use.
 */
#include "gs_npc_drop_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_cursor.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_item_instance.h"
#include "gs_npc.h"
#include "gs_npc_drop.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_system.h"
#include "misc_formatter.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_sys_window.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_npc.h"
#include "ui_loot_body.h"
#include "ui_roll_item.h"

#include <array>

QV_EVENT_MAP_BEGIN(CGsNpcDropClt)
QV_EVENT_HANDLER(g_evQV_S2C_ViewDropItem, &CGsNpcDropClt::OnViewDropItem)
QV_EVENT_HANDLER(g_evQV_S2C_LootBody_One, &CGsNpcDropClt::OnLootBodyOne)
QV_EVENT_HANDLER(g_evQV_S2C_Roll, &CGsNpcDropClt::OnRoll)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsNpcDropClt, CGameSystemImp, 0);

namespace {

// Both Shift keys read as this key in the platform layer's key state.
constexpr uint8_t VK_SHIFT_KEY = 0x10;
// The life skills a pickable NPC's resource type asks for (1, 2, 3), with
// the target kinds of their uses; skill 2 opens what needs no life skill,
// skill 3 opens doors.
constexpr std::array<int32_t, 3> LIFE_SKILLS = {11, 12, 13};
// Runs parallel to LIFE_SKILLS and shares its index: resource type 2 gives index 1, so skill 12 is
// used with target kind 7. Keep both arrays in the same order.
constexpr std::array<int32_t, 3> LIFE_SKILL_TARGETS = {6, 7, 8};
constexpr int32_t SKILL_OPEN = 2, SKILL_OPEN_TARGET = 4;
constexpr int32_t SKILL_DOOR = 3, SKILL_DOOR_TARGET = 5;
// The NPC row's "Type" of boxes, plants and mines.
constexpr int32_t NPC_TYPE_BOX = 2, NPC_TYPE_PLANT = 3, NPC_TYPE_MINE = 4;
constexpr size_t CHAT_TEXT_BYTES = 2048;

// Both numbers are passed on every call, so a format may use one or two %d and nothing else.
// Without a logger the line is dropped.
void LogError(const char* format, int32_t a, int32_t b = 0) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, a, b);
}

}  // namespace

// The leading :: picks the global function; without it this method would call itself without end.
CGameUser* IDropClientHost::GetUser() { return ::GetUser(); }

bool IDropClientHost::IsShiftHeld() { return qvSysKeyHeld(VK_SHIFT_KEY); }

int32_t IDropClientHost::GetCursor() {
    CClientGlobals* globals = GetClientGlobals();
    return globals != nullptr ? globals->m_Cursor.GetCurrentType() : 0;
}

void IDropClientHost::SetCursor(int32_t kind) {
    if (CClientGlobals* globals = GetClientGlobals()) (void)globals->m_Cursor.SetCursor(kind, nullptr);
}

// GetUser is virtual, so a host that overrides it alone has its own user asked here. No user or no
// container counts as not having the skill.
bool IDropClientHost::HasSkill(int32_t skillId) {
    CGameUser* user = GetUser();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    return skills != nullptr && skills->GetSkill(skillId) != nullptr;
}

// The operator's result is dropped, so the caller does not learn whether the use was accepted.
// Without a skill system or operator the call does nothing.
void IDropClientHost::UseSkill(int32_t skillId, int32_t targetKind, int32_t creatureId) {
    CGsSkillClt* system = GetSkillClt();
    if (CSkillOperator_Clt* op = system != nullptr ? system->GetOperator() : nullptr)
        (void)op->UseSkill(skillId, targetKind, creatureId, 0, 0, true);
}

std::string IDropClientHost::GetSkillName(int32_t skillId) {
    CGsSkill* skills = GetSkillSystem();
    const CSkillClass* row = skills != nullptr ? skills->FindSkillClass(skillId) : nullptr;
    return row != nullptr ? row->Name : std::string();
}

void IDropClientHost::SystemChat(const std::string& text) {
    // Without a chat system the shared call would raise an assertion: the
    // line goes to the log instead.
    if (GetChatSystem() != nullptr) {
        ::SystemChat(text, 17, 7, nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("[system] %s\n", text.c_str());
    }
}

// Without a client or its interface the && stops before onOk is moved, so the callback is
// destroyed without ever running and the caller sees false.
bool IDropClientHost::ShowBox(const std::string& text, std::function<void()> onOk) {
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    return clientUi != nullptr && clientUi->ShowTextBox(EBoxOthers::KeepOpen, text, true, std::move(onOk));
}

ui::QvUiDesktop* IDropClientHost::GetDesktop() {
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    return clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
}

// The lookup by name runs on each call and no pointer is kept here. The cast gives null when the
// system under that name is of another class.
CGsNpcDropClt* GetDropClt(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGsNpcDropClt*>(world->GetGameSystem(CGsNpcDropClt::SYSTEM_NAME))
                            : nullptr;
}

CGsNpcDropClt* GetDropClt() { return GetDropClt(GetGameWorld()); }

// m_Sender is a member and already built when the body runs, so the base can be given its address
// here; the destructor takes it back.
CGsNpcDropClt::CGsNpcDropClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

CGsNpcDropClt::~CGsNpcDropClt() {
    // The windows answer nothing once the system goes: the roll offers still
    // open are dropped with the windows.
    Shutdown();
    // m_Sender is destroyed before the base class destructor runs, so the base must not hold its
    // address any longer.
    SetRemoteSender(nullptr);
}

// Without a broadcast the handles are forgotten and not touched. The list must end up empty either
// way, since Init subscribes only while it is empty.
void CGsNpcDropClt::Unsubscribe() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* l : m_vecListeners) broadcast->RemoveListener(l);
    }
    m_vecListeners.clear();
}

// Can be called again: a window is built only while its pointer is null and is stored only after
// its own Init succeeded. If the roll window fails, the loot window stays and the next call builds
// just the missing one. The desktop is read from the host set at this moment; a later SetHost does
// not move the windows.
bool CGsNpcDropClt::Init(qv_base::QvIni*) {
    ui::QvUiDesktop* desktop = m_pHost->GetDesktop();
    if (m_pLootBody == nullptr) {
        auto loot = std::make_unique<CUiLootBody>(*this, desktop);
        if (!loot->Init()) return false;
        m_pLootBody = std::move(loot);
    }
    if (m_pRollItem == nullptr) {
        auto roll = std::make_unique<CUiRollItem>(*this, desktop);
        if (!roll->Init()) return false;
        m_pRollItem = std::move(roll);
    }
    SetTimer(TIMER_CHECK, CHECK_MS);
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // A missing broadcast is no failure: the system then starts without mouse and death events but
    // still takes the server's.
    if (broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGsNpcDropClt;
        for (qv_base::QvEventListener* l : {broadcast->AddListener(&g_evMouse, this, &C::OnMouse),
                                            broadcast->AddListener(&g_evMouseMoveOnCre, this, &C::OnMouseMoveOnCre),
                                            broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &C::OnMouseMoveLeaveCre),
                                            broadcast->AddListener(&g_evdaz_cre_die, this, &C::OnCreDie)}) {
            if (l != nullptr) m_vecListeners.push_back(l);
        }
    }
    return true;
}

// The timer and the listeners go first, so that no tick or mouse event can arrive while the
// windows are being taken down.
void CGsNpcDropClt::Shutdown() {
    KillTimer(TIMER_CHECK);
    Unsubscribe();
    // The widgets outlive the system (the desktop keeps them across worlds):
    // the windows let go of them here, before the desktop shuts down.
    if (m_pLootBody != nullptr) m_pLootBody->ReleaseWidgets();
    if (m_pRollItem != nullptr) m_pRollItem->ReleaseWidgets();
    m_pLootBody.reset();
    m_pRollItem.reset();
}

void CGsNpcDropClt::OnTimer(int32_t timerId) {
    CGameSystemImp::OnTimer(timerId);
    if (timerId != TIMER_CHECK) return;
    if (m_pLootBody != nullptr && m_pLootBody->IsShown()) {
        // Looked up afresh at every check: this closes the window when the corpse left the world,
        // and also when its count reached zero in some other way than through OnLootBodyOne.
        const CGameNpc* corpse = FindCorpse(m_pLootBody->GetCorpseId());
        if (corpse == nullptr || corpse->GetDropList()->m_nItemCount <= 0) {
            m_pLootBody->Hide();
            // Leaving here skips the roll windows for this round; they are ticked at the next one,
            // 500 ms later.
            return;
        }
        if (m_pLootBody->IsLootAll()) m_pLootBody->LootAllStep();
    }
    if (m_pRollItem != nullptr) m_pRollItem->Tick(qv_base::qvNowSeconds);
}

// A non-null result has a drop list, which is why the callers use GetDropList without a check. The
// pointer is good for the current event only; keep the id and ask again. Id 0 stands for no
// corpse.
CGameNpc* CGsNpcDropClt::FindCorpse(int32_t corpseId) const {
    CGameWorld* world = GetWorld();
    if (world == nullptr || corpseId == 0) return nullptr;
    auto* npc = dynamic_cast<CGameNpc*>(world->FindCreature(corpseId));
    return npc != nullptr && npc->IsDead() && npc->HasDropList() ? npc : nullptr;
}

void CGsNpcDropClt::OnViewDropItem(int32_t corpseId, qv_base::QvMemPacket* packet) {
    CGameNpc* corpse = FindCorpse(corpseId);
    if (corpse == nullptr || packet == nullptr) return;
    CNpcDropList* list = corpse->GetDropList();
    // A signed byte: 0x80 and above count as none. Each record is read aside
    // and taken only whole, so a short packet ends the list where it broke.
    int8_t count = 0;
    // The count is read before the old drops are cleared, so a packet without even that byte
    // leaves the list as it was.
    if (!packet->ReadValue(count)) {
        LogError("drop list of %d refused: no count\n", corpseId);
        return;
    }
    list->ClearItems();
    // A count byte of 0xFF reads as -1 and the loop does not run, which leaves an empty list.
    // After a failed record the start of the next one is unknown, hence the break and not a skip.
    for (int32_t i = 0; i < int32_t(count); ++i) {
        auto item = std::make_unique<SDropItem>();
        if (!item->Serialize(packet)) {
            LogError("drop list of %d: record %d cannot be read; the list ends there\n", corpseId, i);
            break;
        }
        (void)list->AddItem(std::move(item));
    }
    if (m_pLootBody == nullptr) return;
    // Shift at the right click started loot-all; the flag stays with the window.
    m_pLootBody->SetDropList(corpseId, *list);
    m_pLootBody->Refresh();
}

void CGsNpcDropClt::OnLootBodyOne(int32_t corpseId, int32_t entryId) {
    if (m_pLootBody == nullptr || !m_pLootBody->IsShown()) return;
    // Another corpse's drop has nothing to do with the entries shown.
    if (corpseId != m_pLootBody->GetCorpseId()) return;
    CGameNpc* corpse = FindCorpse(corpseId);
    if (corpse == nullptr) return;
    CNpcDropList* list = corpse->GetDropList();
    // Keeps the count from going below zero when a taken event is repeated.
    if (list->m_nItemCount <= 0) return;
    // Only the count goes down; the record itself stays in the list, and the window marks its own
    // entry. With two drops the first event gives 1 and keeps the window open, the second gives 0
    // and hides it.
    --list->m_nItemCount;
    m_pLootBody->MarkTaken(entryId);
    m_pLootBody->Refresh();
    if (list->m_nItemCount == 0) m_pLootBody->Hide();
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evVUV_NPC_DROP_ITEM_CHANGE, static_cast<CGameCreature*>(corpse));
}

void CGsNpcDropClt::OnRoll(int32_t rollId, qv_base::QvMemPacket* packet) {
    if (packet == nullptr || m_pRollItem == nullptr) return;
    auto item = std::make_unique<SDropItem>();
    if (!item->Serialize(packet)) {
        LogError("roll %d refused: its drop cannot be read\n", rollId);
        return;
    }
    // Checked after reading, because a money record reads well too but carries no item to roll
    // for.
    if (item->m_wKind != SDropItem::KIND_ITEM || item->m_pItem == nullptr) {
        LogError("roll %d refused: drop %d is not an item\n", rollId, item->m_nId);
        return;
    }
    // The roll's time runs from its arrival here.
    item->m_nServerValueC = int32_t(qv_base::qvNowSeconds);
    // The window set takes the drop over here, so item must not be used after this line.
    if (!m_pRollItem->AddRoll(rollId, std::move(item))) return;
    // Brings the time bars up to date at once, not at the next check up to 500 ms later.
    m_pRollItem->Tick(qv_base::qvNowSeconds);
}

// The interaction flags are tried in the order loot, pick, open, and the first one set decides.
// Every path returns true, also when the click was used.
bool CGsNpcDropClt::OnMouse(int32_t action, int32_t targetKind, void* target) {
    if (action != MOUSE_RIGHT_UP || targetKind != MOUSE_TARGET_CREATURE) return true;
    const int32_t cursor = m_pHost->GetCursor();
    if (cursor == game_cursor_aoe || cursor == game_cursor_aoe_item || cursor == game_cursor_cannotaoe) return true;
    CGameUser* user = m_pHost->GetUser();
    // The cast is valid only because the target kind was compared with MOUSE_TARGET_CREATURE
    // above.
    auto* creature = static_cast<CGameCreature*>(target);
    if (user == nullptr || creature == nullptr || creature == user) return true;
    const int32_t flags = creature->GetInteractiveFlags(user->GetId());
    if ((flags & NPC_INTERACT_LOOT) != 0) {
        // Set before the request, because the list arrives later and the timer then acts on this
        // flag. A click without Shift also clears what an earlier one left on.
        if (m_pLootBody != nullptr) m_pLootBody->SetLootAll(m_pHost->IsShiftHeld());
        const qv_base::QvVector3& at = creature->GetPos();
        // Exactly 100 units still asks at once; 100.5 walks.
        if (user->GetDistanceTo(at.x, at.y) > VIEW_RANGE) {
            // The AI walks there and raises "VUV_VidwDropItem" on arrival,
            // on which the user operation asks for the list.
            CObjectAi* ai = user->GetAi();
            if (auto* walk = ai != nullptr ? static_cast<SACMoveTo_XX*>(ai->AddCommand(AI_MoveTo_XX)) : nullptr) {
                walk->m_nArrivalAction = SACMoveTo_XX::ARRIVE_VIEW_DROPS;
                // The id is stored and not the pointer, since the corpse may be gone before the
                // walk ends.
                walk->m_nTargetId = creature->GetId();
            }
        } else {
            SendViewDropItem(creature->GetId());
        }
    } else if ((flags & NPC_INTERACT_PICK) != 0) {
        const SNpc* row = GetNpcRes(creature->GetNpcId());
        // No row counts like resource type 0. Skill 2 is used without asking HasSkill, unlike the
        // life skills and the door skill.
        if (row == nullptr || row->resourceType == 0) {
            m_pHost->UseSkill(SKILL_OPEN, SKILL_OPEN_TARGET, creature->GetId());
        } else if (row->resourceType >= 1 && row->resourceType <= 3) {
            // Types 1 to 3 become indexes 0 to 2: type 3 uses skill 13 with target kind 8. A type
            // outside that range does nothing.
            const size_t index = size_t(row->resourceType - 1);
            const int32_t skill = LIFE_SKILLS[index];
            if (m_pHost->HasSkill(skill)) {
                m_pHost->UseSkill(skill, LIFE_SKILL_TARGETS[index], creature->GetId());
            } else {
                char text[CHAT_TEXT_BYTES] = {};
                const std::string name = m_pHost->GetSkillName(skill);
                // The message text must take the row's lev first and the skill name second. A
                // result of 0 or less shows no line.
                if (FormatText(text, sizeof text, GetMessageText("MSG_LIFESKILL_ERR"), row->lev, name.c_str()) > 0)
                    m_pHost->SystemChat(text);
            }
        }
    } else if ((flags & NPC_INTERACT_OPEN) != 0) {
        if (m_pHost->HasSkill(SKILL_DOOR)) m_pHost->UseSkill(SKILL_DOOR, SKILL_DOOR_TARGET, creature->GetId());
    }
    return true;
}

bool CGsNpcDropClt::OnMouseMoveOnCre(void* target) {
    auto* creature = static_cast<CGameCreature*>(target);
    CGameUser* user = m_pHost->GetUser();
    if (creature == nullptr || user == nullptr || creature == user) return true;
    const int32_t cursor = m_pHost->GetCursor();
    // Other cursors are left as they are, so hovering does not replace one that something else has
    // set.
    if (cursor != game_cursor_normal && cursor != game_cursor_cannotmove) return true;
    const int32_t flags = creature->GetInteractiveFlags(user->GetId());
    int32_t want = 0;
    if ((flags & NPC_INTERACT_LOOT) != 0) {
        want = game_cursor_loot;
    } else if ((flags & NPC_INTERACT_PICK) != 0) {
        const SNpc* row = GetNpcRes(creature->GetNpcId());
        // The cursor follows the row's Type, while the click follows resourceType. Without a row
        // the cursor stays unchanged although the click still uses skill 2.
        const int32_t type = row != nullptr ? row->Type : 0;
        want = type == NPC_TYPE_BOX ? game_cursor_box
               : type == NPC_TYPE_PLANT ? game_cursor_plant
               : type == NPC_TYPE_MINE  ? game_cursor_mine
                                        : 0;
    } else if ((flags & NPC_INTERACT_OPEN) != 0) {
        want = game_cursor_box;
    }
    if (want != 0) m_pHost->SetCursor(want);
    return true;
}

bool CGsNpcDropClt::OnMouseMoveLeaveCre(void*) {
    const int32_t cursor = m_pHost->GetCursor();
    // Resets just the four cursors that OnMouseMoveOnCre can set. One that was "cannot move"
    // before the hover comes back as normal.
    if (cursor == game_cursor_loot || cursor == game_cursor_plant || cursor == game_cursor_box ||
        cursor == game_cursor_mine)
        m_pHost->SetCursor(game_cursor_normal);
    return true;
}

bool CGsNpcDropClt::OnCreDie(int32_t deadId, int32_t killerId, char reason, int32_t, int32_t, uint8_t, uint8_t,
                             uint8_t) {
    CGameUser* user = m_pHost->GetUser();
    if (reason != DIE_REASON_PICK || user == nullptr || killerId != user->GetId()) return true;
    CGameScene* scene = user->GetScene();
    CGameCreature* dead = scene != nullptr ? scene->FindCreature(deadId) : nullptr;
    // The creature is looked up for its type alone; the request goes out by id.
    if (dead != nullptr && dead->GetCreatureType() == CREATURE_PICK_NPC) SendViewDropItem(deadId);
    return true;
}

void CGsNpcDropClt::SendViewDropItem(int32_t corpseId) {
    (void)SendRemoteEvent(0, &g_evQV_C2S_ViewDropItem, corpseId);
}

void CGsNpcDropClt::SendCancelViewDropItem(int32_t corpseId) {
    (void)SendRemoteEvent(0, &g_evQV_C2S_CancelViewDropItem, corpseId);
}

void CGsNpcDropClt::SendLootBodyOne(int32_t corpseId, int32_t entryId) {
    (void)SendRemoteEvent(0, &g_evQV_C2S_LootBody_One, corpseId, entryId);
}

// Both answers carry the same two ids and differ only in the event, so the choice between roll and
// pass lies wholly in the flag.
void CGsNpcDropClt::SendUserRoll(int32_t secondId, int32_t entryId, bool roll) {
    (void)SendRemoteEvent(0, roll ? &g_evQV_C2S_UserRoll : &g_evQV_C2S_UserCancelRoll, secondId, entryId);
}

void CGsNpcDropClt::SendCaptainAssign(int32_t corpseId, int32_t entryId, const std::string& name) {
    (void)SendRemoteEvent(0, &g_evQV_C2S_CaptainAssign, corpseId, entryId, name.c_str());
}
