/*
 * Counts the references of UI objects and ends their life: the Release that reaches zero
 * unregisters, destroys and deletes, in that order.
 */
#include "qvui_base.h"

#include "qv_log.h"

namespace ui {

QV_OBJECT_IMPLEMENT_ABSTRACT(IUiObject, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(IUiObject);

IUiObject::~IUiObject() {
    // A destructor cannot raise the assertion of a missed Release; it logs it.
    if (!m_bDestroyed) qv_base::qvLogBaseError("[UI] IUiObject deleted without Release (assertion 0)\n");
}

void IUiObject::AddRef() {
    if (!m_bNotCounted) ++m_iRefCount;
}

void IUiObject::Release() {
    if (m_bNotCounted) return;
    if (m_iRefCount <= 0) {
        qv_base::qvAssertFailed("[UI] \xb4\xed\xce\xf3\xb5\xc4\xca\xb9\xd3\xc3\xc1\xcb\xd2\xfd\xd3\xc3\xbc\xc6\xca\xfd"
                                "\xa3\xac\xbb\xf2\xd5\xdfUiObject\xd2\xd1\xbe\xad\xb1\xbb\xca\xcd\xb7\xc5",
                                __FILE__, __LINE__);
    }
    if (--m_iRefCount > 0) return;
    if (m_pLiveSet) {
        // Cleared before the call, so the object no longer names the set while it is being
        // unregistered.
        IUiLiveSet* liveSet = m_pLiveSet;
        m_pLiveSet = nullptr;
        liveSet->UnregisterObject(*this);
    }
    // Runs before delete because a virtual call from the base destructor would no longer reach the
    // subclass.
    Destroy();
    delete this;
}

void IUiObject::Destroy() { m_bDestroyed = true; }

}  // namespace ui
