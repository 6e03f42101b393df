#include "murder_item_peers.h"

#include "gs_item_clt.h"
#include "ui_murder.h"

CMurderItemPeers& CMurderItemPeers::Get() {
    static CMurderItemPeers peers;
    return peers;
}

void CMurderItemPeers::Install(CUiMurder* window) {
    CGsItemClt* items = GetItemClt();
    CUiItem* bag = items != nullptr ? items->GetUiItem() : nullptr;
    if (bag == nullptr) return;
    m_pWindow = window;
    if (m_pBag == bag) return;
    // A new bag window: its chain starts from what stands there now.
    m_pNext = bag->GetPeers() != nullptr ? bag->GetPeers() : &m_Default;
    if (m_pNext == this) m_pNext = &m_Default;
    m_pBag = bag;
    bag->SetPeers(this);
}

void CMurderItemPeers::Uninstall(CUiMurder* window) {
    if (m_pWindow == window) m_pWindow = nullptr;
    if (m_pBag == nullptr) return;
    CGsItemClt* items = GetItemClt();
    const bool sameBag = items != nullptr && items->GetUiItem() == m_pBag;
    if (!sameBag) {
        // The bag window is gone: its chain with it.
        m_pBag = nullptr;
        m_pNext = &m_Default;
    } else if (m_pBag->GetPeers() == this) {
        m_pBag->SetPeers(m_pNext == &m_Default ? nullptr : m_pNext);
        m_pBag = nullptr;
        m_pNext = &m_Default;
    }
}

void CMurderItemPeers::ShowBountyWindow(uint32_t itemId) {
    if (m_pWindow == nullptr) {
        m_pNext->ShowBountyWindow(itemId);
        return;
    }
    m_pWindow->SetItemId(itemId);
    m_pWindow->Show();
}
