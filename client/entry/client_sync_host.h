#pragma once
// CClientSyncHost: what the world's "sync" system needs of the running client.
// Scenes are made through the world and load their scene file through the
// scene engine; the presentation shows the scene's data and dresses the
// creatures; requests leave through the client's connection (command 101 of
// message 1, the user_* events of message 1016); other players' texts pass
// the chat client's banned-word chain, prompts light the world layer's help
// and pet data refreshes the pet client's windows. The client entry
// installs it on the sync system of every world the client makes. Main
// thread only; the client and the presentation outlive it.
#include "gs_sync_clt.h"

#include <cstdint>
#include <string>

class CGameClient;
class CPresent;

class CClientSyncHost final : public ISyncClientHost {
public:
    // The scene engine's scene files stay inside the game directory.
    static constexpr size_t MAX_SCENE_FILE = 255;

    CClientSyncHost(CGameClient& client, CPresent& present);
    CClientSyncHost(const CClientSyncHost&) = delete;
    CClientSyncHost& operator=(const CClientSyncHost&) = delete;

    // Whether the presentation is started: before and after, its scene is
    // left alone.
    void SetPresentReady(bool ready) { m_bPresentReady = ready; }
    // The millisecond clock (null: the engine's frame tick).
    void SetClock(uint32_t (*now)()) { m_pNow = now; }

    CGameScene* CreateScene(CGameWorld* world, int32_t objectId) override;
    void DestroyScene(CGameWorld* world, CGameScene* scene) override;
    // The name the scene's full form carried, refused when it would leave
    // the game directory.
    bool LoadSceneFile(CGameScene* scene) override;
    void SetPresentScene(CGameScene* scene) override;
    void SendRequestCreature(int32_t objectId) override;
    void SendUserAction(const SGsUserAction& action) override;
    uint32_t NowTick() override;
    // The presentation's minimap reads the file; without one (no minimap
    // window in the interface) false, with one log line.
    bool LoadMinimap(const std::string& file) override;
    void SetSceneView(CGameScene* scene, float x, float y) override;
    void RefreshEquipment(CGameCreature* creature) override;
    // The banned-word chain masks what it finds.
    void FilterChatText(std::string& text) override;
    // The user record's two server clocks become the client's server and
    // calendar time, as the role list's pair does.
    void SyncServerClocks(uint32_t clockA, uint32_t clockB) override;
    void SetPromptMsg(const char* key, const std::string& name) override;
    void RefreshPetWindow(bool combat) override;
    void SystemChatKey(const char* key) override;

private:
    CGameClient& m_Client;
    CPresent& m_Present;
    uint32_t (*m_pNow)() = nullptr;
    bool m_bPresentReady = false;
    bool m_bMinimapLogged = false;
    std::string m_strFiltered;   // the chain's output, reused
};
