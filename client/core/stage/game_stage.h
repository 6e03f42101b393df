#pragma once
// CGameStage: one of the client's stages ("gs_start", "gs_select_char",
// "gs_create_char", "gs_game"). A stage owns the command channel of the server
// messages it takes (only the ids of its row of game_stage_messages.h; every
// stage takes message 3, the server's close reason), is ticked and rendered
// while current, and gets the mouse and key input the user interface does not
// take. CGameClient makes the stages by name (CGameClient::MakeStage) and
// switches between them (SetStage). Main thread only.
#include "cmd_channel.h"
#include "game_stage_messages.h"
#include "login_script.h"
#include "qv_object.h"
#include "stage_script_render.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv_base {
class QvIni;
class QvMemPacket;
}  // namespace qv_base
namespace qv_graph {
class QvgDevice;
}

class CGameClient;

// A school's stage-scene script.
struct SSchoolScript {
    std::string strScript;
    uint8_t bySchool = 0;
};

// The stage-scene script of each school, by school number.
constexpr const char* SCHOOL_SCENE_SCRIPTS[5] = {
    "script/stage/em_create_role.lua", "script/stage/fm_create_role.lua", "script/stage/qc_create_role.lua",
    "script/stage/bh_create_role.lua", "script/stage/xq_create_role.lua"};

class CGameStage : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CGameStage)
public:
    // Registers message 3 in the stage's channel.
    explicit CGameStage(CGameClient* client = nullptr);
    ~CGameStage() override = default;

    [[nodiscard]] virtual bool Init(qv_base::QvIni* /*gameConfig*/) { return true; }
    virtual void Tick(int32_t ms) = 0;
    virtual void Render(qv_graph::QvgDevice* device) = 0;
    virtual void Exit() = 0;
    virtual void Enter() {}
    virtual void Leave() {}
    virtual void SetActive(bool active) = 0;
    virtual const char* GetName() const = 0;
    virtual void OnMouseMove(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnMouseWheel(int /*delta*/, int /*x*/, int /*y*/) {}
    virtual void OnLButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnLButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnLDrag(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnMButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnMButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnMDrag(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnRButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnRButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnRDrag(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) {}
    virtual void OnKeyDown(uint8_t /*key*/) {}
    virtual void OnKeyUp(uint8_t /*key*/) {}
    virtual void OnChar(char /*ch*/) {}

    // Registers a handler of a server message id in the stage's channel. An
    // id the stage does not take (game_stage_messages.h) is refused and logged.
    template <class C>
    bool RegisterCmd(int32_t id, C* object, int (C::*handler)(qv_base::QvMemPacket*), const char* name) {
        return AcceptsMessage(id, name) && m_Channel.RegisterCmd(id, object, handler, name, "");
    }
    bool RegisterCmd(int32_t id, SCmdHandler::Function handler, const char* name) {
        return AcceptsMessage(id, name) && m_Channel.RegisterStaticCmd(id, handler, name, "");
    }
    // The handler of the id (the packet behind the id); true when it answered
    // 0. An id without a handler is logged by the channel and dropped.
    bool Dispatch(int32_t id, qv_base::QvMemPacket* packet) { return m_Channel.Dispatch(id, packet); }
    const CCmdChannel& GetChannel() const { return m_Channel; }

    CGameClient* GetClient() const { return m_pClient; }

protected:
    // Message 3 "sys_close_reason": raises "SystemCloseReason" with the text;
    // 1 for a text that cannot be read.
    int OnSysCloseReason(qv_base::QvMemPacket* packet);
    // True when the stage takes the id; otherwise logged.
    bool AcceptsMessage(int32_t id, const char* name) const;
    // The stages that show characters give each school its scene script.
    void FillSchoolScripts();

    SSchoolScript m_aSchoolScripts[5];
    CCmdChannel m_Channel;
    CGameClient* m_pClient;
};

class CGetGateList;
class IStageSceneEngines;
class QV_NetDevice;
namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

// "gs_start": the list server and the login. Entering it starts the login
// scene and the list-server query (unless the gate is known or the login is
// skipped); the gate it finds becomes the client's target server. The login
// window raises "EnterBtnConnectServer" with the key of the stage's secret
// slot and the account; the scene's script ("script/stage/login.lua") makes
// the login values with the client's functions ("OnS", "OnL"). A refused
// login raises "LoginFail"; an accepted one moves to "gs_select_char" with
// the world list. Also the window title and the server's close reason.
class CGameStageStart final : public CGameStage {
    QV_OBJECT_DECLARE(CGameStageStart)
public:
    static constexpr const char* SCENE_SCRIPT = "script/stage/login.lua";

    // engines and scripts: null takes the running ones (see CStageScriptRender).
    explicit CGameStageStart(CGameClient* client = nullptr, IStageSceneEngines* engines = nullptr,
                             qv_base::QvScriptMgr* scripts = nullptr);
    ~CGameStageStart() override;

    // The messages, "EnterBtnConnectServer", and the login scene's script,
    // which also makes the login; false (logged) when it does not load.
    [[nodiscard]] bool Init(qv_base::QvIni* gameConfig) override;
    // Ticks the scene, then the list-server query while one exists.
    void Tick(int32_t ms) override;
    void Render(qv_graph::QvgDevice* device) override;
    void Exit() override {}
    // Starts the scene and the list-server query when needed, clears the role
    // list, sets the main window's title (game name and version).
    void Enter() override;
    // Deletes the list-server query and stops the scene.
    void Leave() override;
    // Shows (true) or hides the login layer (1).
    void SetActive(bool active) override;
    const char* GetName() const override { return "gs_start"; }
    void OnKeyDown(uint8_t key) override;
    void OnMouseWheel(int delta, int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnLDrag(int x, int y, int dx, int dy) override;
    void OnRDrag(int x, int y, int dx, int dy) override;

    // The login window's key of the secret slot (a new key wipes the slot).
    int32_t IssueSecretKey() { return m_Secret.IssueKey(); }
    bool PutSecret(int32_t key, const void* bytes, size_t length) { return m_Secret.Put(key, bytes, length); }
    const CLoginSecret& GetSecret() const { return m_Secret; }
    // The script whose "OnS" and "OnL" make the login (borrowed; the
    // client's functions are registered in it). Init takes the scene's.
    bool SetLoginScript(qv_base::QvLuaScript* script);
    // "EnterBtnConnectServer": the account typed; connects to the gate
    // (false and "GetServerListFail" while the gate is unknown).
    bool ConnectLogin(int32_t secretKey, const char* account);
    // The handler of "EnterBtnConnectServer" ("ds").
    void OnEnterBtnConnectServer(int32_t secretKey, const char* account) { (void)ConnectLogin(secretKey, account); }
    bool ConnectLoginServer();
    // 5001 from "OnL"'s values; false (nothing sent) unless it gave all seven.
    bool SendLogin();
    const std::string& GetAccount() const { return m_strAccount; }
    // Message handlers.
    int OnRecvLoginStart(qv_base::QvMemPacket* packet);
    int OnRecvLoginRet(qv_base::QvMemPacket* packet);

    // Stores the gate and makes it the client's target server.
    void SetGate(const std::string& host, uint16_t port);
    const std::string& GetGateHost() const { return m_strGateHost; }
    uint16_t GetGatePort() const { return m_wGatePort; }
    CGetGateList* GetGateQuery() const { return m_pGateQuery.get(); }
    // The clock of the list-server query (tests; null: the wall clock).
    void SetGateClock(int64_t (*clock)()) { m_pfnGateClock = clock; }

    bool IsActive() const { return m_bActive; }
    CStageScriptRender& GetScene() { return m_Scene; }

private:
    QV_NetDevice* GetNetDevice() const;
    // Closes the open message boxes and shows the text of the key (the
    // interface's); without an interface only the log has it.
    void ShowMessageBox(const char* textKey, bool showOk, bool showCancel);

    std::string m_strGateHost;
    uint16_t m_wGatePort = 0;
    std::string m_strAccount;
    int32_t m_nSecretKey = 0;
    qv_base::QvLuaScript* m_pLoginScript = nullptr;
    CLoginSecret m_Secret;
    std::unique_ptr<qv_base::QvMemPacket> m_LastReply;   // the refused login's reply, kept for "LoginFail"
    std::unique_ptr<CGetGateList> m_pGateQuery;
    int64_t (*m_pfnGateClock)() = nullptr;
    bool m_bActive = false;
    CStageScriptRender m_Scene;
};
