// The registered item and skill sides, with the neutral ones in their place
// until the game registers its own.
#include "gs_release_item_side.h"
#include "gs_release_skill_side.h"

namespace {
IReleaseItemSide g_NeutralItemSide;
IReleaseSkillSide g_NeutralSkillSide;
IReleaseItemSide* g_pItemSide = &g_NeutralItemSide;
IReleaseSkillSide* g_pSkillSide = &g_NeutralSkillSide;
}  // namespace

IReleaseItemSide& GetReleaseItemSide() { return *g_pItemSide; }
void SetReleaseItemSide(IReleaseItemSide* side) { g_pItemSide = side ? side : &g_NeutralItemSide; }

IReleaseSkillSide& GetReleaseSkillSide() { return *g_pSkillSide; }
void SetReleaseSkillSide(IReleaseSkillSide* side) { g_pSkillSide = side ? side : &g_NeutralSkillSide; }
