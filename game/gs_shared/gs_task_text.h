#pragma once
// The task texts as rich text: what a task requires, how far a user has come
// (with links to where its NPCs stand), what it rewards, and the NPC dialogue
// entry "task" listing the NPC's tasks the user can finish, accept or is
// doing. Lines are appended to the caller's text; main thread only.
#include "interactive.h"

#include <cstdint>
#include <string>

class CGameUser;
struct STaskInfo;
struct STaskSlot;

void BuildRequirementText(std::string& out, const STaskInfo& task, bool withTitle);
void BuildProgressText(std::string& out, const STaskSlot& slot, CGameUser* user, bool withTitle);
// Metres from the user to a grid point, as the location lines show them.
int32_t TaskDistanceMeters(const CGameUser* user, int32_t gridX, int32_t gridY);

class CTaskEntry : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "task";
    CTaskEntry() : CEntry(KEYWORD, true) {}
    // The NPC's finishable, acceptable and running tasks of the user as links;
    // empty when none. False for no user or NPC row, and (logged, buffer
    // untouched) when the text does not fit in the buffer.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
};
// Registers CTaskEntry under "task" with the NPC entry registry.
void RegisterTaskEntry();
