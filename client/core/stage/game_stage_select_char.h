#pragma once
// "gs_select_char": from the world list to the moment the game server takes
// the character. It reads the world list, sends the chosen world, follows the
// login server's redirect to the game server with the ticket, reads the
// account's roles there, chooses the one to show, and sends the character
// window's requests (enter, delete, the PIN). Its events tell the window what
// arrived. The selected role stands on the platform of the school's scene,
// dressed in its equipment and turned by the window's buttons (a 30 ms
// timer); the stage owns the scene and those models, and borrows the actor
// engines and the look tables. Main thread only.
#include "game_stage.h"
#include "login_messages.h"
#include "stage_script_render.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QV_ActorInstance;
class QvScriptMgr;
}  // namespace qv_base
class IRoleLook;
class IStageSceneEngines;
struct SModel;

class CGameStageSelectChar final : public CGameStage {
    QV_OBJECT_DECLARE(CGameStageSelectChar)
public:
    static constexpr uint32_t ROTATE_TIMER_MS = 30;
    static constexpr int32_t ROTATE_TIMER_USER_VALUE = 1;
    static constexpr float ROTATE_STEP = 0.1f;
    static constexpr const char* PLATFORM_BONE = "Box01";
    static constexpr const char* SCENE_SCRIPT = "script/stage/em_create_role.lua";

    // engines, scripts and look: null takes the running ones.
    explicit CGameStageSelectChar(CGameClient* client = nullptr, IStageSceneEngines* engines = nullptr,
                                  qv_base::QvScriptMgr* scripts = nullptr, IRoleLook* look = nullptr);
    // Releases the models and stops the timer when Exit did not.
    ~CGameStageSelectChar() override;

    // The messages and the rotation timer.
    [[nodiscard]] bool Init(qv_base::QvIni* gameConfig) override;
    void Tick(int32_t ms) override;
    // The scene, then the role model, its wait effect and its weapons
    // (opaque pass, then transparent) between the scene's role hooks.
    void Render(qv_graph::QvgDevice* device) override;
    // Stops the rotation timer.
    void Exit() override;
    // Starts the character scene, selects the remembered role again and tells
    // the window.
    void Enter() override;
    // Remembers the selected role, selects none (the models go) and stops the scene.
    void Leave() override;
    void OnMouseWheel(int delta, int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnLDrag(int x, int y, int dx, int dy) override;
    void OnRDrag(int x, int y, int dx, int dy) override;
    void OnKeyDown(uint8_t key) override;
    // Shows (true) or hides the character selection layer (2).
    void SetActive(bool active) override;
    const char* GetName() const override { return "gs_select_char"; }

    // The rest of a good login reply: its kind, then the world list (kind 0)
    // or the PIN request (kinds 1 and 2).
    bool OnLoginOk(qv_base::QvMemPacket* packet);
    bool ReadWorldList(qv_base::QvMemPacket* packet);
    bool ReadRoleList(qv_base::QvMemPacket* packet);
    // Shows the role of that index on its school's platform: the model of
    // its school and sex with its hair, head and equipment, playing "wait".
    // -1 releases every model; false for an index past the list (nothing
    // selected then) or when the model cannot be built or placed (what was
    // made stays).
    bool SelectRole(int32_t index);
    // Dresses the role model: the equipment's part skins (the model row's
    // defaults for empty slots or no saved equipment) and the school's weapon
    // models. False when the equipment cannot be read or a model not made.
    bool DressRole(const SRoleInfo& role, const SModel& model);
    // The window's turn buttons: -1 or 1 while held, 0 otherwise.
    void SetRotationSpeed(int32_t speed) { m_nRotationSpeed = speed; }
    int32_t GetRotationSpeed() const { return m_nRotationSpeed; }
    float GetRotationAngle() const { return m_fRotationAngle; }
    // "ProcTimerTick" of the rotation timer.
    void OnRotateTimer(int32_t timerId, int32_t userValue, int32_t elapsedMs);
    qv_base::QV_ActorInstance* GetRoleModel() const { return m_pRoleModel; }
    qv_base::QV_ActorInstance* GetWaitEffect() const { return m_pWaitEffect; }
    qv_base::QV_ActorInstance* GetWeaponModel(int32_t index) const {
        return index >= 0 && index < 3 ? m_apWeaponModels[size_t(index)] : nullptr;
    }
    CStageScriptRender& GetScene() { return m_Scene; }
    int32_t GetRotateTimer() const { return m_nTimer; }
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
    // The text key of the last refused world choice or world entry ("" when none).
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
    // An entry the client cannot take: logged, disconnected, back to the
    // login stage, and the reason's text in a message box.
    void LeaveRefusedEntry(const char* textKey, const char* why);
    IStageSceneEngines& Engines() const;
    IRoleLook& Look() const;
    void ReleaseModels();
    // A model of the named file created on the device; null when it cannot be.
    qv_base::QV_ActorInstance* MakeModel(const std::string& file);
    bool AddWeapon(const std::string& file, qv_base::QV_ActorInstance& parent, const std::string& bone, bool play);

    std::vector<SWorldEntry> m_vecWorlds;
    SRedirect m_Redirect;
    int32_t m_nSelectedRole = -1;
    int32_t m_nRememberedRole = -1;
    SWorldKey m_WorldKey;            // the argument of "ReceiveServerInfoList"
    int64_t m_nSelectedDbId = 0;     // the argument of "ReceiveRoleInfoList"
    uint8_t m_aPinDigits[3] = {};    // the argument of "ReceivePP" kind 2
    std::string m_strLastRefusal;
    bool m_bActive = false;
    CStageScriptRender m_Scene;
    qv_base::QV_ActorInstance* m_pRoleModel = nullptr;   // owned through the engines, as the three below
    std::array<qv_base::QV_ActorInstance*, 3> m_apWeaponModels{};
    qv_base::QV_ActorInstance* m_pWaitEffect = nullptr;
    int32_t m_nWeaponCount = 0;
    int32_t m_nRotationSpeed = 0;
    float m_fRotationAngle = 0.0f;
    int32_t m_nTimer = 0;
    IStageSceneEngines* m_pEngines;
    IRoleLook* m_pLook;
};
