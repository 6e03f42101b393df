#include "qv_actor_instance.h"

#include "qv_engine_actor.h"

namespace qv_base {

QV_ActorInstance::~QV_ActorInstance() {
    while (m_pFirstChild != nullptr) delete m_pFirstChild;   // each child unlinks itself
    Unlink();
}

void QV_ActorInstance::LinkTo(QV_ActorInstance* parent) {
    Unlink();
    if (parent == nullptr || parent == this) return;
    // Never under one of its own descendants: that would make a cycle.
    for (QV_ActorInstance* up = parent; up != nullptr; up = up->m_pParent) {
        if (up == this) return;
    }
    m_pParent = parent;
    if (parent->m_pFirstChild == nullptr) {
        parent->m_pFirstChild = this;
        return;
    }
    QV_ActorInstance* last = parent->m_pFirstChild;
    while (last->m_pNextSibling != nullptr) last = last->m_pNextSibling;
    last->m_pNextSibling = this;
    m_pPrevSibling = last;
}

void QV_ActorInstance::Unlink() {
    if (m_pParent != nullptr && m_pParent->m_pFirstChild == this) m_pParent->m_pFirstChild = m_pNextSibling;
    if (m_pPrevSibling != nullptr) m_pPrevSibling->m_pNextSibling = m_pNextSibling;
    if (m_pNextSibling != nullptr) m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
    m_pParent = nullptr;
    m_pNextSibling = nullptr;
    m_pPrevSibling = nullptr;
}

void QV_ActorInstance::Update(int32_t ms) {
    if (ms < 0) ms = 0;
    if (QvEngineActor* engine = QvEngineActor::GetInstance()) engine->GetStatistics()->m_iActiveInstances += 1;
    if (m_uDelay > 0) {
        m_uDelay = uint32_t(ms) >= m_uDelay ? 0 : m_uDelay - uint32_t(ms);
    } else if (m_bClockRunning) {
        m_uElapsed += uint32_t(ms);
    }
    for (QV_ActorInstance* child = m_pFirstChild; child != nullptr;) {
        QV_ActorInstance* next = child->m_pNextSibling;   // a child may relink itself
        child->Update(ms);
        child = next;
    }
}

void QV_ActorInstance::SetActive(bool active) {
    m_bActive = active;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr) return;
    if (m_pParent == nullptr || m_pParent == engine->GetActiveRoot() || m_pParent == engine->GetInactiveRoot()) {
        LinkTo(active ? engine->GetActiveRoot() : engine->GetInactiveRoot());
    }
}

int32_t QV_ActorInstance::GetChildCount() const {
    int32_t count = 0;
    for (const QV_ActorInstance* child = m_pFirstChild; child != nullptr; child = child->m_pNextSibling) ++count;
    return count;
}

}  // namespace qv_base
