#pragma once
// "gs_select_char": from the world list to the moment the game server takes
// the character. It reads the world list, sends the chosen world, follows the
// login server's redirect to the game server with the ticket, reads the
// account's roles there, chooses the one to show, and sends the character
// window's requests (enter, delete, the PIN). Its events tell the window what
// arrived. Main thread only.
#include "game_stage.h"
#include "login_messages.h"

#include <cstdint>
#include <string>
#include <vector>

class CGameStageSelectChar final : public CGameStage {
    QV_OBJECT_DECLARE(CGameStageSelectChar)
public:
    explicit CGameStageSelectChar(CGameClient* client = nullptr);

    [[nodiscard]] bool Init(qv_base::QvIni* gameConfig) override;
    void Tick(int32_t /*ms*/) override {}
    void Render(qv_graph::QvgDevice* /*device*/) override {}
    void Exit() override {}
    // Selects the remembered role again and tells the window.
    void Enter() override;
    // Remembers the selected role and selects none.
    void Leave() override;
    // Shows (true) or hides the character selection layer (2).
    void SetActive(bool active) override;
    const char* GetName() const override { return "gs_select_char"; }

    // The rest of a good login reply: its kind, then the world list (kind 0)
    // or the PIN request (kinds 1 and 2).
    bool OnLoginOk(qv_base::QvMemPacket* packet);
    bool ReadWorldList(qv_base::QvMemPacket* packet);
    bool ReadRoleList(qv_base::QvMemPacket* packet);
    // -1 for none; false for an index past the list (nothing selected then).
    bool SelectRole(int32_t index);
    const SRoleInfo* GetSelectedRole() const;
    int32_t GetSelectedIndex() const { return m_nSelectedRole; }
    bool SelectWorld(int32_t index);
    // The PIN digest the window made of the typed digits.
    bool SendPP(const char* text);
    bool SendTicket();
    bool EnterGame();
    bool DeleteRole();

    const std::vector<SWorldEntry>& GetWorlds() const { return m_vecWorlds; }
    const SRedirect& GetRedirect() const { return m_Redirect; }
    // The text key of the last refused world choice ("" when none).
    const std::string& GetLastRefusal() const { return m_strLastRefusal; }
    bool IsActive() const { return m_bActive; }

    int OnRecvLoginRet(qv_base::QvMemPacket* packet);
    int OnRecvGameLoginRet(qv_base::QvMemPacket* packet);
    int OnRecvSelectWorldRet(qv_base::QvMemPacket* packet);
    int OnRecvWorldList(qv_base::QvMemPacket* packet);
    int OnRecvRedirect(qv_base::QvMemPacket* packet);
    int OnRecvRoleList(qv_base::QvMemPacket* packet);
    int OnRecvEnterGame(qv_base::QvMemPacket* packet);
    int OnRecvWaiting(qv_base::QvMemPacket* packet);

private:
    void RaiseSelectedRole();

    std::vector<SWorldEntry> m_vecWorlds;
    SRedirect m_Redirect;
    int32_t m_nSelectedRole = -1;
    int32_t m_nRememberedRole = -1;
    uint32_t m_aWorldIds[2] = {};   // the argument of "ReceiveServerInfoList"
    int64_t m_nSelectedDbId = 0;     // the argument of "ReceiveRoleInfoList"
    uint8_t m_aPinDigits[3] = {};    // the argument of "ReceivePP" kind 2
    std::string m_strLastRefusal;
    bool m_bActive = false;
};
