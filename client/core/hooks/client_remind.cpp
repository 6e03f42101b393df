/*
 * Counts the handles that share a reminder's callback and parks requests in the world's reminder
 * queue. Copies share the callback and its count, while each keeps its own argument list. A
 * request reaches the queue through the "misc" system; a false answer leaves it to the caller.
 */
#include "client_remind.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_system.h"
#include "game_world.h"
#include "qv_ini.h"
#include "qv_log.h"

#include <utility>

namespace aide {

CCallBackHandle::CCallBackHandle(CCallBack* callback, CArgList args) : m_Args(std::move(args)) {
    if (callback != nullptr) {
        m_pCallBack = callback;
        m_pCount = new int32_t(1);
    }
}

CCallBackHandle::CCallBackHandle(const CCallBackHandle& other)
    : m_pCallBack(other.m_pCallBack), m_pCount(other.m_pCount), m_Args(other.m_Args) {
    if (m_pCount != nullptr) ++*m_pCount;
}

CCallBackHandle& CCallBackHandle::operator=(const CCallBackHandle& other) {
    // Without this, a sole handle assigned to itself would delete its callback before copying it.
    if (this == &other) return *this;
    Release();
    m_pCallBack = other.m_pCallBack;
    m_pCount = other.m_pCount;
    m_Args = other.m_Args;
    if (m_pCount != nullptr) ++*m_pCount;
    return *this;
}

CCallBackHandle::~CCallBackHandle() { Release(); }

void CCallBackHandle::Release() {
    m_Args.Clear();
    // With two handles the count goes 2 to 1 and the callback stays; the second release reaches 0
    // and deletes both.
    if (m_pCount != nullptr && --*m_pCount == 0) {
        delete m_pCallBack;
        delete m_pCount;
    }
    m_pCallBack = nullptr;
    m_pCount = nullptr;
}

bool CCallBackHandle::Call() {
    if (m_pCallBack == nullptr) return false;
    m_pCallBack->Invoke(m_Args);
    return true;
}

}  // namespace aide

IRemindQueue* FindRemindQueue(CGameWorld* world) {
    CGameSystemImp* system = world != nullptr ? world->GetGameSystem("misc") : nullptr;
    // The cast of a null system gives null, so a missing world, a missing system and one without
    // reminders all end alike.
    auto* reminders = dynamic_cast<IRemindSystem*>(system);
    return reminders != nullptr ? &reminders->GetRemindQueue() : nullptr;
}

bool AddRemind(CGameWorld* world, const aide::CCallBackHandle& handle) {
    IRemindQueue* queue = FindRemindQueue(world);
    if (queue == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("reminder: the world has no \"misc\" system; the request opens at once\n");
        return false;
    }
    queue->Add(handle);
    // Add leaves the buttons untouched, so the refresh must follow it.
    queue->RefreshButtons();
    return true;
}

bool IsRemindWanted(const char* key) {
    CGameClient* client = GetGameClient();
    if (client == nullptr || key == nullptr) return false;
    int32_t value = 0;
    if (!client->GetRoleConfig().GetInt("interface.advanced.messagebox", key, &value)) return false;
    return value != 0;
}
