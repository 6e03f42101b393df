#pragma once
// The tooltips of skills and effects: BuildSkillTip fills a rich text with a
// skill of the local user as the skill window, the shortcut bar and the pet
// windows show it (title, damage type, talent level, cost, range, phase
// time, cooldown and the remaining cooldown, real damage, description);
// BuildEffectTip with an effect on a creature as the buff icons show it. Every
// text comes from the language tables by key and is filled by the typed
// formatter (a language text is never a printf format); "$name$" fields of a
// description are filled by the client expressions. A line longer than the
// 4096-byte text buffer is cut at a whole double-byte character. Main thread
// only: the description's split pieces are one list every call reuses.
#include <cstddef>
#include <cstdint>

namespace ui {
class QvUiRichText;
}
class CEffectInstance;
class CGameCreature;
class CGameUser;
class CSkillInstance;

// Colours of the tooltip lines (AARRGGBB).
constexpr uint32_t SKILL_TIP_TITLE_COLOR = 0xFF77AA00u;
constexpr uint32_t SKILL_TIP_LINE_COLOR = 0xFFE0E0E0u;
constexpr uint32_t SKILL_TIP_CD_LEFT_COLOR = 0xFFDDCC11u;
constexpr uint32_t SKILL_TIP_DESC_COLOR = 0xFF00AADDu;
// The text buffer a formatted line must fit, terminator included.
constexpr size_t SKILL_TIP_TEXT_BYTES = 4096;

// Clears text and fills the skill's lines for the local user (the running
// skill client's user) at the engine clock; the creature is not read. Nothing
// but the cleared text without a skill or its row.
void BuildSkillTip(ui::QvUiRichText& text, CGameCreature* creature, CSkillInstance* skill);
// The same for the given user at the given millisecond tick (the window's
// own user and clock). Without a user or its skill container only the title,
// the talent line and the description are shown.
void BuildSkillTip(ui::QvUiRichText& text, CGameUser* user, CSkillInstance* skill, uint32_t now);

// Clears text and fills the effect's title and description; nothing more
// without an effect or its row. An effect with a non-zero parameter 0 or 1
// lends them to the description's fields through a temporary effect release
// that is the expression engine's current release while the text is built;
// the engine's previous current release comes back on every path.
void BuildEffectTip(ui::QvUiRichText& text, CGameCreature* creature, CEffectInstance* effect);
