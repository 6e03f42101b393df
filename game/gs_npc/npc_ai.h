#pragma once
// The AI object of an NPC as the shared game logic sees it: a state machine
// (CFsm) that the creature's damage rules ask about ("Duel", "Return",
// "Combat"), the AI type it was made for and its master. The NPC AI
// subsystem completes it in place. Main thread only.
#include <cstdint>
#include <string>

class CGameCreature;

class CFsm {
public:
    // False for a null name.
    [[nodiscard]] bool IsCurrentState(const char* name) const { return name && m_strState == name; }
    // A null name clears the state.
    void ChangeState(const char* name) { m_strState = name ? name : ""; }
    const std::string& GetCurrentState() const { return m_strState; }

private:
    std::string m_strState;
};

class CAIObject {
public:
    CAIObject(std::string aiType, CGameCreature* owner, CGameCreature* master)
        : m_strType(std::move(aiType)), m_pOwner(owner), m_pMaster(master) {}
    CAIObject(const CAIObject&) = delete;
    CAIObject& operator=(const CAIObject&) = delete;

    CFsm& GetFsm() { return m_Fsm; }
    const CFsm& GetFsm() const { return m_Fsm; }
    const std::string& GetType() const { return m_strType; }
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameCreature* GetMaster() const { return m_pMaster; }

private:
    std::string m_strType;
    CGameCreature* m_pOwner;
    CGameCreature* m_pMaster;
    CFsm m_Fsm;
};
