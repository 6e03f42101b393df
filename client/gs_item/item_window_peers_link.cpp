#include "item_window_peers_link.h"

#include "gs_item_clt.h"

void CItemWindowPeersLink::Link() {
    CGsItemClt* items = GetItemClt();
    CUiItem* bag = items != nullptr ? items->GetUiItem() : nullptr;
    if (bag == nullptr || m_pBag == bag) return;
    // A new bag window: its chain starts from what stands there now.
    m_pNext = bag->GetPeers() != nullptr ? bag->GetPeers() : &m_Default;
    if (m_pNext == this) m_pNext = &m_Default;
    m_pBag = bag;
    bag->SetPeers(this);
}

void CItemWindowPeersLink::Unlink() {
    if (m_pBag == nullptr) return;
    CGsItemClt* items = GetItemClt();
    if (items == nullptr || items->GetUiItem() != m_pBag) {
        // The bag window is gone: its chain with it.
        m_pBag = nullptr;
        m_pNext = &m_Default;
    } else if (m_pBag->GetPeers() == this) {
        m_pBag->SetPeers(m_pNext == &m_Default ? nullptr : m_pNext);
        m_pBag = nullptr;
        m_pNext = &m_Default;
    }
}
