#include "gs_skill_tip.h"

#include "game_creature.h"
#include "game_expression.h"
#include "game_expression_clt.h"
#include "game_formula.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_release_ctrl_clt.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_release_action.h"
#include "misc_duration.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qvui_richtext.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* Text(const char* key) { return GetGameMessageText(key); }

// The text cut to at most maxBytes bytes, at a whole GBK character.
std::string Cut(std::string text, size_t maxBytes) {
    size_t end = 0;
    while (end < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[end]);
        const size_t width = (c >= 0x81 && c <= 0xFE && end + 1 < text.size()) ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    if (end < text.size()) text.resize(end);
    return text;
}

// A language text (or a literal format) through the typed formatter, cut to
// fit the shared text buffer.
template <class... A>
std::string Format(const char* format, const A&... args) {
    CFormatter formatter(format != nullptr ? format : "");
    (formatter.Arg(args), ...);
    return Cut(formatter.Str(), SKILL_TIP_TEXT_BYTES - 1);
}

void AddLine(ui::QvUiRichText& text, const std::string& line, uint32_t color, const std::string& font = {},
             int32_t size = 0) {
    ui::SRichTextItem& item = text.Lines().emplace_back().items.emplace_back();
    item.text = line;
    item.color = color;
    item.font = font;
    item.fontsize = size;
}

void AddTitle(ui::QvUiRichText& text, const std::string& name) {
    AddLine(text, name, SKILL_TIP_TITLE_COLOR, Text("font_title"), int32_t(std::strtol(Text("font_s_18"), nullptr, 10)));
}

// The pieces of a description, reused by every call.
std::vector<std::string>& Pieces() {
    static std::vector<std::string> pieces = [] {
        std::vector<std::string> made;
        made.reserve(10);
        return made;
    }();
    return pieces;
}

// One line per line feed of the filled description, in the description colour.
void AddDescription(ui::QvUiRichText& text, const std::string& filled) {
    std::vector<std::string>& pieces = Pieces();
    pieces.clear();
    size_t start = 0;
    for (size_t at = filled.find('\n'); at != std::string::npos; at = filled.find('\n', start)) {
        pieces.push_back(filled.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(filled.substr(start));
    for (const std::string& piece : pieces) AddLine(text, Cut(piece, SKILL_TIP_TEXT_BYTES - 1), SKILL_TIP_DESC_COLOR);
}

// The engine's current release is put back however the text building leaves.
class CCurrentReleaseScope {
public:
    explicit CCurrentReleaseScope(CGameExpression& engine) : m_Engine(engine), m_pPrevious(engine.m_pRelease) {}
    ~CCurrentReleaseScope() { m_Engine.m_pRelease = m_pPrevious; }
    CCurrentReleaseScope(const CCurrentReleaseScope&) = delete;
    CCurrentReleaseScope& operator=(const CCurrentReleaseScope&) = delete;

private:
    CGameExpression& m_Engine;
    CReleaseAction* m_pPrevious;
};

// Fills the "$name$" fields with release as the engine's current release for
// each of them: a run ends by putting back the release it began inside, so
// it is set again before every field.
void ReplaceFieldsWithRelease(std::string& text, CReleaseAction& release) {
    size_t dollars = 0;
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) ++dollars;
    CGameExpression& engine = *GetGameExpression();
    if (dollars == 0 || dollars % 2 != 0) {
        // Nothing to fill, or a text the replacement refuses (and logs) whole.
        engine.m_pRelease = &release;
        Expr_ReplaceStr(text);
        return;
    }
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t open = text.find('$'); open != std::string::npos; open = text.find('$', from)) {
        const size_t close = text.find('$', open + 1);
        out.append(text, from, open - from);
        std::string field = text.substr(open, close - open + 1);
        engine.m_pRelease = &release;
        Expr_ReplaceStr(field);
        out += field;
        from = close + 1;
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

CGameUser* LocalUser() {
    if (CGsSkillClt* system = GetSkillClt()) return system->GetUser();
    return ::GetUser();
}

uint32_t LocalNow() {
    if (CGsSkillClt* system = GetSkillClt()) return system->GetHost().NowTick();
    return qv_base::qvNowTick;
}

}  // namespace

void BuildSkillTip(ui::QvUiRichText& text, CGameCreature*, CSkillInstance* skill) {
    BuildSkillTip(text, LocalUser(), skill, LocalNow());
}

void BuildSkillTip(ui::QvUiRichText& text, CGameUser* user, CSkillInstance* skill, uint32_t now) {
    text.Clear();
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (row == nullptr) return;
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;

    // The effective skill: the user's instance of the override the row names, when the user has it.
    CSkillInstance* effective = skill;
    if (row->m_pReplaceTalent != nullptr && skills != nullptr) {
        if (CSkillInstance* replaced = skills->GetSkill(row->m_pReplaceTalent->ID)) effective = replaced;
    }
    const CSkillClass* effectiveRow = effective->GetSkillClass();
    if (effectiveRow == nullptr) effectiveRow = row;

    AddTitle(text, row->Name);
    if (!row->IsPassive && row->m_ReleaseParam.DmgType != 0) {
        std::string damage;
        GetDamageTypeName(uint32_t(row->m_ReleaseParam.DmgType), damage);
        AddLine(text, Format(Text("MSG_SKILL_TYPE"), damage.c_str()), SKILL_TIP_LINE_COLOR);
    }
    if (row->IsTalent)
        AddLine(text, Format("%s %d/%d", Text("msg_level"), int32_t(skill->m_cLevel), row->SkillMaxLevel),
                SKILL_TIP_LINE_COLOR);

    if (!row->IsPassive && skills != nullptr) {
        const int32_t school = user->GetAttr().Party;
        AddLine(text,
                Format("%s: %d", Text(school == 1 || school == 2 ? "msg_energy" : "msg_mp"),
                       skills->UseSkill_UseMp(effective)),
                SKILL_TIP_LINE_COLOR);
        const int32_t range = skills->UseSkill_TargetRange(effective);
        if (range > 0) AddLine(text, Format("%s: %d", Text("MSG_DISTANCE"), range), SKILL_TIP_LINE_COLOR);

        bool preAct = false, loading = false, launch = false;
        skills->GetReleaseFlags(effective, &preAct, &loading, &launch);
        const DurationTextLookup lookup = &GetGameMessageText;
        if (preAct) {
            const int32_t ms = skills->UseSkill_PreTime(effective);
            AddLine(text, Cut(FormatDuration(EDurationFamily::PreTime, uint32_t(ms > 0 ? ms : 0), lookup),
                              SKILL_TIP_TEXT_BYTES - 1),
                    SKILL_TIP_LINE_COLOR);
        } else if (loading) {
            const int32_t ms = skills->UseSkill_LoadingTime(effective);
            AddLine(text, Cut(FormatDuration(EDurationFamily::LoadTime, uint32_t(ms > 0 ? ms : 0), lookup),
                              SKILL_TIP_TEXT_BYTES - 1),
                    SKILL_TIP_LINE_COLOR);
        } else {
            AddLine(text, Cut(Text("MSG_RELEASE"), SKILL_TIP_TEXT_BYTES - 1), SKILL_TIP_LINE_COLOR);
        }

        const int32_t cooldown = skills->UseSkill_CDTime(effective);
        if (cooldown > 0) {
            AddLine(text, Cut(FormatDuration(EDurationFamily::Cooldown, uint32_t(cooldown), lookup),
                              SKILL_TIP_TEXT_BYTES - 1),
                    SKILL_TIP_LINE_COLOR);
            // The clock wraps at 2^32: the end lies ahead when the signed difference does.
            const int32_t left = int32_t(skill->m_dwCDEnd - now);
            if (skill->m_dwCDEnd != 0 && left > 0)
                AddLine(text, Cut(FormatDuration(EDurationFamily::CooldownLeft, uint32_t(left), lookup),
                                  SKILL_TIP_TEXT_BYTES - 1),
                        SKILL_TIP_CD_LEFT_COLOR);
        }
        const int32_t realDamage = effectiveRow->m_ReleaseParam.RealDmgTime;
        if (realDamage > 0)
            AddLine(text, Format(Text("MSG_ULTRA_DMG"), int32_t(int64_t(realDamage) * 100 / 1000)),
                    SKILL_TIP_LINE_COLOR);
    }

    std::string desc = row->IsTalent ? row->TalentDesc : effectiveRow->Desc;
    if (desc.empty()) return;
    Expr_ReplaceStr(desc);
    AddDescription(text, desc);
}

void BuildEffectTip(ui::QvUiRichText& text, CGameCreature*, CEffectInstance* effect) {
    text.Clear();
    const CEffectClass* row = effect != nullptr ? effect->GetClass() : nullptr;
    if (row == nullptr) return;
    std::string desc = row->Desc;
    AddTitle(text, row->Name);
    if (desc.empty()) return;
    const int32_t param0 = effect->GetParam(0);
    const int32_t param1 = effect->GetParam(1);
    // Every run of a field ends by clearing the engine's current release: it
    // is put back whichever way the text is filled.
    CGameExpression& engine = *GetGameExpression();
    const CCurrentReleaseScope scope(engine);
    if (param0 != 0 || param1 != 0) {
        // Only carries the parameters for the fields: never initialised or started.
        CReleaseAction release(std::make_unique<CReleaseCtrl_Clt>(CReleaseAction::KIND_EFFECT));
        release.m_nKind = CReleaseAction::KIND_EFFECT;
        release.m_nId = effect->GetId();
        release.m_nEffectParam[0] = param0;
        release.m_nEffectParam[1] = param1;
        ReplaceFieldsWithRelease(desc, release);
    } else {
        Expr_ReplaceStr(desc);
    }
    AddDescription(text, desc);
}
