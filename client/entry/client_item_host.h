#pragma once
// CClientItemHost: what the world's "item" system needs of the running
// client: the character frames' selection, the game cursor and the ground
// under the mouse, the figures' effects and the message boxes of the
// interface. The client installs it on the item system of every world it
// makes. Main thread only; the client and the presentation outlive it.
#include "gs_item_clt.h"
#include "qvui_event.h"

#include <functional>

class CGameClient;
class CPresent;

class CClientItemHost final : public IItemClientHost, public ui::IUiEventReceiver {
public:
    CClientItemHost(CGameClient& client, CPresent& present) : m_Client(client), m_Present(present) {}
    CClientItemHost(const CClientItemHost&) = delete;
    CClientItemHost& operator=(const CClientItemHost&) = delete;

    int32_t GetUiTargetId() override;
    int32_t GetCursorType() override;
    void SetCursor(int32_t type, int32_t radius) override;
    bool GetGroundPos(float* x, float* y, float* z) override;
    void AddFigureEffect(CGameCreature* creature, const std::string& effect, const std::string& link) override;
    void RemoveFigureEffect(CGameCreature* creature, const std::string& effect) override;
    void AskConfirm(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) override;
    // The interface's image factory (the tooltip's money pictures).
    ui::IUiImageFactory* GetImageFactory() override;
    // The name of the present scene's area at a world position (the marked
    // cell of a teleport item); empty outside every area.
    std::string GetAreaName(CGameCreature* viewer, float x, float y) override;
    // The skill client's casting bar shows a compose.
    void ShowCastingBar(int32_t ms) override;
    void SetCastingProgress(float fraction) override;
    void FinishCastingBar() override;
    void CancelCastingBar() override;

private:
    void OnOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CGameClient& m_Client;
    CPresent& m_Present;
    // The question on screen (one at a time: a new one replaces it).
    std::function<void()> m_onOk, m_onCancel;
};
