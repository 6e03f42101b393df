#pragma once
// CAIMgr: the game system "AIManger" that drives every NPC AI of a world. It
// makes the AI object of the kind an NPC's rebirth row names (the NPC owns
// it), keeps every live AI object in one list in creation order, ticks them
// all from one timer, loads the AI script the NPCs' callbacks are written in,
// and turns seventeen game events into AI messages for the creatures
// concerned. Its settings (freeze time, tick interval, move rate) come from
// the world ini's section "ai". Main thread only.
#include "game_system.h"
#include "npc_ai.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

// What the AI manager's start asks of the script layer above it: the AI
// script functions registered into its script, and the files of the section
// "preload file" (false: the file cannot be read). The script layer installs
// its own; by default the installed script registrar (gs_item's
// SetAIScriptRegistrar) registers the set and the files go to the preload
// cache (npc_preload.h), which the manager's shutdown empties.
class IAiScriptHooks {
public:
    virtual ~IAiScriptHooks() = default;
    virtual void RegisterAIScriptFunctions(qv_base::QvLuaScript* script);
    virtual bool GlobalPreLoadFile(const char* path);
    virtual void ClearPreloadFiles();
};
// Borrowed; null restores the default.
void SetAiScriptHooks(IAiScriptHooks* hooks);
IAiScriptHooks& GetAiScriptHooks();

class CAIMgr : public CGameSystemImp {
    QV_OBJECT_DECLARE(CAIMgr)

public:
    static constexpr const char* SYSTEM_NAME = "AIManger";
    static constexpr const char* SCRIPT_NAME = "script/ai/NpcAIAction.lua";
    static constexpr int32_t TIMER_ID = 1401;

    CAIMgr();
    ~CAIMgr() override;

    // The script (through the script manager), its functions and "Init",
    // the event subscriptions, the section "preload file", the section "ai"
    // (freezetime 10, tickinterval 500, moverate 10 when a key is missing),
    // then the timer. False on the first failure; the manager becomes the
    // AI settings' source from here on.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    // Stops the timer, destroys every AI object (their NPCs let go of them),
    // unloads the script and logs the count.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // Ticks every AI object that may tick, in creation order.
    void OnTimer(int32_t timerId) override;

    // A new AI object of the kind (see MakeAIKind), at the end of the list.
    std::unique_ptr<CAIObject> CreateAI(const std::string& type, CGameCreature* owner, CGameCreature* master);
    // Unlinks the AI object, tells it and deletes it; null does nothing.
    void DestroyAI(std::unique_ptr<CAIObject> ai);

    // The folder (ending with a separator) the script is looked for in
    // first; the engine's files, then the common resource folder, after it.
    void SetScriptDir(std::string dir) { m_strScriptDir = std::move(dir); }
    // The script manager to load through; the system makes its own when none.
    void SetScriptMgr(qv_base::QvScriptMgr* mgr) { m_pScriptMgr = mgr; }
    qv_base::QvLuaScript* GetScript() const { return m_pScript; }
    int32_t GetTickInterval() const { return m_nTickInterval; }
    int32_t GetFreezeTime() const { return m_nFreezeTime; }
    void SetFreezeTime(int32_t seconds) { m_nFreezeTime = seconds; }
    int32_t GetMoveRate() const { return m_nMoveRate; }
    void SetMoveRate(int32_t percent) { m_nMoveRate = percent; }
    CAIObject* GetFirstAI() const { return m_pFirst; }
    int32_t GetAICount() const { return m_nCount; }

    // The section "ai" of the ini: the three settings (a missing key keeps
    // its default, a text that is no number reads as 0; a negative freeze
    // time counts as 0 and a tick interval below 1 as 1). False without the section.
    static bool ReadSettings(qv_base::QvIni* ini, int32_t& freezeTime, int32_t& tickInterval, int32_t& moveRate);

    // Called by an AI object that goes.
    void Unlink(CAIObject* ai);

private:
    void Append(CAIObject* ai);
    qv_base::QvScriptMgr* ScriptMgr();
    void Subscribe();

    // The seventeen event handlers.
    void OnCreDie(CGameCreature* dead, CGameCreature* killer, int8_t kind);
    void OnCreBeAttack(CGameCreature* victim, CGameCreature* attacker);
    void OnCreRecvDamage(CGameCreature* victim, CGameCreature* attacker, int32_t damage);
    void OnCreRecvHp(CGameCreature* healed, CGameCreature* healer, int32_t amount, float rate);
    void OnCreLeaveWorld(CGameCreature* creature);
    void OnUserPetAttack(CGameCreature* user, CGameCreature* target, bool flag);
    void OnUserPetReturn(CGameCreature* user);
    void OnCreInteractive(CGameCreature* user, CGameCreature* npc);
    void OnAcceptTask(CGameCreature* user, int32_t taskId);
    void OnFinishTask(CGameCreature* user, int32_t taskId);
    void OnCancelTask(CGameCreature* user, int32_t taskId);
    void OnCrePrePicked(CGameCreature* picker, CGameCreature* object);
    void OnCrePreOpened(CGameCreature* opener, CGameCreature* object);
    void OnCreOpened(CGameCreature* opener, CGameCreature* object);
    void OnNpcDisappear(CGameCreature* creature);
    void OnNpcPreBeTamed(CGameCreature* tamer, CGameCreature* npc);
    void OnDropItemInfo(CGameCreature* dead, CGameCreature* user);
    // Raises "QV_NpcDisapper" for the creature and destroys it at the end of the tick.
    void Vanish(CGameCreature* creature);

    qv_base::QvLuaScript* m_pScript = nullptr;   // owned by the script manager
    qv_base::QvScriptMgr* m_pScriptMgr = nullptr;
    std::unique_ptr<qv_base::QvScriptMgr> m_pOwnScriptMgr;
    CAIObject* m_pFirst = nullptr;
    CAIObject* m_pLast = nullptr;
    CAIObject* m_pCursor = nullptr;   // the next object of a running tick
    int32_t m_nCount = 0;
    int32_t m_nTickInterval = 500;
    int32_t m_nFreezeTime = 10;
    int32_t m_nMoveRate = 20;
    bool m_bSubscribed = false;
    std::string m_strScriptDir;
};

// A loaded script made an AI script: the AI script functions registered into
// it, then its global "Init" called without arguments; true when that call
// reports no error. The client calls it nowhere: NPC minds run in the world
// that owns the NPCs (the scripted server).
bool InitAIScript(qv_base::QvLuaScript* script);

// Calls the installed AI manager's script function with integer arguments
// (at most seven): null when it ran or when there is no script, else Lua's
// error text (valid until the script runs again).
const char* CallAIScriptFunction(const char* name, std::span<const int32_t> args);

// An AI object written in script: each one made counts itself and logs the
// count (INFO, "%d" and the engine's text "script AI objects made").
// The client makes none: NPC minds run in the world that owns the NPCs.
class CLuaAIObject {
public:
    CLuaAIObject();
    static int32_t GetCreatedCount();
};

// The AI manager whose start succeeded last and that still exists; null when none.
CAIMgr* GetInstalledAIMgr();
// The world's AI manager as the script functions ask for it.
CAIMgr* GetAIMgr();
// The AI messages' sender: the creature's AI object gets the message (none
// without one). The arguments are creatures or numbers, as the type wants.
bool SendAiMessage(CGameCreature* to, int32_t type, int32_t count, int32_t a0, int32_t a1 = 0, int32_t a2 = 0);
// The manager's class, for a program that must link its registration.
const qv_base::QvClassType* GetAIMgrClass();
