#pragma once
// CClientPresent: the presentation (g_Present, its scene and camera) as the
// client's IClientPresent, installed by the entry before the client starts.
// It gives the presentation the client's event broadcast, settings, engine
// camera and game cursor, and passes the frame, the drawing and the mouse
// on; the user operation sends through the client and its "sync" and "chat"
// game systems; the world's "sync" system shows and sends through the
// client's sync host. Main thread only; the client outlives it.
#include "client_hooks.h"

#include <memory>

class CClientHudFacts;
class CClientMinimapHost;
class CClientItemHost;
class CClientSkillHost;
class CClientSyncHost;
class CFloatTextDesktopWidgets;
class CPresentCreatureView;
class IPresentShadowDevice;
class CGameClient;
class CHudDesktopUi;
struct SHudEnv;
class CPresent;
class IPresentInput;
class IUserOperationHost;

class CSceneMgr;
struct SPresentAreaEnv;

class CClientPresent final : public IClientPresent {
public:
    CClientPresent(CGameClient& client, CPresent& present);
    ~CClientPresent() override;
    CClientPresent(const CClientPresent&) = delete;
    CClientPresent& operator=(const CClientPresent&) = delete;

    bool Init() override;
    void Shutdown() override;
    void Tick(int32_t ms) override;
    void Render(qv_graph::QvgDevice& device) override;
    void OnMouse(int kind) override;
    void StoreMouse(int x, int y, int dx, int dy) override;
    void TurnCamera(int x, int y, int dx, int dy) override;
    void Zoom(int delta, int x, int y) override;
    bool GetMouseGroundPos(float& x, float& y, float& z, uint32_t hitMask) override;
    bool HasScene() const override;
    void AddMouseEffect(const char* effect, int radius, int value) override;
    void RemoveMouseEffect() override;
    // The user operation's cache of queued actions.
    void ClearActionCache() override;
    void SetActorStat(bool on) override;
    // Installs the client's sync, skill and item hosts on the world's systems.
    void OnWorldMade(CGameWorld& world) override;
    void SetLocalUser(CGameCreature* creature) override;
    CClientSyncHost& GetSyncHost() { return *m_pSyncHost; }

private:
    CGameClient& m_Client;
    CPresent& m_Present;
    std::unique_ptr<IPresentInput> m_pInput;
    std::unique_ptr<IUserOperationHost> m_pUserOperationHost;
    // What the head-up displays draw with (installed while started).
    std::unique_ptr<CHudDesktopUi> m_pHudUi;
    std::unique_ptr<SHudEnv> m_pHudEnv;
    std::unique_ptr<CClientHudFacts> m_pHudFacts;
    // The floating numbers' texts, on the desktop.
    std::unique_ptr<CFloatTextDesktopWidgets> m_pFloatTexts;
    std::unique_ptr<CClientSyncHost> m_pSyncHost;
    std::unique_ptr<CClientSkillHost> m_pSkillHost;
    std::unique_ptr<CClientItemHost> m_pItemHost;
    std::unique_ptr<CPresentCreatureView> m_pCreatureView;
    std::unique_ptr<CClientMinimapHost> m_pMinimapHost;
    // The scene information and the areas of every scene the scene engine
    // makes (the world map finds the player's zone through them).
    std::unique_ptr<CSceneMgr> m_pSceneInfo;
    std::unique_ptr<SPresentAreaEnv> m_pAreaEnv;
    // The creatures' real-time shadows, on the device the frame is drawn with.
    std::unique_ptr<IPresentShadowDevice> m_pShadow;
    qv_graph::QvgDevice* m_pShadowOn = nullptr;   // the device m_pShadow draws on
    bool m_bStarted = false;
};
