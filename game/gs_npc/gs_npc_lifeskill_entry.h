#pragma once
// The dialogue entry through which an NPC teaches life skills: a title line
// and one hyperlink line per skill of the NPC row's "LifeSkill" list that has
// a skill row. Skill names are escaped for the rich text. Main thread only.
#include "interactive.h"

#include <cstdint>
#include <string>
#include <vector>

class CNpcLifeSkillEntry final : public CInteractive::CEntry {
public:
    CNpcLifeSkillEntry() : CEntry("life_skill", true) {}
    // False (buffer untouched) without an NPC row or when the text does not fit whole.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;

    // The entry's text for a list of skill ids.
    static std::string BuildText(const std::vector<int32_t>& skillIds);
};
