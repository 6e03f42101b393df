#pragma once
// Game systems: CGameSystem is the abstract interface the world drives (Init,
// Tick, Shutdown, a per-system command hook), CGameSystemImp the base of every
// concrete system: its name (its key in the ini section "game system"), its
// index (the number by which the server addresses it in messages 1 and 1014)
// and its command channel. Main thread only.
#include "cmd_channel.h"
#include "game_object.h"

#include <memory>
#include <string>

namespace qv_base {
class QvIni;
class QvProfileNode;
}  // namespace qv_base

class CGameSystem : public CGameObject {
    QV_OBJECT_DECLARE(CGameSystem)

public:
    // Called once after every system exists; false stops the world's start.
    virtual bool Init(qv_base::QvIni* ini) = 0;
    virtual void Tick(int32_t ms) = 0;
    virtual void Shutdown() = 0;
    // -1 for a command the system does not handle.
    virtual int32_t OnSystemCommand(int32_t command, int32_t argument) = 0;
};

class CGameSystemImp : public CGameSystem {
    QV_OBJECT_DECLARE(CGameSystemImp)

public:
    CGameSystemImp();
    ~CGameSystemImp() override;

    // Sets the name and the index the world numbers its systems with (from 1,
    // in the order of the "game system" section, afresh for every world).
    void SetName(const char* name, int32_t index);
    const std::string& GetSystemName() const { return m_strSystemName; }
    int32_t GetIndex() const { return m_nIndex; }
    qv_base::QvProfileNode* GetProfileNode() const { return m_pProfileNode; }
    CCmdChannel& GetChannel() { return *m_pChannel; }

    template <class C>
    bool RegisterCmd(int32_t cmdId, C* object, int (C::*handler)(qv_base::QvMemPacket*), const char* name,
                     const char* desc) {
        return m_pChannel->RegisterCmd(cmdId, object, handler, name, desc);
    }
    bool DispatchCmd(int32_t cmdId, qv_base::QvMemPacket* packet) { return m_pChannel->Dispatch(cmdId, packet); }

private:
    std::unique_ptr<CCmdChannel> m_pChannel;
    int32_t m_nIndex = 0;
    std::string m_strSystemName;
    qv_base::QvProfileNode* m_pProfileNode = nullptr;
};

class CGameWorld;

// A shared system's lookup by its name in a world ("battle", "bank", ...):
// the system found is kept and answered again while it belongs to the world
// asked, and forgotten by the system's destructor (Forget), so a system of
// another world, or one gone, is never answered. A system of that name but
// another class counts as none. With a getter name, the first miss (and the
// first after a hit) writes one error line naming it. Main thread only.
class CGameSystemLookup {
public:
    CGameSystemLookup(const qv_base::QvClassType* type, const char* systemName, const char* getterName)
        : m_pType(type), m_szName(systemName), m_szGetter(getterName) {}
    CGameSystemImp* Find(const CGameWorld* world);
    void Forget(const CGameSystemImp* system) {
        if (m_pSystem == system) m_pSystem = nullptr;
    }

private:
    const qv_base::QvClassType* m_pType;
    const char* m_szName;
    const char* m_szGetter;   // null: misses are not logged
    CGameSystemImp* m_pSystem = nullptr;
    bool m_bMissLogged = false;
};
