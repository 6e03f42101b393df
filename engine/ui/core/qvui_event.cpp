/*
 * Keeps an ordered list of delegates and a separate count of the live ones, which can be smaller
 * than the list while a fire is running. A detach during a fire only blanks its entry, and the
 * outermost Fire removes blanked entries at its end. Count changes go through SetCount, so the
 * mirror follows them.
 */
#include "qvui_event.h"

#include "qv_log.h"
#include "qvui_widget.h"

#include <algorithm>

namespace ui {

// A widget holds 29 events: the list, the mirror, the count and the firing state.
static_assert(sizeof(QvUiEvent) <= sizeof(std::vector<SUiDelegate>) + 16);

void QvUiEvent::Attach(const SUiDelegate& handler) {
    if (m_nCount > MAX_HANDLERS) {
        // "[UI] 挂接事件错误!\n"
        qv_base::qvAssertFailed("[UI] \xb9\xd2\xbd\xd3\xca\xc2\xbc\xfe\xb4\xed\xce\xf3!\n", __FILE__, __LINE__);
    }
    if (IsAttached(handler)) return;
    m_listHandlers.push_back(handler);
    SetCount(m_nCount + 1);
}

void QvUiEvent::MirrorCountInto(int32_t* mirror) {
    m_pCountMirror = mirror;
    if (mirror) *mirror = m_nCount;
}

bool QvUiEvent::IsAttached(const SUiDelegate& handler) const {
    return std::any_of(m_listHandlers.begin(), m_listHandlers.end(), [&](const SUiDelegate& d) {
        return d.m_pDispatch != nullptr && d.SameReceiver(handler);
    });
}

void QvUiEvent::Detach(const SUiDelegate& handler) {
    for (auto it = m_listHandlers.begin(); it != m_listHandlers.end(); ++it) {
        if (it->m_pDispatch == nullptr || !it->SameReceiver(handler)) continue;
        SetCount(m_nCount - 1);
        // Erasing now would shift later entries under the index loop in Fire, and the next handler
        // would be skipped.
        if (m_nFiring > 0) {
            it->m_pDispatch = nullptr;
            it->m_pReceiver = nullptr;
            m_bHoles = true;
        } else {
            m_listHandlers.erase(it);
        }
        return;
    }
}

void QvUiEvent::DetachAll() {
    SetCount(0);
    if (m_nFiring > 0) {
        for (SUiDelegate& d : m_listHandlers) {
            d.m_pDispatch = nullptr;
            d.m_pReceiver = nullptr;
        }
        m_bHoles = !m_listHandlers.empty();
    } else {
        m_listHandlers.clear();
    }
}

void QvUiEvent::Fire(QvUiWidget* sender, SUiEventArgs* args) {
    // Undone also when a handler throws (an assertion leaves through here).
    struct Firing {
        QvUiEvent& event;
        QvUiWidget* sender;
        ~Firing() {
            // An inner Fire must not compact the list, since the outer loop still holds an index
            // and an end into it.
            if (--event.m_nFiring == 0 && event.m_bHoles) {
                std::erase_if(event.m_listHandlers, [](const SUiDelegate& d) { return d.m_pDispatch == nullptr; });
                event.m_bHoles = false;
            }
            // This comes last because the event can be a member of the sender, which this release
            // may destroy.
            if (sender) sender->Release();
        }
    };
    if (sender) sender->AddRef();
    ++m_nFiring;
    const Firing firing{*this, sender};
    // Fixed before the first call, so entries appended by handlers lie beyond it.
    const size_t end = m_listHandlers.size();
    for (size_t i = 0; i < end && m_nCount > 0; ++i) {
        // A copy: the handler may attach (and so move the list) or detach.
        const SUiDelegate handler = m_listHandlers[i];
        if (handler.m_pDispatch == nullptr) continue;
        handler.Call(sender, args);
    }
}

}  // namespace ui
