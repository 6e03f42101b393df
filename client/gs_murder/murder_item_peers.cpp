/*
 * Routes the bag window's request for a bounty item to the installed bounty window, storing the
 * item id before showing it, or hands it to the next peers in the chain while none is installed.
 */
#include "murder_item_peers.h"

#include "gs_item_clt.h"
#include "ui_murder.h"

CMurderItemPeers& CMurderItemPeers::Get() {
    static CMurderItemPeers peers;
    return peers;
}

void CMurderItemPeers::Install(CUiMurder* window) {
    CGsItemClt* items = GetItemClt();
    if (items == nullptr || items->GetUiItem() == nullptr) return;
    m_pWindow = window;
    Link();
}

void CMurderItemPeers::Uninstall(CUiMurder* window) {
    if (m_pWindow == window) m_pWindow = nullptr;
    Unlink();
}

void CMurderItemPeers::ShowBountyWindow(uint32_t itemId) {
    if (m_pWindow == nullptr) {
        Next().ShowBountyWindow(itemId);
        return;
    }
    m_pWindow->SetItemId(itemId);
    m_pWindow->Show();
}
