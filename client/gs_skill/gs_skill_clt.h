#pragma once
// CGsSkillClt: the client's "skill" game system. It stands for the shared
// skill tables among the world's systems, owns the skill operator (the road
// from the player's wish to use a skill to a running release), applies the
// server's damage lists (command 114) and skill events to the client's
// creatures, and sends the skill requests through its own remote sender.
// What it needs of the layers above (the user, the windows, the chat, the
// cursor, the user operation's action cache) goes through ISkillClientHost;
// every packet is validated and a bad one refused with a log line. Main
// thread only.
#include "game_system.h"
#include "net_remote_event.h"
#include "qv_command.h"
#include "qv_log.h"
#include "qv_smart_ptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}  // namespace qv_base
namespace ui {
class QvUiRichText;
class QvUiWidget;
}  // namespace ui
class CAction;
class CEffectInstance;
class CItemInstance;
class CGameCreature;
class CGameUser;
class CSkillOperator_Clt;
class CUiProgress;
class CUiSkill;
struct SDamageInfo;
struct SSkillDamage;

// One entry of the user operation's action cache as the skill client fills
// it: 2 use a skill on a creature, 3 use a skill at a position.
struct SSkillActionEntry {
    int32_t nType = 0;
    int32_t nSkillId = 0;
    int32_t nTargetId = 0;
    float fX = 0.0f;
    float fY = 0.0f;
};

// What the skill client needs of the client around it. Every call is the
// host's to answer: the running client's host reaches the character frames,
// the cursor, the battle client, the PK areas and the windows;
// CSkillClientStandaloneHost answers for a system without a client.
class ISkillClientHost {
public:
    virtual ~ISkillClientHost() = default;
    // The local player, or null outside the world.
    virtual CGameUser* GetUser() = 0;
    // The millisecond clock (wraps at 2^32).
    virtual uint32_t NowTick() = 0;
    // A system message (chat flags 0x11, channel 7).
    virtual void SystemChat(const std::string& text) = 0;
    // The object id of the creature the character frames have selected; 0 none.
    virtual int32_t GetUiTargetId() = 0;
    // Whether Alt is held: a harmful skill aimed at a creature then takes the user.
    virtual bool IsAltDown() = 0;
    // The game cursor of a type (7 ground with the area radius, 14 pick a creature).
    virtual void SetCursor(int32_t type, int32_t radius) = 0;
    virtual void PushAction(const SSkillActionEntry& entry) = 0;
    virtual void ClearActionCache() = 0;
    // The tick of the item client's last item-use request; false when none was made.
    virtual bool GetLastItemUseTick(uint32_t* tick) = 0;
    // The battle client's count-down (no skill while above 0) and its reset.
    virtual int32_t GetBattleCountdown() = 0;
    virtual void ResetBattleCountdown() = 0;
    // The PK-area kind at a point of the creature's scene (0 outside every area).
    virtual int32_t GetPkAreaKind(CGameCreature* creature, float x, float y) = 0;
    // A message box with OK and Cancel; onOk runs when OK is clicked.
    virtual void AskConfirm(const std::string& text, std::function<void()> onOk) = 0;
    // The item client: break the user's item use, stop a running practice,
    // and update its practice window for a life skill when it shows it.
    virtual void BreakItemUse(int32_t reason) = 0;
    virtual void StopPractice() = 0;
    virtual void UpdatePracticeWindow(int32_t skillId) = 0;

    // What the skill window needs of the client beside it.
    // The game cursor's current type (1 normal without a cursor).
    virtual int32_t GetCursorType() = 0;
    // The ground point under the mouse; false, nothing written, without one.
    virtual bool GetGroundPos(float& x, float& y, float& z) = 0;
    // Puts the skill's drag record (type 1, source 1, the skill window) into
    // the drag slot, dragged from source.
    virtual void SetDragSkill(int32_t skillId, ui::QvUiWidget* source) = 0;
    // "vuv_item_talent_levelup" through the item client: the trump's
    // equipment slot and the talent. False when nothing was sent.
    virtual bool SendTalentLevelUp(int32_t slot, int32_t talentId) = 0;
    // The item tooltip of the item client, for the viewer.
    virtual void BuildItemTip(ui::QvUiRichText& text, CGameCreature* viewer, CItemInstance* item) = 0;
};

// The host of a skill system that runs without a client (tools, tests, a
// world made on its own): the user of the world's "sync" system, the
// engine's clock, system messages to the world's chat (a log line without
// one); no frames, cursor, windows, battle or PK areas, so nothing is
// selected, no count-down runs and every place is outside the PK areas.
// The running client's host implements the interface itself.
class CSkillClientStandaloneHost : public ISkillClientHost {
public:
    CGameUser* GetUser() override;
    uint32_t NowTick() override;
    void SystemChat(const std::string& text) override;
    int32_t GetUiTargetId() override { return 0; }
    bool IsAltDown() override { return false; }
    void SetCursor(int32_t, int32_t) override {}
    void PushAction(const SSkillActionEntry&) override {}
    void ClearActionCache() override {}
    bool GetLastItemUseTick(uint32_t*) override { return false; }
    int32_t GetBattleCountdown() override { return 0; }
    void ResetBattleCountdown() override {}
    int32_t GetPkAreaKind(CGameCreature*, float, float) override { return 0; }
    void AskConfirm(const std::string&, std::function<void()>) override {}
    void BreakItemUse(int32_t) override {}
    void StopPractice() override {}
    void UpdatePracticeWindow(int32_t) override {}
    int32_t GetCursorType() override { return 1; }
    bool GetGroundPos(float&, float&, float&) override { return false; }
    void SetDragSkill(int32_t, ui::QvUiWidget*) override {}
    bool SendTalentLevelUp(int32_t, int32_t) override { return false; }
    void BuildItemTip(ui::QvUiRichText&, CGameCreature*, CItemInstance*) override {}
};

class CGsSkillClt : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGsSkillClt)

public:
    static constexpr int32_t CMD_DAMAGE_LIST = 114;
    static constexpr int32_t TIMER_PK_AREA = 107;
    static constexpr int32_t PK_AREA_PERIOD_MS = 1000;
    // A list longer than this cannot come from one release; the count byte
    // allows at most 127 anyway.
    static constexpr size_t MAX_DAMAGES = 127;

    CGsSkillClt();
    ~CGsSkillClt() override;

    // Not owned; null restores the built-in default.
    void SetHost(ISkillClientHost* host);
    ISkillClientHost& GetHost() const { return *m_pHost; }

    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t ms) override;
    void Shutdown() override;
    void OnTimer(int32_t timerId) override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The operator (null before Init and after Shutdown).
    CSkillOperator_Clt* GetOperator() const { return m_pSkillOperator.get(); }
    // The casting bar (null before Init).
    CUiProgress* GetProgress() const { return m_pUiProgress.get(); }
    // The skill window (null before Init).
    CUiSkill* GetUiSkill() const { return m_pUiSkill.get(); }
    // Refreshes the skill window when it shows.
    void RefreshSkillWindow();
    CGameUser* GetUser() const { return m_pHost->GetUser(); }

    // Command 114: 0 the whole list was read, 1 the message is bad (nothing
    // raised). The list reaches the presentation through "release_damage_list".
    int OnDamageList(qv_base::QvMemPacket* packet);

    // Server events.
    void Event_SkillRemoved(int32_t skillId);
    void Event_SkillAdded(qv_base::QvMemPacket* packet);
    void Event_SkillUpdate(int32_t skillId, qv_base::QvMemPacket* packet);
    void Event_SkillCdTimeUpdate(int16_t skillId, int32_t ms);
    void Event_LifeSkillConfirm(int16_t skillId);
    void Event_SkillUseBegin(int16_t skillId, qv_base::QvMemPacket* packet);
    void Event_SkillUseEnd(int16_t skillId, int8_t reason, bool inBattle);
    void Event_SkillUltraUpdate(int16_t skillId, qv_base::QvMemPacket* packet);
    void Event_EffectAdded(qv_base::QvMemPacket* packet, int8_t sourceKind, int32_t unused);
    void Event_EffectUpdate(qv_base::QvMemPacket* packet);
    void Event_EffectRemoved(int32_t effectId);
    void Event_InherenceAdded(int32_t inherenceId, int32_t level);
    void Event_InherenceCleared();
    void Event_DebugRunCd(bool on);
    void Event_PetUseSkillBegin(int16_t skillId);
    void Event_PetUseSkillEnd(int16_t skillId, int8_t unused);
    void Event_UserReviveRequest(const char* name);
    // The server's release phases (kind, skill or item id), answered by the
    // casting bar's handshake.
    void Event_ReleasePreActBegin(int8_t kind, int16_t id);
    void Event_ReleasePreActEnd(int8_t kind, int16_t id);
    void Event_ReleaseLoadingBegin(int8_t kind, int16_t id);
    void Event_ReleaseLoadingEnd(int8_t kind, int16_t id);
    void Event_ReleaseLaunchBegin(int8_t kind, int16_t id);
    void Event_ReleaseLaunchEnd(int8_t kind, int16_t id);
    void Event_ReleasePrePlayback(int8_t kind, int16_t id, int16_t ms);

    // Local events.
    void Event_CreatureEnterWorld(CGameCreature* creature);
    void Event_CreatureActionBegin(CGameCreature* creature, CAction* action);
    void Event_CreatureLeaveBattle(CGameCreature* creature);
    void Event_EffectRemovedLocal(CGameCreature* creature, int32_t effectId);
    void Event_EffectAddedLocal(CGameCreature* creature, CEffectInstance* effect, int32_t sourceKind, bool replaced);

    int32_t GetAutoAttackTargetId() const { return m_nAutoAttackTargetId; }
    void SetAutoAttackTargetId(int32_t id) { m_nAutoAttackTargetId = id; }
    bool IsUseInProgress() const { return m_bUseInProgress; }
    // The PK-area kind the last refresh read for a creature (0 when unknown).
    int32_t GetPkAreaKind(int32_t creatureId) const;
    // The user's debug cooldown flag of "daz_for_debug_runcd".
    bool GetDebugRunCd() const { return m_bDebugRunCd; }

protected:
    // Reads the skill and effect tables from the resource directories.
    virtual bool LoadTables();

private:
    void RefreshPkAreas();

    ISkillClientHost* m_pHost;
    CNetSysEventClient m_Sender;
    std::unique_ptr<CSkillOperator_Clt> m_pSkillOperator;
    int32_t m_nAutoAttackTargetId = 0;
    std::unique_ptr<CUiProgress> m_pUiProgress;
    // Made after the casting bar, whose tick it drives.
    std::unique_ptr<CUiSkill> m_pUiSkill;
    bool m_bCommandAdded = false;
    bool m_bUseInProgress = false;
    bool m_bDebugRunCd = false;
    std::vector<qv_base::QvEventListener*> m_listeners;
    // The damage list of the message being read (kept to spare an allocation per message).
    std::vector<SDamageInfo> m_Damages;
    // The same list in the presentation's form, lent to "release_damage_list".
    std::vector<SSkillDamage> m_DamageList;
    std::unordered_map<int32_t, int32_t> m_PkAreaKinds;
};

// The console command "skill" on a system: "skill use ID [TARGET]" uses a
// skill of the user (on the creature with that object id, else by the
// skill's own target rules; "near": the nearest hostile creature in view),
// "skill list" lists the user's skills. False when nothing was tried (not in
// the world, no such skill or target, a malformed line): a script may try
// again ("until") while the world still comes in.
bool RunSkillCommand(CGsSkillClt* system, const qv_base::QvCommandParams* params,
                     const qv_base::SmartPtr<qv_base::QvLog>& output);

// The world's "skill" system as the client's (null when the world has none or
// another class stands there).
CGsSkillClt* GetSkillClt();
CGsSkillClt* GetSkillClt(CGameWorld* world);
