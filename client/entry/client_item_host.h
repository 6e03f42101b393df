#pragma once
// CClientItemHost: what the world's "item" system needs of the running
// client: the local user and the clocks, the chat, the character frames'
// selection, the game cursor and the ground under the mouse, the battle
// client's duel count-down, the skill client's PK check and casting bar,
// the figures' effects, the engine's sound, the message boxes of the
// interface and the places the tooltip names (the user's home, a dungeon's
// exit scene, the presented scene's areas). The client installs it on the
// item system of every world it makes. Main thread only; the client, the
// presentation and the scene information outlive it.
#include "gs_item_clt.h"
#include "qvui_event.h"

#include <functional>

class CGameClient;
class CPresent;
class CSceneMgr;

class CClientItemHost final : public IItemClientHost, public ui::IUiEventReceiver {
public:
    CClientItemHost(CGameClient& client, CPresent& present) : m_Client(client), m_Present(present) {}
    CClientItemHost(const CClientItemHost&) = delete;
    CClientItemHost& operator=(const CClientItemHost&) = delete;

    // The scene table the tooltip names a dungeon's exit scene from (null:
    // the exit is named as the dungeon row writes it).
    void SetSceneInfo(const CSceneMgr* scenes) { m_pScenes = scenes; }

    CGameUser* GetUser() override;
    uint32_t NowTick() override;
    uint32_t GetServerTime() override;
    // Through the world's chat; a log line before the chat runs.
    void SystemChat(const std::string& text, int32_t flags) override;
    int32_t GetUiTargetId() override;
    // The battle client's duel count-down (0 without a battle system).
    int32_t GetBattleCountdown() override;
    int32_t GetCursorType() override;
    void SetCursor(int32_t type, int32_t radius) override;
    bool GetGroundPos(float* x, float* y, float* z) override;
    // A walkable point of the presented scene.
    bool AcceptsGroundPoint(float x, float y) override;
    // Through the engine's sound (muted without a device).
    void PlaySound(const char* file) override;
    // The item client drives every item window itself: nothing more is
    // told here, and no other window is the item client's to ask about.
    void OnWindow(EItemWindow window, EWindowCall call, int32_t value) override;
    bool IsWindowVisible(EItemWindow window) override;
    // The skill client's PK-mode check (every target passes without one).
    bool CheckPkTarget(const SReleaseParam* param, CGameCreature* creature) override;
    void AddFigureEffect(CGameCreature* creature, const std::string& effect, const std::string& link) override;
    void RemoveFigureEffect(CGameCreature* creature, const std::string& effect) override;
    void AskConfirm(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) override;
    // The interface's image factory (the tooltip's money pictures).
    ui::IUiImageFactory* GetImageFactory() override;
    // The local user's home point, where a home stone takes it.
    std::string GetTeleportDestName() override;
    // Inside a dungeon, the scene its exit leads to; empty elsewhere.
    std::string GetSceneReturnName(CGameCreature* viewer) override;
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
    const CSceneMgr* m_pScenes = nullptr;
    // The question on screen (one at a time: a new one replaces it).
    std::function<void()> m_onOk, m_onCancel;
};
