#pragma once
// The two dialogue entries the NPC library writes itself: "talk" (the NPC's
// greeting: its row's "DefTalk", else the AI script's default talk) and
// "pet" (the pet panel's link, offered at once when it is the only entry).
// Both are registered in the entry registry from the start. Main thread only.
#include "interactive.h"

#include <string>

class CTalkEntry final : public CInteractive::CEntry {
public:
    CTalkEntry() : CEntry("talk", true) {}
    // Nothing for a viewer that is no player, an owner that is no NPC or is a
    // player's pet; an empty text when the owner will not talk with the user.
    // Otherwise the talk text as one line of the rich text (escaped, colour
    // codes applied). False when the NPC has no row, the script fails
    // (logged) or the line does not fit.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    // The text of the last line written.
    const std::string& GetLastText() const { return m_strLastText; }

private:
    std::string m_strLastText;
    std::string m_strLine;   // kept for its room
};

// The line's keys are the pet panel's own and go out as they are.
class CNpcPetEntry final : public CInteractive::CEntry {
public:
    CNpcPetEntry() : CEntry("pet", true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
};
