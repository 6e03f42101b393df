// The tooltip's attribute sections: an item's values as the viewer would get
// them, evaluated from the item class's and attribute rows' expressions, with
// the level preview that shows a value at another upgrade level.
#include "gs_item_clt.h"

#include "game_creature.h"
#include "game_formula.h"
#include "gs_item_attrib.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_tip_impl.h"
#include "gs_release_skill_side.h"
#include "qv_base.h"
#include "qv_log.h"

#include <algorithm>
#include <array>

using item_tip::CTipLines;
using item_tip::Format;
using item_tip::FormatKey;

// The walk goes character by character and stops at the first one that would pass maxBytes, so the
// result can end a byte short of the limit. For "ab" plus one double-byte character, a limit of 3
// stops at end 2, since 2 + 2 > 3, and gives "ab"; a limit of 4 gives the whole text.
std::string CutTipText(const std::string& text, size_t maxBytes) {
    size_t end = 0;
    // Whole characters only: a lead byte (0x81..0xFE) takes its trail with it.
    while (end < text.size()) {
        // Taken as unsigned because a plain char may be signed, and 0xBB would then be negative
        // and miss the lead-byte range.
        const unsigned char c = static_cast<unsigned char>(text[end]);
        // A lead byte that is the last byte of the text has no trail to take, so it counts as one
        // and end cannot run past the size.
        const size_t width = (c >= 0x81 && c <= 0xFE && end + 1 < text.size()) ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    return end == text.size() ? text : text.substr(0, end);
}

const char* TipText(const char* key) { return GetItemText(key); }

namespace item_tip {

// Appends to the last line, so callers open a line first and then add its pieces; with no line
// yet, one is opened here. The returned reference points into that line's vector, and a later Add
// to the same line can reallocate it, so don't keep it across calls.
ui::SRichTextItem& CTipLines::Add(const std::string& text, uint32_t color, const std::string& font, int32_t size) {
    if (m_text.Lines().empty()) NewLine();
    std::vector<ui::SRichTextItem>& items = m_text.Lines().back().items;
    items.emplace_back();
    ui::SRichTextItem& item = items.back();
    item.text = text;
    item.color = color;
    item.font = font;
    item.fontsize = size;
    return item;
}

bool Evaluate(qv_base::QvExpr* expr, CGameCreature* creature, CItemInstance* item, int32_t* value) {
    *value = 0;
    // An absent expression is the normal case for a class or row without that value. It returns
    // false with *value already 0, so callers need no null check of their own.
    if (!expr || !creature) return false;
    return GetReleaseSkillSide().RunExprFor(expr, creature, item, 0, value);
}

}  // namespace item_tip

namespace {

qv_base::QvLog* TipLog() { return qv_base::GetLogger(); }

// The item level of a class type at an upgrade level, at least 1.
int32_t ItemLevelAt(const CItemInstance* item, int32_t upgradeLevel) {
    const CItemClass* cls = item->GetItemClass();
    // Type 2 gains two item levels per upgrade, the others one, and upgrade 1 is the base in both.
    // With m_Level 20 at upgrade 5, type 2 gives 20 + 10 - 2 = 28 and another type 20 + 5 - 1 =
    // 24.
    const int32_t level = cls && cls->m_Type == 2 ? item->m_Level + 2 * upgradeLevel - 2
                                                  : item->m_Level + upgradeLevel - 1;
    return std::max(1, level);
}

// A level preview for one scope: begun by the constructor, ended by the
// destructor on every way out.
class CPreviewScope {
public:
    // The worn slot is looked up once and kept, so the destructor restores the same slot's cap
    // that the constructor changed. Creature and item are held as raw pointers and must outlive
    // the scope.
    CPreviewScope(CGameCreature* creature, CItemInstance* item, int32_t upgradeLevel)
        : m_pCreature(creature), m_pItem(item), m_nSlot(CGsItemClt::FindWornSlot(creature, item)) {
        m_bActive = CGsItemClt::BeginLevelPreview(&m_pRecord, creature, item, m_nSlot, upgradeLevel);
    }
    ~CPreviewScope() {
        // An inactive scope has changed nothing and has no record, and EndLevelPreview would log
        // an error for it.
        if (m_bActive) (void)CGsItemClt::EndLevelPreview(&m_pRecord, m_pCreature, m_pItem, m_nSlot);
    }
    // Not copyable: two scopes over one preview would both try to end it.
    CPreviewScope(const CPreviewScope&) = delete;
    CPreviewScope& operator=(const CPreviewScope&) = delete;
    bool IsActive() const { return m_bActive; }
    // The creature's level before the preview.
    int32_t GetSavedLevel() const { return m_pRecord ? m_pRecord->m_CreatureLevel : 0; }

private:
    CGameCreature* m_pCreature;
    CItemInstance* m_pItem;
    int32_t m_nSlot;
    std::unique_ptr<SLevelPreview> m_pRecord;
    bool m_bActive = false;
};

// The value of the expression with the item at its maximum upgrade level;
// false when it fails.
bool EvaluateAtMax(qv_base::QvExpr* expr, CGameCreature* creature, CItemInstance* item, int32_t* value) {
    // The maximum is read as an argument, before the constructor changes the item. The return
    // value is worked out while the scope is alive, so the expression sees the raised level and
    // the caller gets everything restored. If the preview does not begin, *value is left
    // untouched.
    CPreviewScope preview(creature, item, GetMaxUpgradeLevel(item));
    return preview.IsActive() && item_tip::Evaluate(expr, creature, item, value);
}

// The preview item: "msg_item_hint_max_begin", the value, "msg_item_hint_max_end".
void AddMaxItem(CTipLines& lines, const std::string& value, uint32_t color) {
    // Goes on the current line, so it must be called right after the line whose value it extends.
    lines.Add(std::string(TipText("msg_item_hint_max_begin")) + value + TipText("msg_item_hint_max_end"), color);
}

enum class ELineForm { PhyArmor, Plain, Percent, Element };
struct SAttribLine {
    int32_t slot;          // EAttribExpr
    // The form decides which other fields are read: element for Element, key for Plain and
    // Percent. Only Plain falls back on the party when the key is null, so a Percent row must have
    // a key.
    ELineForm form;
    const char* key;       // the name's key; null: chosen by party (main attribute)
    int32_t element;       // the damage type of an element slot
};
// The display order of the 25 slots.
constexpr SAttribLine ATTRIB_LINES[ATTRIB_EXPR_COUNT] = {
    {ATTRIB_PhyArmor, ELineForm::PhyArmor, nullptr, 0},
    {ATTRIB_MAttr, ELineForm::Plain, nullptr, 0},
    {ATTRIB_Con, ELineForm::Plain, "msg_con", 0},
    {ATTRIB_Str, ELineForm::Plain, "msg_str", 0},
    {ATTRIB_Dex, ELineForm::Plain, "msg_dex", 0},
    {ATTRIB_Wit, ELineForm::Plain, "msg_wit", 0},
    {ATTRIB_Dodge, ELineForm::Plain, "msg_dodge", 0},
    {ATTRIB_CriticalHit, ELineForm::Plain, "msg_chit", 0},
    {ATTRIB_Parry, ELineForm::Plain, "msg_parry", 0},
    {ATTRIB_DodgeRate, ELineForm::Percent, "msg_dodge", 0},
    {ATTRIB_CirticalHitRate, ELineForm::Percent, "msg_chit", 0},
    {ATTRIB_ParryRate, ELineForm::Percent, "msg_parry", 0},
    {ATTRIB_HpRecover, ELineForm::Plain, "msg_hp_reg", 0},
    {ATTRIB_MpRecover, ELineForm::Plain, "msg_mp_reg", 0},
    {ATTRIB_MagicArmor0, ELineForm::Element, nullptr, 0},
    {ATTRIB_MagicArmor1, ELineForm::Element, nullptr, 1},
    {ATTRIB_MagicArmor2, ELineForm::Element, nullptr, 2},
    {ATTRIB_MagicArmor3, ELineForm::Element, nullptr, 3},
    {ATTRIB_MagicArmor4, ELineForm::Element, nullptr, 4},
    {ATTRIB_MagicArmor5, ELineForm::Element, nullptr, 5},
    {ATTRIB_MagicArmor6, ELineForm::Element, nullptr, 6},
    {ATTRIB_TrumpMaxUpdateLevel, ELineForm::Plain, "msg_max_update_level", 0},
    {ATTRIB_ItemLevel, ELineForm::Plain, "msg_item_level", 0},
    {ATTRIB_ItemNeedLevel, ELineForm::Plain, "msg_item_needlevel", 0},
    {ATTRIB_MaxHpRate, ELineForm::Percent, "msg_hp", 0},
};

// The marker follows a space even when it is empty, so an identified line ends in a space: "+ 2
// strength ". A suffix added by the caller comes after that space.
std::string AttribLineText(const SAttribLine& line, int32_t value, int32_t party, const std::string& marker) {
    const size_t cap = TIP_TEXT_BYTES;
    switch (line.form) {
    case ELineForm::PhyArmor: return FormatKey(cap, "MSG_ARMOR_PHY_1", value, marker.c_str());
    case ELineForm::Element: {
        std::string name;
        GetDamageTypeName(uint32_t(line.element), name);
        return Format(cap, "+ %d %s%s %s", value, name.c_str(), TipText("msg_armor"), marker.c_str());
    }
    case ELineForm::Percent: return Format(cap, "+ %d%% %s %s", value, TipText(line.key), marker.c_str());
    case ELineForm::Plain: break;
    }
    // A null key means the main attribute, named by the item class's party: 1 is msg_str, 2 is
    // msg_dex, and any other value, 0 for a missing class included, is msg_wit.
    const char* key = line.key ? line.key : party == 1 ? "msg_str" : party == 2 ? "msg_dex" : "msg_wit";
    return Format(cap, "+ %d %s %s", value, TipText(key), marker.c_str());
}

}  // namespace

int32_t CGsItemClt::FindWornSlot(const CGameCreature* creature, const CItemInstance* item) {
    const CCreatureEquipments* equipment = creature && item ? creature->GetEquipments() : nullptr;
    // -1 stands for "not worn" throughout the preview code: the slot range checks then leave the
    // caps alone.
    if (!equipment) return -1;
    // This very item: a chat link's copy may carry the runtime id of a worn one.
    const int32_t slot = equipment->FindSlot(item->m_RuntimeId);
    return slot >= 0 && equipment->GetEquipment(slot) == item ? slot : -1;
}

// Saves the item's upgrade level, the creature's level and the slot's cap, then sets all three as
// if the item had the given upgrade. These are the live objects, so a true result must be followed
// by EndLevelPreview with the same creature, item and slot. End one preview before beginning
// another on the same record, or the first saved values are lost.
bool CGsItemClt::BeginLevelPreview(std::unique_ptr<SLevelPreview>* outRecord, CGameCreature* creature,
                                   CItemInstance* item, int32_t slot, int32_t upgradeLevel) {
    if (!outRecord) {
        if (qv_base::QvLog* log = TipLog()) log->Error("item tooltip: a level preview without a record is refused\n");
        return false;
    }
    if (!creature || !item) return false;
    auto record = std::make_unique<SLevelPreview>();
    record->m_UpgradeLevel = item->m_UpgradeLevel;
    record->m_CreatureLevel = creature->GetAttr().Level;
    CCreatureEquipments* equipment = creature->GetEquipments();
    const bool capped = equipment && slot >= 0 && slot < CCreatureEquipments::SLOT_COUNT;
    // Saved only for a slot in range; EndLevelPreview makes the same range check before it writes
    // the cap back.
    if (capped) record->m_SlotCap = equipment->GetSlotLevelCap(slot);
    // Clamped before the cast, since 256 would otherwise wrap to 0 in a uint8_t.
    item->SetUpgradeLevel(uint8_t(std::clamp(upgradeLevel, 0, 255)));
    // Uses the level the setter stored, not the argument, so the two cannot disagree.
    const int32_t level = ItemLevelAt(item, item->m_UpgradeLevel);
    creature->GetAttr().Level = int16_t(std::min(level, 32767));
    // The cap moves with the level because a worn item counts at most at its slot's cap. With a
    // cap of 21 and a preview at item level 24, the old cap would hold the value at 21.
    if (capped) equipment->SetSlotLevelCap(slot, uint8_t(std::min(level, 255)));
    *outRecord = std::move(record);
    return true;
}

// Puts back what the record holds and then empties it, so ending the same preview twice is a
// logged refusal and not a second restore. A null creature or item just skips its own part.
bool CGsItemClt::EndLevelPreview(std::unique_ptr<SLevelPreview>* record, CGameCreature* creature, CItemInstance* item,
                                 int32_t slot) {
    if (!record || !*record) {
        if (qv_base::QvLog* log = TipLog()) log->Error("item tooltip: the end of a level preview without its record is refused\n");
        return false;
    }
    const SLevelPreview& saved = **record;
    CCreatureEquipments* equipment = creature ? creature->GetEquipments() : nullptr;
    if (equipment && slot >= 0 && slot < CCreatureEquipments::SLOT_COUNT) equipment->SetSlotLevelCap(slot, saved.m_SlotCap);
    if (creature) creature->GetAttr().Level = saved.m_CreatureLevel;
    // Directly: the saved level was the item's, whatever the maximum says now.
    if (item) item->m_UpgradeLevel = saved.m_UpgradeLevel;
    // Last, because saved refers into the record.
    record->reset();
    return true;
}

void CGsItemClt::AddAttribLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item,
                                const SAttribAddtion* row, int32_t validCount, uint32_t color,
                                const std::string& prefix, const std::string& suffix, bool preview) {
    if (!creature || !item || !row) return;
    CTipLines lines(text);
    const CItemClass* cls = item->GetItemClass();
    const int32_t party = cls ? cls->m_Party : 0;
    int32_t index = 0;
    for (const SAttribLine& line : ATTRIB_LINES) {
        // Slots are visited in the table's display order, not in the order of m_Exprs, and
        // validCount counts in that same order. Moving a table row therefore changes which
        // attributes read as identified.
        qv_base::QvExpr* expr = row->m_Exprs[size_t(line.slot)].get();
        if (!expr) continue;
        // Every present slot takes its index, shown or not.
        ++index;
        int32_t value = 0;
        // A failed or negative value drops its line but has already used up its index. With
        // strength 2, agility 0, wits -1 and dodge rate 7 and validCount 3, wits is index 3 and
        // hidden, so the dodge rate is index 4 and shows as unidentified.
        if (!item_tip::Evaluate(expr, creature, item, &value) || value < 0) continue;
        const bool valid = index <= validCount;
        const uint32_t lineColor = valid ? color : TIP_COLOR_SECONDARY;
        const std::string marker = valid ? std::string() : std::string(TipText("MSG_NV_"));
        // An attribute worth 0 is still shown, as 1.
        const std::string body = AttribLineText(line, std::max(1, value), party, marker);
        // The body is capped on its own, but prefix and suffix can push the joined text over the
        // limit, so it is cut again as a whole.
        lines.Line(CutTipText(prefix + body + suffix, TIP_TEXT_BYTES - 1), lineColor);
        if (!preview) continue;
        int32_t max = 0;
        if (EvaluateAtMax(expr, creature, item, &max) && max >= 0)
            AddMaxItem(lines, Format(64, line.form == ELineForm::Percent ? "+%d%%" : "+%d", std::max(1, max)), lineColor);
    }
}

void CGsItemClt::AddEquipValueLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item,
                                    bool preview) {
    const CItemClass* cls = item ? item->GetItemClass() : nullptr;
    if (!creature || !cls) return;
    CTipLines lines(text);
    const size_t cap = TIP_TEXT_BYTES;
    // Extends the line just written, so each call follows directly on its own value's line. It
    // does nothing without preview, or when the value at the maximum fails or is negative.
    auto previewPlus = [&](qv_base::QvExpr* expr) {
        int32_t max = 0;
        if (preview && EvaluateAtMax(expr, creature, item, &max) && max >= 0)
            AddMaxItem(lines, Format(64, "+%d", std::max(1, max)), TIP_COLOR_NORMAL);
    };
    int32_t value = 0;
    // Evaluate resets value on entry, so one variable serves all the checks below without carrying
    // over an earlier result.
    if (item_tip::Evaluate(cls->m_pEquipPhyArmor.get(), creature, item, &value) && value > 0) {
        lines.Line(FormatKey(cap, "MSG_ARMOR_PHY_", value), TIP_COLOR_NORMAL);
        previewPlus(cls->m_pEquipPhyArmor.get());
    }
    // The five named elements (damage types 1..5); a failed one counts as 0.
    std::array<int32_t, 5> elements{};
    for (size_t i = 0; i < elements.size(); ++i)
        if (!item_tip::Evaluate(cls->m_pEquipElementArmor[i + 1].get(), creature, item, &elements[i])) elements[i] = 0;
    // All five are evaluated before any line is written, because equal values share one line with
    // the five names. Five zeros also count as equal, but go to the other branch, where each is
    // skipped and nothing shows.
    const bool same = std::all_of(elements.begin(), elements.end(), [&](int32_t v) { return v == elements[0]; });
    std::string name;
    if (same && elements[0] != 0) {
        lines.NewLine();
        lines.Add(Format(cap, "+ %d ", elements[0]), TIP_COLOR_NORMAL);
        for (size_t i = 0; i < elements.size(); ++i) {
            GetDamageTypeName(uint32_t(i + 1), name);
            // Colours are indexed from 0 and damage types from 1, so element i is named by type i
            // + 1.
            lines.Add(name, TIP_ELEMENT_COLORS[i]);
        }
        lines.Add(TipText("msg_armor"), TIP_COLOR_NORMAL);
        previewPlus(cls->m_pEquipElementArmor[1].get());
    } else {
        for (size_t i = 0; i < elements.size(); ++i) {
            if (elements[i] <= 0) continue;
            GetDamageTypeName(uint32_t(i + 1), name);
            lines.NewLine();
            lines.Add(Format(cap, "+ %d ", elements[i]), TIP_COLOR_NORMAL);
            lines.Add(name, TIP_ELEMENT_COLORS[i]);
            lines.Add(TipText("msg_armor"), TIP_COLOR_NORMAL);
            previewPlus(cls->m_pEquipElementArmor[i + 1].get());
        }
    }
    if (item_tip::Evaluate(cls->m_pEquipDps.get(), creature, item, &value) && value > 0) {
        lines.Line(FormatKey(cap, "MSG_DMG_", GetDamageMin(value), GetDamageMax(value)), TIP_COLOR_NORMAL);
        int32_t max = 0;
        // The damage preview is a range with its own text, so it does not go through previewPlus.
        if (preview && EvaluateAtMax(cls->m_pEquipDps.get(), creature, item, &max) && max >= 0)
            lines.Add(FormatKey(cap, "MSG_DMG_MAX_", GetDamageMin(max), GetDamageMax(max)), TIP_COLOR_NORMAL);
    }
    if (item_tip::Evaluate(cls->m_pEquipParry.get(), creature, item, &value) && value > 0) {
        lines.Line(FormatKey(cap, "MSG_PARRY_", value), TIP_COLOR_NORMAL);
        previewPlus(cls->m_pEquipParry.get());
    }
    if (item_tip::Evaluate(cls->m_pEquipDamageAbsorb.get(), creature, item, &value) && value > 0) {
        lines.Line(FormatKey(cap, "MSG_DMGABSORB_", value), TIP_COLOR_NORMAL);
        previewPlus(cls->m_pEquipDamageAbsorb.get());
    }
}

void CGsItemClt::AddColorAttribLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item,
                                     bool preview) {
    // Attribute 0 means the item has none. For other ids, a null row from GetColorAttrib or a null
    // creature is turned away inside AddAttribLines.
    if (!item || item->m_ColorAttrib == 0) return;
    AddAttribLines(text, creature, item, item->GetColorAttrib(), item->m_IdentifiedLines, GetItemColor(item), {}, {},
                   preview);
}

void CGsItemClt::AddSmithingBonusLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item,
                                       bool preview) {
    const CItemClass* cls = item ? item->GetItemClass() : nullptr;
    if (!cls || item->m_SmithingLevel == 0 || cls->m_Type < 1 || cls->m_Type > 10) return;
    // The same entry the equipment applies: element 0 is level 1.
    const uint16_t id = GetItemSmithingSettings().GetPlusAttrib(cls->m_Type <= 2, item->m_SmithingLevel);
    const CItemAttribMgr* attribs = id != 0 && GetItemSystem() ? GetItemSystem()->GetAttribMgr() : nullptr;
    const SAttribAddtion* row = attribs ? attribs->Find(id) : nullptr;
    if (!row) return;
    // 100 is above the 25 slots a row can have, so no bonus line is ever marked unidentified.
    AddAttribLines(text, creature, item, row, 100, GetItemColor(item),
                   FormatKey(TIP_TEXT_BYTES, "MSG_SMITHING_BONUS", int32_t(item->m_SmithingLevel)), {}, preview);
}

void CGsItemClt::AddGemLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item, bool) {
    if (!item) return;
    // Signed 64-bit, so that an expiry already past gives a negative difference and not a huge
    // unsigned one.
    const int64_t now = int64_t(GetHost().GetServerTime());
    const SAttribAddtion* rows[2] = {item->GetGemAttrib1(), item->GetGemAttrib2()};
    const uint32_t expiries[2] = {item->m_GemExpire1, item->m_GemExpire2};
    for (size_t i = 0; i < 2; ++i) {
        if (!rows[i]) continue;
        const int64_t left = int64_t(expiries[i]) - now;
        // Days are counted from 200 seconds before the expiry and a started day counts whole. With
        // 262800 seconds left, (262800 - 200) / 86400 + 1 = 4. At 200 seconds or less, an expiry
        // already past included, the text without a number is used.
        const std::string validity =
            left > 200 ? FormatKey(TIP_TEXT_BYTES, "MSG_ITEM_GEMMY_VALID", int32_t((left - 200) / 86400 + 1))
                       : std::string(TipText("MSG_ITEM_GEMMY_VALID_1"));
        AddAttribLines(text, creature, item, rows[i], 100, TIP_COLOR_GEM, TipText("MSG_ITEM_GEMMY"), validity, false);
    }
}
