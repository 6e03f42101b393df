#pragma once
// What the bag window asks of the bounty client: the bounty window for a
// bounty item. Every other kind is passed on to the peers that stood there
// before, so the systems that answer the bag window stack in any order.
// One process-wide instance: when the bounty client goes while another
// system stands in front of it, it stays in the chain passing everything on
// (a system in front holds its address). Main thread only.
#include "item_window_peers_link.h"

class CUiMurder;

class CMurderItemPeers final : public CItemWindowPeersLink {
public:
    static CMurderItemPeers& Get();
    // Stands in front of the item client's bag window's peers with the
    // window (a no-op without a bag window; the window is only exchanged when
    // already in that bag window's chain).
    void Install(CUiMurder* window);
    // Lets the window go; steps out of the chain when at its front.
    void Uninstall(CUiMurder* window);
    CUiMurder* GetWindow() const { return m_pWindow; }

    // The bounty window, told the item and shown; without one, passed on.
    void ShowBountyWindow(uint32_t itemId) override;

private:
    CUiMurder* m_pWindow = nullptr;   // borrowed from the bounty client
};
