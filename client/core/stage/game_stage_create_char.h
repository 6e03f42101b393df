#pragma once
// "gs_create_char": the player makes a new character. The create-character
// window chooses a school (party), which starts that school's scene; a sex,
// which builds the model of the role model table on the scene's platform
// actor; a hair style and a head (skins of the presentation's tables); turns
// the model while a turn button is held (a 30 ms timer); and sends 1004 with
// a name. The reply 1006 goes back to "gs_select_char" on success and is
// raised as "CreateRole" for the window either way. The stage owns its scene
// and the role model; the actor and music engines are borrowed. Main thread
// only.
#include "game_stage.h"
#include "stage_script_render.h"

#include <array>
#include <cstdint>
#include <string>

namespace qv_base {
class QV_ActorInstance;
class QvScriptMgr;
class QvTable;
}  // namespace qv_base
class IStageSceneEngines;

// A model of "table/new_role_model.csv": the actor file and its three skins.
struct SNewRoleModel {
    uint8_t cSex = 0;
    std::string strAct;
    std::string strBodySkin;
    std::string strHandSkin;
    std::string strFootSkin;
};

class CGameStageCreateChar final : public CGameStage {
    QV_OBJECT_DECLARE(CGameStageCreateChar)
public:
    static constexpr int32_t PARTY_COUNT = 5;
    static constexpr int32_t SEX_COUNT = 2;
    static constexpr int32_t HAIR_COUNT = 5;
    static constexpr int32_t HEAD_COUNT = 5;
    static constexpr uint32_t TURN_TIMER_MS = 30;
    static constexpr int32_t TURN_TIMER_USER_VALUE = 1;
    static constexpr float TURN_STEP = 0.1f;
    static constexpr const char* ROLE_MODEL_TABLE = "table/new_role_model.csv";
    static constexpr const char* PLATFORM_BONE = "Box01";
    // The keys of section "create_party" in "game_special.ini", by party.
    static constexpr const char* PARTY_KEYS[PARTY_COUNT] = {"ermei", "fomen", "qingcheng", "baihua", "xianqin"};

    // engines and scripts: null takes the running ones (see CStageScriptRender).
    explicit CGameStageCreateChar(CGameClient* client = nullptr, IStageSceneEngines* engines = nullptr,
                                  qv_base::QvScriptMgr* scripts = nullptr);
    // Releases the role model and stops the turn timer when Exit did not.
    ~CGameStageCreateChar() override;

    // The school scripts, the role model table (from the client's common
    // resource folder), the creatable parties of "game_special.ini", the
    // messages and the turn timer. False (logged) without a readable table or
    // without a creatable party.
    [[nodiscard]] bool Init(qv_base::QvIni* gameConfig) override;
    void Tick(int32_t ms) override;
    // The scene, then the role model between the scene's role hooks.
    void Render(qv_graph::QvgDevice* device) override;
    // Stops the turn timer.
    void Exit() override;
    // Takes the skins off, releases the model, forgets every choice and stops
    // the school's scene.
    void Leave() override;
    // Shows (true) or hides the create-character layer (3).
    void SetActive(bool active) override;
    const char* GetName() const override { return "gs_create_char"; }
    void OnMouseWheel(int delta, int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnLDrag(int x, int y, int dx, int dy) override;
    void OnRDrag(int x, int y, int dx, int dy) override;
    void OnKeyDown(uint8_t key) override;

    // Reads the role model table: the title line names the columns "party",
    // "sex", "act", "bodySkin", "handSkin" and "footSkin" in any order; every
    // later line is one model. False without a "party" cell. A line whose
    // party or sex lies outside the table is logged and not stored; a later
    // line of the same party and sex replaces an earlier one.
    [[nodiscard]] bool LoadRoleModelTable(qv_base::QvTable& table);
    // The stored model of (party, sex), or null.
    const SNewRoleModel* GetRoleModelEntry(int32_t party, int32_t sex) const;
    // Reads the five "create_party" keys (a missing key counts as 0); false
    // (logged) when no party is creatable.
    [[nodiscard]] bool ReadCreatableParties(qv_base::QvIni& special);

    bool IsPartyCreatable(int32_t party) const;
    // The lowest creatable party, or PARTY_COUNT when none is.
    int32_t GetFirstParty() const;
    // Releases the model and the scene, then starts the party's scene when it
    // is creatable. The party given is answered; choosing the current party
    // does nothing.
    int32_t SelectParty(int32_t party);
    // The next (previous) creatable party after the current one, going round.
    void NextParty();
    void PrevParty();
    // Builds the model of (party, sex) on the platform; -1 or a sex above 1
    // leaves no model. Hair and head become -1.
    int32_t SelectSex(int32_t sex);
    // Exchanges the hair (head) skin; -1 or an index outside 0..4 takes it off.
    int32_t SetHair(int32_t index);
    void NextHair();   // 4 is followed by 0
    void PrevHair();   // 0 is followed by 4
    int32_t SetHead(int32_t index);
    void NextHead();
    void PrevHead();
    // Message 1004 with the current party, sex, head and hair (a hair or head
    // not chosen goes as 0); the result of the send. Refused (false, nothing
    // sent) while no creatable party or no sex is chosen.
    bool SendCreateRole(const char* name);

    // The window's turn buttons: -1 or 1 while held, 0 otherwise.
    void SetTurnDirection(int32_t direction) { m_nTurnDirection = direction; }
    int32_t GetTurnDirection() const { return m_nTurnDirection; }
    float GetTurnAngle() const { return m_fTurnAngle; }
    // "ProcTimerTick" of the turn timer.
    void OnTurnTimer(int32_t timerId, int32_t userValue, int32_t elapsedMs);

    int32_t GetParty() const { return m_nParty; }
    int32_t GetSex() const { return m_nSex; }
    int32_t GetHair() const { return m_nHair; }
    int32_t GetHead() const { return m_nHead; }
    qv_base::QV_ActorInstance* GetRoleModel() const { return m_pRoleModel; }
    CStageScriptRender& GetScene() { return m_Scene; }
    int32_t GetTurnTimer() const { return m_nTurnTimer; }

    // Message 1006: 0 switches to "gs_select_char"; "CreateRole" is raised
    // with the result either way.
    int OnRecvCreateRet(qv_base::QvMemPacket* packet);

private:
    IStageSceneEngines& Engines() const;
    void ReleaseRoleModel();
    // The hair or head skin name of the current party and sex, or empty.
    const std::string& AppearanceSkin(bool hair, int32_t index) const;
    int32_t SetAppearance(bool hair, int32_t index);

    CStageScriptRender m_Scene;
    int32_t m_nParty = -1;
    int32_t m_nSex = -1;
    int32_t m_nHair = -1;
    int32_t m_nHead = -1;
    std::array<std::array<SNewRoleModel, SEX_COUNT>, PARTY_COUNT> m_aModels{};
    std::array<std::array<bool, SEX_COUNT>, PARTY_COUNT> m_aModelKnown{};
    std::array<bool, PARTY_COUNT> m_aCreatable{};
    qv_base::QV_ActorInstance* m_pRoleModel = nullptr;   // owned through the engines
    int32_t m_nTurnDirection = 0;
    float m_fTurnAngle = 0.0f;
    int32_t m_nTurnTimer = 0;
    IStageSceneEngines* m_pEngines;
};
