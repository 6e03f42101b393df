#pragma once
// CClientSkillHost: what the world's "skill" system needs of the running
// client: the local user, the character frames' selection, the main window's
// Alt key, the game cursor, the user operation's action cache (which replays
// queued skill uses), the battle client's duel count-down, the PK areas of
// the presented scene, the chat, the item client and the message boxes. The
// client entry installs it on the skill system of every world the client
// makes. Main thread only; the client and the presentation outlive it.
#include "gs_skill_clt.h"

class CGameClient;
class CPresent;

class CClientSkillHost final : public ISkillClientHost {
public:
    CClientSkillHost(CGameClient& client, CPresent& present) : m_Client(client), m_Present(present) {}
    CClientSkillHost(const CClientSkillHost&) = delete;
    CClientSkillHost& operator=(const CClientSkillHost&) = delete;

    // Alt's virtual key as the main window records it.
    static constexpr uint8_t VK_ALT = 0x12;

    CGameUser* GetUser() override;
    uint32_t NowTick() override;
    // Through the world's chat; a log line before the chat runs.
    void SystemChat(const std::string& text) override;
    int32_t GetUiTargetId() override;
    bool IsAltDown() override;
    void SetCursor(int32_t type, int32_t radius) override;
    void PushAction(const SSkillActionEntry& entry) override;
    void ClearActionCache() override;
    // The battle client's duel count-down (0 without a battle system).
    int32_t GetBattleCountdown() override;
    void ResetBattleCountdown() override;
    // The presented scene's PK areas at the point, for a creature standing
    // in that scene (0 elsewhere or without areas).
    int32_t GetPkAreaKind(CGameCreature* creature, float x, float y) override;
    // The item client's answers: its last use request and the break of its use.
    bool GetLastItemUseTick(uint32_t* tick) override;
    void BreakItemUse(int32_t reason) override;
    void StopPractice() override;
    // The item client's practice (compose) window, when it shows this skill.
    void UpdatePracticeWindow(int32_t skillId) override;
    // The skill window's needs: the cursor, the drag slot, the item client's
    // talent request and item tooltip, and the interface's question box.
    int32_t GetCursorType() override;
    bool GetGroundPos(float& x, float& y, float& z) override;
    void SetDragSkill(int32_t skillId, ui::QvUiWidget* source) override;
    bool SendTalentLevelUp(int32_t slot, int32_t talentId) override;
    void BuildItemTip(ui::QvUiRichText& text, CGameCreature* viewer, CItemInstance* item) override;
    void AskConfirm(const std::string& text, std::function<void()> onOk) override;

private:
    CGameClient& m_Client;
    CPresent& m_Present;
};
