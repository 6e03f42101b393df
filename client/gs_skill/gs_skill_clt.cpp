/*
 * Runs the client's side of skills as the world's "skill" system, from loading the tables to
 * applying the server's damage lists. Init publishes the skill operator through a global pointer,
 * makes the two windows, subscribes to local events and starts the timer. From then on Tick counts
 * the effects down, OnTimer renews the cached area kinds, and OnDamageList changes creature life
 * before it announces the hits. Shutdown takes down the operator, the windows and the console
 * command, while the event subscriptions last until the destructor.
 */
#include "gs_skill_clt.h"

#include "game_client.h"
#include "game_creature.h"
#include "game_expression.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_release.h"
#include "gs_skill_release_action.h"
#include "gs_skill_system.h"
#include "qv_base.h"
#include "ui_progress.h"
#include "gs_skill_clt_ui.h"
#include "present_dispatch.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"

#include <algorithm>

using qv_base::QvMemPacket;

namespace {

// "%s 被连击 %d\n" (GBK).
constexpr const char* LOG_COMBO = "%s \xB1\xBB\xC1\xAC\xBB\xF7 %d\n";
// One entry holds a 4-byte target, 2 bytes of flags, one byte each for the life share and the
// reserved value, and a 4-byte amount.
constexpr size_t DAMAGE_ENTRY_BYTES = 12;
// The attacker's id takes 4 bytes, the tag and the entry count one each.
constexpr size_t DAMAGE_HEADER_BYTES = 6;

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

// Shared by every skill client that was given no host of its own; it has to outlive them, as they
// keep a plain pointer to it.
CSkillClientStandaloneHost g_defaultHost;

// The skill client is looked up at each call instead of being remembered, so the command holds no
// pointer to a system that may be gone. Without a world RunSkillCommand receives null.
bool CmdSkill(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    return RunSkillCommand(GetSkillClt(), params, output);
}

}  // namespace

// The leading :: picks the global function; without it the method would call itself endlessly.
CGameUser* CSkillClientStandaloneHost::GetUser() { return ::GetUser(); }

uint32_t CSkillClientStandaloneHost::NowTick() { return qv_base::qvNowTick; }

void CSkillClientStandaloneHost::SystemChat(const std::string& text) {
    // Without a chat system the shared call would raise an assertion: the
    // message goes to the log instead.
    if (GetChatSystem() != nullptr) {
        ::SystemChat(text, 0x11, 7, nullptr, 0);
    } else if (qv_base::QvLog* log = Log()) {
        log->Info("[system] %s\n", text.c_str());
    }
}

QV_EVENT_MAP_BEGIN(CGsSkillClt)
QV_EVENT_HANDLER(g_evdaz_skill_removed, &CGsSkillClt::Event_SkillRemoved)
QV_EVENT_HANDLER(g_evdaz_skill_added, &CGsSkillClt::Event_SkillAdded)
QV_EVENT_HANDLER(g_evdaz_skill_update, &CGsSkillClt::Event_SkillUpdate)
QV_EVENT_HANDLER(g_evdaz_skill_cdtime_update, &CGsSkillClt::Event_SkillCdTimeUpdate)
QV_EVENT_HANDLER(g_evdaz_skill_lifeskill_confirm, &CGsSkillClt::Event_LifeSkillConfirm)
QV_EVENT_HANDLER(g_evdaz_skill_use_begin, &CGsSkillClt::Event_SkillUseBegin)
QV_EVENT_HANDLER(g_evdaz_skill_use_end, &CGsSkillClt::Event_SkillUseEnd)
QV_EVENT_HANDLER(g_evdaz_skill_ultra_update, &CGsSkillClt::Event_SkillUltraUpdate)
QV_EVENT_HANDLER(g_evdaz_skill_effect_added, &CGsSkillClt::Event_EffectAdded)
QV_EVENT_HANDLER(g_evdaz_skill_effect_update, &CGsSkillClt::Event_EffectUpdate)
QV_EVENT_HANDLER(g_evdaz_skill_effect_removed, &CGsSkillClt::Event_EffectRemoved)
QV_EVENT_HANDLER(g_evdaz_inherence_added, &CGsSkillClt::Event_InherenceAdded)
QV_EVENT_HANDLER(g_evdaz_inherence_cleared, &CGsSkillClt::Event_InherenceCleared)
QV_EVENT_HANDLER(g_evdaz_for_debug_runcd, &CGsSkillClt::Event_DebugRunCd)
QV_EVENT_HANDLER(g_evdaz_petuseskill_begin, &CGsSkillClt::Event_PetUseSkillBegin)
QV_EVENT_HANDLER(g_evdaz_petuseskill_end, &CGsSkillClt::Event_PetUseSkillEnd)
QV_EVENT_HANDLER(g_evdaz_user_revive_request, &CGsSkillClt::Event_UserReviveRequest)
QV_EVENT_HANDLER(g_evdaz_release_preact_begin, &CGsSkillClt::Event_ReleasePreActBegin)
QV_EVENT_HANDLER(g_evdaz_release_preact_end, &CGsSkillClt::Event_ReleasePreActEnd)
QV_EVENT_HANDLER(g_evdaz_release_loading_begin, &CGsSkillClt::Event_ReleaseLoadingBegin)
QV_EVENT_HANDLER(g_evdaz_release_loading_end, &CGsSkillClt::Event_ReleaseLoadingEnd)
QV_EVENT_HANDLER(g_evdaz_release_launch_begin, &CGsSkillClt::Event_ReleaseLaunchBegin)
QV_EVENT_HANDLER(g_evdaz_release_launch_end, &CGsSkillClt::Event_ReleaseLaunchEnd)
QV_EVENT_HANDLER(g_evdaz_release_preplayback, &CGsSkillClt::Event_ReleasePrePlayback)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsSkillClt, CGameSystemImp, 0);

// Null without a world, and also when the system registered as "skill" is of another class,
// because the cast checks the real type.
CGsSkillClt* GetSkillClt(CGameWorld* world) {
    if (world == nullptr) return nullptr;
    return dynamic_cast<CGsSkillClt*>(world->GetGameSystem("skill"));
}

CGsSkillClt* GetSkillClt() { return GetSkillClt(GetGameWorld()); }

// The host is set from the start, so m_pHost can be used without a null check even before SetHost
// is called.
CGsSkillClt::CGsSkillClt() : m_pHost(&g_defaultHost), m_Sender(this) { SetRemoteSender(&m_Sender); }

// The listeners were added with this object as receiver, so they must be removed before it goes,
// or the broadcast would call into freed memory.
CGsSkillClt::~CGsSkillClt() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    }
    // The global pointer is cleared just when it still names this object's operator; one that
    // another skill client has installed since stays in place.
    if (m_pSkillOperator && GetSkillOperator() == m_pSkillOperator.get()) SetSkillOperator(nullptr);
}

// Null brings back the default host, which keeps m_pHost from ever being null. The host is not
// owned and must outlive its use here.
void CGsSkillClt::SetHost(ISkillClientHost* host) { m_pHost = host != nullptr ? host : &g_defaultHost; }

// The directories must be set before Init, which reads the tables through them.
bool CGsSkillClt::LoadTables() {
    CGsSkill* skills = GetSkillSystem();
    skills->SetResDirs({GetCommonDir(), GetLocalDir(), GetLanguageDir()});
    return skills->Init();
}

// A false return leaves the steps already done in place. The windows, the listeners and the
// console command are each guarded, so a second call does not make or add them twice.
bool CGsSkillClt::Init(qv_base::QvIni*) {
    // The expression engine installs the skill host and skill side the rules ask.
    (void)GetGameExpression();
    if (!LoadTables()) return false;
    // The use checks and the PK protection follow the game's settings.
    const SGameSpecialSettings& special = GetGameSpecialSettings();
    SetReleasePkSettings(special.nPkRed, special.nPkProtectLevel);
    CSkillContainer::SetPkDisableAction(special.nPkDisableAction);
    m_pSkillOperator = std::make_unique<CSkillOperator_Clt>(this);
    // The global holds a plain pointer while m_pSkillOperator owns the object, so both must be
    // given up together.
    SetSkillOperator(m_pSkillOperator.get());
    if (!m_pUiProgress) {
        m_pUiProgress = std::make_unique<CUiProgress>(this);
        if (!m_pUiProgress->Init()) return false;
    }
    if (!m_pUiSkill) {
        m_pUiSkill = std::make_unique<CUiSkill>(this);
        if (!m_pUiSkill->Init()) return false;
    }
    using C = CGsSkillClt;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast != nullptr && m_listeners.empty()) {
        // A refused subscription answers null and is not stored, so the destructor removes real
        // listeners only.
        auto add = [&](qv_base::QvEventListener* l) {
            if (l != nullptr) m_listeners.push_back(l);
        };
        add(broadcast->AddListener(&g_evcre_enter_world, this, &C::Event_CreatureEnterWorld));
        add(broadcast->AddListener(&g_evcre_action_begin, this, &C::Event_CreatureActionBegin));
        add(broadcast->AddListener(&g_evcre_leave_battle, this, &C::Event_CreatureLeaveBattle));
        add(broadcast->AddListener(&g_evskill_effect_removed, this, &C::Event_EffectRemovedLocal));
        add(broadcast->AddListener(&g_evskill_effect_added, this, &C::Event_EffectAddedLocal));
    }
    if (!RegisterCmd(CMD_DAMAGE_LIST, this, &C::OnDamageList, "s2c_dmglist", "")) return false;
    // Each expiry of this timer arrives in OnTimer, which rebuilds the area kinds that
    // GetPkAreaKind answers from.
    SetTimer(TIMER_PK_AREA, PK_AREA_PERIOD_MS);
    if (!m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) {
            // "技能"
            base->GetCommandMgr()->AddCommand("skill", &CmdSkill, "\xBC\xBC\xC4\xDC", 0);
            m_bCommandAdded = true;
        }
    }
    return true;
}

// The skill window's tick (the casting bar, the cooldown shades, the ground
// cursor), then the effects' remaining values run down.
void CGsSkillClt::Tick(int32_t ms) {
    CGameUser* user = GetUser();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    if (skills == nullptr) return;
    if (m_pUiSkill) m_pUiSkill->Tick();
    // A tick without elapsed time still drives the window, but the effects are left alone:
    // subtracting a negative ms would lengthen them.
    if (ms <= 0) return;
    // The value stops at zero: with 30 left, a tick of 50 gives 0, not -20. The effect itself
    // stays in the container.
    for (const std::unique_ptr<CEffectInstance>& effect : skills->GetEffects())
        effect->m_nRemainTime = std::max(0, effect->m_nRemainTime - ms);
}

// The tables stay: the world deletes its creatures, whose skills point at the
// rows, after shutting its systems down.
void CGsSkillClt::Shutdown() {
    // The global is cleared before the operator is destroyed, so nobody can reach it through a
    // dangling pointer.
    if (m_pSkillOperator && GetSkillOperator() == m_pSkillOperator.get()) SetSkillOperator(nullptr);
    m_pSkillOperator.reset();
    // The windows let go of their widgets while the desktop that made them runs.
    m_pUiSkill.reset();
    m_pUiProgress.reset();
    // From here on GetPkAreaKind answers 0 for every creature until a refresh fills the map again.
    m_PkAreaKinds.clear();
    if (m_bCommandAdded) {
        if (qv_base::QvBase* base = qv_base::QvBase::GetPublished()) base->GetCommandMgr()->RemoveCommand("skill");
        m_bCommandAdded = false;
    }
}

void CGsSkillClt::OnTimer(int32_t timerId) {
    CGameSystemImp::OnTimer(timerId);
    if (timerId == TIMER_PK_AREA) RefreshPkAreas();
}

// The client's creatures all stand in the user's scene.
void CGsSkillClt::RefreshPkAreas() {
    // Cleared before the early return, so creatures that left, or a whole scene that is gone, do
    // not keep an old kind.
    m_PkAreaKinds.clear();
    CGameUser* user = GetUser();
    CGameScene* scene = user != nullptr ? user->GetScene() : nullptr;
    if (scene == nullptr) return;
    for (const auto& [id, creature] : scene->GetCreatures()) {
        const qv_base::QvVector3& pos = creature->GetPos();
        m_PkAreaKinds[id] = m_pHost->GetPkAreaKind(creature, pos.x, pos.y);
    }
}

// A hidden window is skipped and keeps its old contents.
void CGsSkillClt::RefreshSkillWindow() {
    if (m_pUiSkill && m_pUiSkill->IsVisible()) m_pUiSkill->Refresh();
}

// Answers from the last timer refresh, not from the creature's present position. A creature that
// arrived since then gets 0, the same as an unknown id.
int32_t CGsSkillClt::GetPkAreaKind(int32_t creatureId) const {
    auto it = m_PkAreaKinds.find(creatureId);
    return it != m_PkAreaKinds.end() ? it->second : 0;
}

// The list is read whole before anything is applied: a message whose count
// lies about its bytes changes no creature and raises nothing.
int CGsSkillClt::OnDamageList(QvMemPacket* packet) {
    if (packet == nullptr) return 1;
    uint32_t attackerId = 0;
    uint8_t tag = 0;
    int8_t count = 0;
    if (!packet->ReadValue(attackerId) || !packet->ReadValue(tag) || !packet->ReadValue(count)) {
        if (qv_base::QvLog* log = Log())
            log->Error("s2c_dmglist refused: %d bytes, the header needs %zu\n", packet->GetContentBytes(),
                       DAMAGE_HEADER_BYTES);
        return 1;
    }
    // The count is a signed byte, so a negative one is taken as an empty list and the largest is
    // 127 entries.
    const size_t entries = count > 0 ? size_t(count) : 0;
    // Held at zero before the conversion, since a negative difference would turn into a huge
    // size_t and let any count pass.
    const size_t left = size_t(std::max(0, packet->GetByteLimit() - packet->GetBytePos()));
    // Three entries need 36 bytes, so with 30 left the message is refused. Surplus bytes are
    // accepted and stay unread.
    if (entries * DAMAGE_ENTRY_BYTES > left) {
        if (qv_base::QvLog* log = Log())
            log->Error("s2c_dmglist refused: %zu entries need %zu bytes, %zu left\n", entries,
                       entries * DAMAGE_ENTRY_BYTES, left);
        return 1;
    }
    m_Damages.clear();
    for (size_t i = 0; i < entries; ++i) {
        SDamageInfo& entry = m_Damages.emplace_back();
        if (!entry.Serialize(packet)) {
            if (qv_base::QvLog* log = Log()) log->Error("s2c_dmglist refused: entry %zu of %zu is short\n", i, entries);
            // Drops the entries already read, so a half-read list is not left behind.
            m_Damages.clear();
            return 1;
        }
    }

    CGameUser* user = GetUser();
    // Without a user or scene the attacker is null and no creature changes, but the list is still
    // built and announced.
    CGameScene* scene = user != nullptr ? user->GetScene() : nullptr;
    CGameCreature* attacker = scene != nullptr ? scene->FindCreature(int32_t(attackerId)) : nullptr;
    size_t unknown = 0;
    m_DamageList.clear();
    for (const SDamageInfo& entry : m_Damages) {
        // Flags fill the low 16 bits, the life share the next 8 and the reserved byte the top 8:
        // flags 0x0300 with a share of 75 (0x4B) and reserved 0 give 0x004B0300. This precedes the
        // target lookup, so listeners also get hits on unknown targets.
        m_DamageList.push_back({entry.m_dwTarget,
                                uint32_t(entry.m_wFlags) | uint32_t(entry.m_cHpPercent) << 16 |
                                    uint32_t(entry.m_cReserved) << 24,
                                entry.m_nAmount});
        if (scene == nullptr) continue;
        CGameCreature* target = scene->FindCreature(int32_t(entry.m_dwTarget));
        if (target == nullptr) {
            ++unknown;
            continue;
        }
        SCreatureAttr& attr = target->GetAttr();
        // The user and the combat pet carry real life values, so the amount is subtracted. A pet
        // id of 0 means no pet and must not match a creature whose id is 0.
        if (target == static_cast<CGameCreature*>(user) ||
            (user->GetCombatPetId() != 0 && target->GetId() == user->GetCombatPetId())) {
            // 64 bits: a hostile amount cannot wrap the life round.
            const int64_t hp = int64_t(attr.Hp) - int64_t(entry.m_nAmount);
            // A negative amount raises life: 500 minus -2147483648 is 2147484148, which is held at
            // INT32_MAX.
            attr.Hp = int32_t(std::clamp<int64_t>(hp, INT32_MIN, INT32_MAX));
        } else {
            // The client does not know another creature's real life: it shows the share.
            attr.MaxHp.m_nBase = 100;
            attr.MaxHp.m_nAdd = 0;
            attr.MaxHp.m_sRate = 100;
            // With the base set to 100 the share serves as the life itself: 75 percent is stored
            // as 75, and the amount is not subtracted.
            attr.Hp = entry.m_cHpPercent;
        }
        attr.ClampHp();
        // The combo sits in bits 8 to 12, giving 0 to 31; flags 0x0300 yield 3.
        const int32_t combo = (entry.m_wFlags >> 8) & 0x1F;
        if (combo > 0) {
            if (qv_base::QvLog* log = Log()) log->Info(LOG_COMBO, attr.Name.c_str(), combo);
            if (attacker != nullptr) {
                // The attacker's count starts over for each entry with a combo, so the message's
                // number replaces the old one instead of adding to it.
                attacker->GetAttr().Combo = 0;
                for (int32_t i = 0; i < combo; ++i) attacker->GetAttr().AddCombo();
            }
        }
        // Zero and negative amounts, such as a miss or a heal, do not count as an attack for
        // either side.
        if (attacker != nullptr && entry.m_nAmount > 0) {
            attacker->OnAttack(target);
            target->OnBeAttacked(attacker);
        }
    }
    if (unknown > 0) {
        if (qv_base::QvLog* log = Log())
            log->Warn("s2c_dmglist: %zu of %zu targets are not in the user's scene\n", unknown, m_Damages.size());
    }
    // Sent after the loop, so listeners find the new life values already in place. The attacker
    // may be null, and the list is emptied right afterwards, so a listener must copy what it wants
    // to keep.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evrelease_damage_list, int32_t(tag), attacker, static_cast<void*>(&m_DamageList));
    m_DamageList.clear();
    return 0;
}
