#include "game_system.h"

#include "game_world.h"
#include "qv_log.h"
#include "qv_performance.h"

#include <set>

QV_EVENT_MAP_NONE(CGameSystem);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystem, CGameObject, 0);
QV_EVENT_MAP_NONE(CGameSystemImp);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemImp, CGameSystem, 0);

namespace {
// Profiler nodes are found by the address of their name, so every system of
// the same name shares one interned text for the life of the process.
const char* InternName(const std::string& name) {
    static std::set<std::string> names;
    return names.insert(name).first->c_str();
}
}  // namespace

CGameSystemImp::CGameSystemImp() : m_pChannel(std::make_unique<CCmdChannel>()) {}

CGameSystemImp::~CGameSystemImp() = default;

void CGameSystemImp::SetName(const char* name, int32_t index) {
    m_strSystemName = name ? name : "";
    m_nIndex = index;
    m_pProfileNode = qv_base::qvProfileGetNode(InternName(m_strSystemName), nullptr);
}

CGameSystemImp* CGameSystemLookup::Find(const CGameWorld* world) {
    if (m_pSystem && m_pSystem->GetWorld() == world) return m_pSystem;
    CGameSystemImp* found = world ? world->GetGameSystem(m_szName) : nullptr;
    if (found && found->IsKindOf(m_pType)) {
        m_pSystem = found;
        m_bMissLogged = false;
        return found;
    }
    if (m_szGetter && !m_bMissLogged) {
        m_bMissLogged = true;
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("%s: the world has no \"%s\" system\n", m_szGetter, m_szName);
    }
    return nullptr;
}
