/*
 * Builds the rich-text tip for one effect in a local string and appends it only once complete, so
 * a refused call leaves the caller's text as it was.
 */
#include "gs_skill_effect_tip.h"

#include "gs_skill_class.h"
#include "gs_skill_instance.h"
#include "misc_rich_text.h"

bool BuildEffectTip(const CGameCreature* creature, const CEffectInstance* effect, std::string& out) {
    const CEffectClass* row = effect ? effect->GetClass() : nullptr;
    if (!creature || !row) return false;
    std::string doc;
    RichTextBegin(doc);
    RichTextAddColorLine(doc, row->Name, RICH_TEXT_TITLE_COLOR);
    if (!row->Desc.empty()) RichTextAddColorLine(doc, row->Desc, RICH_TEXT_LINE_COLOR);
    RichTextEnd(doc);
    out += doc;
    return true;
}
