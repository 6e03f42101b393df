// The item tooltip: the lines every window that shows an item puts in its
// hint, built from local data only (the item, its class, the viewer and the
// local user). Three layouts by the class type: small pets, diamonds and the
// main layout of 29 conditional lines.
#include "gs_item_clt.h"

#include "game_client.h"
#include "game_creature.h"
#include "game_formula.h"
#include "game_scene.h"
#include "game_user.h"
#include "guild.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_suit.h"
#include "gs_item_tip_impl.h"
#include "gs_release_expr.h"
#include "gs_release_skill_side.h"
#include "gs_skill_class.h"
#include "gs_skill_system.h"
#include "kbxb_scene.h"
#include "misc_duration.h"
#include "qv_sys.h"
#include "qvui_image.h"
#include "res_loader.h"
#include "res_npc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using item_tip::CTipLines;
using item_tip::Format;
using item_tip::FormatKey;

namespace {

// These values are compared with the class's m_Type. 50 and 61 select a layout of their own in
// BuildItemTip, while 80, 97 and 108 only switch single lines of the main layout.
constexpr int32_t ITEM_TYPE_SMALL_PET = 50;
constexpr int32_t ITEM_TYPE_DIAMOND = 61;
constexpr int32_t ITEM_TYPE_RELEASE_NO_TIMES = 80;
constexpr int32_t ITEM_TYPE_TELEPORT_TO = 97;
constexpr int32_t ITEM_TYPE_MARKED_CELL = 108;
constexpr int32_t SMALL_PET_KIND_EFFECTS = 5;
// Both limits are parameter counts, not indexes: a count of 19 is what makes p[18] readable in
// BuildSmallPetTip.
constexpr size_t SMALL_PET_PARAMS = 3;
constexpr size_t SMALL_PET_EFFECT_PARAMS = 19;

// What every line of one tooltip shares.
struct STipContext {
    // The context borrows everything it points to and lives for one BuildItemTip call, so nothing
    // may keep it afterwards.
    CGsItemClt& system;
    CTipLines& lines;
    // The viewer and the user may each be null, so lines that depend on them test first. The item
    // is non-null by the time a context exists.
    CGameCreature* viewer;
    CGameUser* user;
    CItemInstance* item;
    const CItemClass& cls;
    std::string titleFont;
    int32_t titleSize = 0;
    int32_t smallSize = 0;
};

// Font sizes are read from the text table. The text "18" gives 18, and text that does not start
// with a number gives 0.
int32_t TextInt(const char* key) { return int32_t(std::strtol(TipText(key), nullptr, 10)); }

void AddTitle(STipContext& c, uint32_t color) { c.lines.Line(c.cls.Name, color, c.titleFont, c.titleSize); }

// Step 4 of the main layout, shared by the small pet.
void AddBindLine(STipContext& c) {
    // Slot 0 only keeps the index equal to m_Bind; the range test below never reads it.
    static constexpr const char* BIND_KEYS[4] = {nullptr, "MSG_ITEM_BINDED", "MSG_ITEM_BIND_PICK", "MSG_ITEM_BIND_EQUIP"};
    // An enchant attribute wins over the bind state: an enchanted item with m_Bind 2 shows
    // MSG_ENCHANT and not MSG_ITEM_BIND_PICK. A bind value outside 1..3 gives no key.
    const char* key = c.item->m_EnchantAttrib != 0                     ? "MSG_ENCHANT"
                      : c.item->m_Bind >= 1 && c.item->m_Bind <= 3 ? BIND_KEYS[c.item->m_Bind]
                                                                   : nullptr;
    // A missing key and an empty text both end as "", so neither leaves a blank line in the tip.
    const char* text = key ? TipText(key) : "";
    if (*text) c.lines.Line(text, TIP_COLOR_BIND);
}

void AddDesc(STipContext& c) {
    if (!c.cls.Desc.empty()) c.lines.Line(CutTipText(c.cls.Desc, TIP_TEXT_BYTES - 1), TIP_COLOR_DESC);
}

// A small pet reads parameter 0 (kind), the second byte of parameter 1
// (level) and, for kind 5, parameters 4..18; an item carrying fewer shows the
// lines its parameters hold and reads nothing past them.
void BuildSmallPetTip(STipContext& c) {
    AddTitle(c, TIP_COLOR_NORMAL);
    AddBindLine(c);
    const std::vector<int32_t>& p = c.item->m_Param;
    if (p.size() >= SMALL_PET_PARAMS) {
        // The mask drops the bytes above the second one, and any sign bits the shift brings down.
        // For example, 0x0A03 shifts to 0x0A, which is level 10.
        const int32_t level = (p[1] >> 8) & 0xff;
        c.lines.Line(std::string(TipText("msg_small_pet_lev")) + std::to_string(level), TIP_COLOR_SECONDARY, {},
                     c.smallSize);
    }
    // The size is tested before p[0] is read, and it also covers each index used in this block, up
    // to 18.
    if (p.size() >= SMALL_PET_EFFECT_PARAMS && p[0] == SMALL_PET_KIND_EFFECTS) {
        std::string names;
        const CGsSkill* skills = GetSkillSystem();
        // Parameters 9 to 18 are effect ids. An id without an effect class is skipped, so if none
        // resolves, or there is no skill system, names stays empty and the "none" text is shown.
        for (size_t i = 9; i <= 18; ++i)
            if (const CEffectClass* effect = skills ? skills->FindEffectClass(p[i]) : nullptr) names += effect->Name + " ";
        c.lines.Line(CutTipText(std::string(TipText("msg_small_pet_effect")) +
                                    (names.empty() ? std::string(TipText("msg_small_pet_effect_none")) : names),
                                TIP_TEXT_BYTES - 1),
                     TIP_COLOR_DESC);
        c.lines.Line(FormatKey(TIP_PET_ATTR_BYTES, "msg_small_pet_attr", uint32_t(p[4]), uint32_t(p[5]),
                               uint32_t(p[6]), uint32_t(p[7]), uint32_t(p[8])),
                     TIP_COLOR_DESC);
    }
    AddDesc(c);
}

// A diamond's value is the first four bytes of its first binary parameter;
// without them only the title shows.
void BuildDiamondTip(STipContext& c) {
    AddTitle(c, TIP_COLOR_NORMAL);
    const std::vector<SBinParam>& bins = c.item->m_BinParam;
    // All three tests are needed before the bytes are read: a parameter exists, it holds at least
    // four bytes, and its data pointer is set.
    if (bins.empty() || bins[0].m_Length < 4 || !bins[0].m_pData) return;
    const uint8_t* b = bins[0].m_pData.get();
    // The lowest byte comes first: 10 27 00 00 in hex gives 0x2710, which is 10000. Each byte is
    // widened to unsigned before its shift so that a high b[3] does not shift into the sign bit of
    // an int.
    const int32_t value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    c.lines.Line(std::string(TipText("msg_diamond_hint_head")) + std::to_string(value), TIP_COLOR_NORMAL, {},
                 c.smallSize);
}

// Adds up to two independent requirements, force credit and guild contribution, each as a heading
// and a detail line in one colour. A null need adds nothing, and neither does a force id that is 0
// or has no resource.
void AddNeedLines(STipContext& c, const SBusinessNeed* need) {
    if (!need) return;
    const SForce* force = need->m_ForceId != 0 ? GetForceRes(need->m_ForceId) : nullptr;
    if (force) {
        // The clamp only keeps the text key within msg_credit_show_0 to msg_credit_show_10. The
        // test below compares the unclamped credit level.
        const int32_t level = std::clamp(need->m_CreditLevel, 0, 10);
        const bool met = c.user && c.user->GetForceLevel(need->m_ForceId) >= need->m_CreditLevel;
        const uint32_t color = met ? TIP_COLOR_NORMAL : TIP_COLOR_UNMET;
        const std::string show = "msg_credit_show_" + std::to_string(level);
        c.lines.Line(TipText("msg_bussiness_need_credit"), color);
        c.lines.Line(FormatKey(TIP_TEXT_BYTES, "msg_bussiness_need_credit2", force->name.c_str(), TipText(show.c_str())),
                     color);
    }
    if (need->m_GuildContribute > 0) {
        // Without a user or a guild membership the contribution counts as unmet.
        const SGuildMember* member = c.user ? c.user->GetGuildMember() : nullptr;
        const uint32_t color =
            member && member->m_nContribute >= need->m_GuildContribute ? TIP_COLOR_NORMAL : TIP_COLOR_UNMET;
        c.lines.Line(TipText("msg_bussiness_need_credit"), color);
        c.lines.Line(FormatKey(TIP_TEXT_BYTES, "msg_bussiness_need_guildcontribute", need->m_GuildContribute), color);
    }
}

void AddPriceLine(STipContext& c, uint32_t price) {
    // The whole price stays on one line: NewLine starts it, and the label, amounts and coin
    // pictures are appended with Add.
    c.lines.NewLine();
    c.lines.Add(std::string(TipText(c.cls.m_bCountable ? "MSG_ITEM_PRICE_ALL" : "MSG_ITEM_PRICE")) + "      ",
                TIP_COLOR_NORMAL);
    // The order must match the three amounts of SplitMoney, since one index reads both arrays.
    static constexpr const char* IMAGES[3] = {"ic_gold", "ic_ag", "ic_cu"};
    const int32_t* money = SplitMoney(price);
    ui::IUiImageFactory* images = c.system.GetHost().GetImageFactory();
    for (size_t i = 0; i < 3; ++i) {
        // Zero amounts are left out together with their picture, so when all three are zero only
        // the label remains.
        if (money[i] == 0) continue;
        c.lines.Add(std::to_string(money[i]), TIP_COLOR_NORMAL);
        ui::IUiImage* image = images ? images->LoadImage(IMAGES[i]) : nullptr;
        // A picture that cannot be loaded costs only the icon; its amount has already been added.
        if (!image) continue;
        ui::SRichTextItem& picture = c.lines.Add({}, 0xffffffffu);
        picture.type = ui::SRichTextItem::IMAGE;
        picture.SetPicture(image);
        // Gives back the reference taken by LoadImage, which must wait until SetPicture has been
        // handed the image.
        image->Release();
    }
}

// Step 19: the durations of a used item's release.
void AddReleaseTimes(STipContext& c, uint32_t now) {
    const SReleaseParam& release = c.cls.m_ReleaseParam;
    CGameCreature* viewer = c.viewer;
    // A formula that fails to evaluate counts as 0, so the tip is still built.
    auto evaluate = [&](qv_base::QvExpr* expr) {
        int32_t value = 0;
        if (!item_tip::Evaluate(expr, viewer, c.item, &value)) value = 0;
        return value;
    };
    const DurationTextLookup lookup = &TipText;
    // Exactly one of three lines is added: the pre-act time wins over the loading time, and
    // MSG_RELEASE stands in when the release has neither. Negative times are raised to 0 before
    // the unsigned cast, where -1 would become 4294967295.
    if (release.m_bHasPreAct)
        c.lines.Line(FormatDuration(EDurationFamily::PreTime, uint32_t(std::max(0, evaluate(release.PreTime.get()))), lookup),
                     TIP_COLOR_NORMAL);
    else if (release.m_bHasLoading)
        c.lines.Line(FormatDuration(EDurationFamily::LoadTime, uint32_t(std::max(0, evaluate(release.LoadingTime.get()))),
                                    lookup),
                     TIP_COLOR_NORMAL);
    else
        c.lines.Line(TipText("MSG_RELEASE"), TIP_COLOR_NORMAL);
    const int32_t cooldown = evaluate(release.CDTime.get());
    if (cooldown > 0) c.lines.Line(FormatDuration(EDurationFamily::Cooldown, uint32_t(cooldown), lookup), TIP_COLOR_NORMAL);
    // The signed difference keeps working when the tick counter wraps: with an end of 5 and a now
    // of 4294967290 it gives 11 ticks left. A cooldown that is over gives zero or less.
    const int32_t left = int32_t(c.item->m_CooldownEnd - now);
    // An end of 0 means no cooldown is set, so it must be excluded apart from the difference.
    if (c.item->m_CooldownEnd != 0 && left > 0)
        c.lines.Line(FormatDuration(EDurationFamily::CooldownLeft, uint32_t(left), lookup), TIP_COLOR_CD_LEFT);
}

// Step 17: where a marked-cell teleport item takes its user.
void AddMarkedCell(STipContext& c) {
    // The caller has checked that there are exactly two parameters, the cell's two coordinates, so
    // p[0] and p[1] can be read here.
    const std::vector<int32_t>& p = c.item->m_Param;
    float x = 0, y = 0;
    const CGameScene* scene = c.viewer ? c.viewer->GetScene() : nullptr;
    // Without a viewer, scene or scene data, x and y stay 0 and the line below shows those zeros.
    if (const KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr) data->CellToWorld(p[0], p[1], &x, &y);
    std::string area;
    // The area is looked up only while the local user is outside dungeons and guild territories.
    // Otherwise the name stays empty but the coordinates are still shown.
    if (c.user && c.user->GetDungeonId() == 0 && c.user->GetGuildTerr() == 0)
        area = c.system.GetHost().GetAreaName(c.viewer, x, y);
    c.lines.Line(FormatKey(TIP_TEXT_BYTES, "msg_item_telpos_to", area.c_str(), int32_t(x), int32_t(y)), TIP_COLOR_NORMAL);
}

void AddSuitLines(STipContext& c) {
    // The caller enters only when the class has a suit, so the pointer is used without a test.
    const SItemSuit* suit = c.cls.m_pSuit;
    const CCreatureEquipments* worn = c.viewer ? c.viewer->GetEquipments() : nullptr;
    // This count of worn pieces drives both the heading and the split between active and inactive
    // bonuses below. With no equipment it is 0.
    const int32_t n = worn ? worn->CountSuitItems(suit->ID) : 0;
    c.lines.NewLine();
    c.lines.Line(Format(TIP_SHORT_TEXT_BYTES, "%s (%d/%d)", suit->Name.c_str(), n, int32_t(suit->Items.size())),
                 TIP_COLOR_SUIT_NAME);
    for (int32_t classId : suit->Items) {
        const CItemClass* piece = GetItemSystem() ? GetItemSystem()->FindItemClass(classId) : nullptr;
        // A piece without a class gets no line, though the total in the heading still includes it.
        if (!piece) continue;
        const bool wearing = worn && worn->FindByClassId(classId) != nullptr;
        c.lines.Line(Format(TIP_SHORT_TEXT_BYTES, "  %s", piece->Name.c_str()),
                     wearing ? TIP_COLOR_SUIT_WORN : TIP_COLOR_SUIT_MISSING);
    }
    // k is the number of worn pieces a bonus needs. Actions are indexed by k and hints by k - 1,
    // so the bonus for three pieces reads m_Actions[3] and m_Hints[2]. With two pieces worn, that
    // bonus shows as "(3)" in the missing colour, while the one for two drops its number and takes
    // the suit colour.
    for (int32_t k = 1; k <= SUIT_MAX_ITEMS; ++k) {
        if (!suit->m_Actions[size_t(k)]) continue;
        const std::string& hint = suit->m_Hints[size_t(k - 1)];
        if (n < k)
            c.lines.Line(Format(TIP_SHORT_TEXT_BYTES, "(%d)%s: %s", k, TipText("ITEM_SUIT"), hint.c_str()),
                         TIP_COLOR_SUIT_MISSING);
        else
            c.lines.Line(Format(TIP_SHORT_TEXT_BYTES, "%s: %s", TipText("ITEM_SUIT"), hint.c_str()), TIP_COLOR_SUIT);
    }
}

// Step 28: the values at the next upgrade level.
void AddNextUpgrade(STipContext& c) {
    CGameCreature* viewer = c.viewer;
    CItemInstance* item = c.item;
    const int32_t slot = CGsItemClt::FindWornSlot(viewer, item);
    std::unique_ptr<SLevelPreview> saved;
    // An item at upgrade level 4 is previewed at 5. The value lines below must run between Begin
    // and End, and a return added in between would skip EndLevelPreview. If the preview cannot
    // begin, the section is left out.
    if (!CGsItemClt::BeginLevelPreview(&saved, viewer, item, slot, item->m_UpgradeLevel + 1)) return;
    // The viewer's level from before the preview, kept in the saved state, is the one to compare
    // with the required level.
    const int32_t realLevel = saved->m_CreatureLevel;
    c.lines.NewLine();
    c.lines.Line(TipText("MSG_NEXT_UPLEV"), TIP_COLOR_NORMAL);
    // Read while the preview is active, so the requirement belongs to the next level and not to
    // the current one.
    const int32_t useLevel = GetUseLevel(item);
    c.lines.Line(FormatKey(TIP_TEXT_BYTES, "MSG_NEED_USER_LEV", useLevel),
                 realLevel < useLevel ? TIP_COLOR_NEXT_LEVEL_UNMET : TIP_COLOR_NORMAL);
    // The same helpers as in the main layout, called with true for the preview where BuildMainTip
    // passes false.
    c.system.AddEquipValueLines(c.lines.Text(), viewer, item, true);
    c.system.AddColorAttribLines(c.lines.Text(), viewer, item, true);
    c.system.AddGemLines(c.lines.Text(), viewer, item, true);
    (void)CGsItemClt::EndLevelPreview(&saved, viewer, item, slot);
}

void BuildMainTip(STipContext& c, const uint32_t* price, const SBusinessNeed* need, bool hideSmithing, uint32_t now) {
    CItemInstance* item = c.item;
    const CItemClass& cls = c.cls;
    const int32_t type = cls.m_Type;
    const bool trump = type == 1 || type == 2;
    const size_t cap = TIP_TEXT_BYTES;
    // The item level and the level it counts for where the viewer wears it.
    const int32_t itemLevel = item->GetItemLevel();
    // Unworn items count in full. A worn one is limited by its slot: item level 60 in a slot
    // capped at 50 gives an effective level of 50, which feeds the valid level and the hit below.
    int32_t effective = itemLevel;
    const int32_t wornSlot = CGsItemClt::FindWornSlot(c.viewer, item);
    // A slot of 0 or more implies a viewer with equipment, which is why the next line follows both
    // pointers untested.
    if (wornSlot >= 0) {
        const int32_t slotCap = c.viewer->GetEquipments()->GetSlotLevelCap(wornSlot);
        if (itemLevel >= slotCap) effective = slotCap;
    }

    // 1. Title.
    c.lines.NewLine();
    // Added with Add and not Line, so that the level and smithing suffixes land on the title's own
    // line.
    c.lines.Add(cls.Name, GetItemColor(item), c.titleFont, c.titleSize);
    if (trump) c.lines.Add(FormatKey(cap, "MSG_ITEM_LEVEL_IS", int32_t(item->m_UpgradeLevel)), TIP_COLOR_SECONDARY);
    // The hidden form is shown even at smithing level 0, so it tells nothing about the real value.
    if (hideSmithing) c.lines.Add("  +? ", TIP_COLOR_SECONDARY);
    else if (item->m_SmithingLevel > 0)
        c.lines.Add(Format(64, "  +%d ", int32_t(item->m_SmithingLevel)), TIP_COLOR_SECONDARY);
    // 2, 3. The shop row's requirements; 4. bind; 5. price.
    AddNeedLines(c, need);
    AddBindLine(c);
    // The price is a pointer so that a price of 0 still gets its line, while null means no price
    // line.
    if (price) AddPriceLine(c, *price);
    // 6. The equipment part.
    if (cls.m_UseType == 1 && c.viewer && c.viewer->GetEquipments()) {
        std::string part = CCreatureEquipments::GetEquipPartName(c.viewer->GetEquipments()->GetEquipSlot(item));
        if (type == 1 && GetGameSpecialSettings().bTrumpDmgLevelSwitch)
            part += FormatKey(cap, "MSG_TRUMP_DMGLEV_HINT", cls.m_DamageLevel);
        if (!part.empty()) c.lines.Line(CutTipText(part, cap - 1), TIP_COLOR_NORMAL);
    }
    // 7. Party.
    if (cls.m_Party != 5) {
        std::string party;
        GetPartyName(uint32_t(cls.m_Party), party);
        const bool same = c.viewer && c.viewer->GetAttr().Party == cls.m_Party;
        c.lines.Line(party, same ? TIP_COLOR_PARTY : TIP_COLOR_UNMET);
    }
    // 8-12. Trump levels, smithing failures and the hit.
    if (trump) {
        c.lines.Line(FormatKey(cap, "MSG_ITEM_NIMBUS_IS", item->m_PracticeNimbus, 2u * item->GetUpgradeNimbus()),
                     TIP_COLOR_NIMBUS);
        const int32_t max = GetMaxUpgradeLevel(item);
        if (max > 0) c.lines.Line(FormatKey(cap, "MSG_ITEM_MAX_UPDATE_LEV", max), TIP_COLOR_NORMAL);
    }
    // True only for a worn item that its slot holds back.
    if (effective < itemLevel) {
        // Converts the capped item level to an upgrade level. With m_Level 40 and an effective
        // level of 50, type 2 gives 10 / 2 + 1 = 6, since each upgrade spans two item levels, and
        // other types give 10 + 1 = 11. Results below 1 are not shown.
        const int32_t valid = type == 2 ? (effective - item->m_Level) / 2 + 1 : effective - item->m_Level + 1;
        if (valid >= 1) c.lines.Line(FormatKey(cap, "MSG_TRUMP_VALID_LEV", valid), TIP_COLOR_NORMAL);
    }
    if (item->m_SmithingFails > 0)
        c.lines.Line(FormatKey(cap, "MSG_ITEM_SMITHING_FAIL_COUNT", int32_t(item->m_SmithingFails)), TIP_COLOR_NORMAL);
    // The extra level is added after the slot cap: an effective level of 50 with 2 extra gives 5 *
    // 52 = 260.
    if (trump)
        c.lines.Line(FormatKey(cap, "MSG_ITEM_HIT_IS", 5 * (effective + GetItemExtraLevel(item))), TIP_COLOR_NORMAL);
    // 13. Equipment values; 14. what wearing it does.
    c.system.AddEquipValueLines(c.lines.Text(), c.viewer, item, false);
    if (cls.m_pEquipAction) {
        char text[TIP_TEXT_BYTES] = {};
        if (GetReleaseExprManager().GetListText(cls.m_pEquipAction.get(), text, int(sizeof(text)))) {
            const std::string all(text, strnlen(text, sizeof(text) - 1));
            size_t start = 0;
            while (start <= all.size()) {
                // Without a further newline, find returns npos and min turns it into the text's
                // end; start then passes the size and the loop stops. Blank lines are dropped, so
                // "a\n\nb" gives two lines.
                const size_t end = std::min(all.find('\n', start), all.size());
                if (end > start) c.lines.Line(all.substr(start, end - start), TIP_COLOR_NORMAL);
                start = end + 1;
            }
        }
    }
    // 15-18. Mounts and teleports.
    if (type == CGsItemClt::ITEM_TYPE_RIDE) {
        const int32_t speed = CGameCreature::GetRideSpeed(item->m_SmithingLevel, item->m_ClassId);
        c.lines.Line(Format(cap, "+ %d%% %s", speed, TipText("msg_movspeed")), TIP_COLOR_NORMAL);
    }
    if (type == ITEM_TYPE_TELEPORT_TO) {
        const std::string dest = c.system.GetHost().GetTeleportDestName();
        if (!dest.empty()) c.lines.Line(FormatKey(TIP_SHORT_TEXT_BYTES, "msg_item_autotel_to", dest.c_str()), TIP_COLOR_NORMAL);
    }
    // Two parameters show the destination, and none shows the click-to-mark hint further down.
    // Other counts show neither.
    if (type == ITEM_TYPE_MARKED_CELL && item->m_Param.size() == 2) AddMarkedCell(c);
    if (type == CGsItemClt::ITEM_TYPE_TELEPORT) {
        const std::string dest = c.system.GetHost().GetSceneReturnName(c.viewer);
        if (!dest.empty()) c.lines.Line(FormatKey(cap, "msg_item_autotel_to", dest.c_str()), TIP_COLOR_NORMAL);
    }
    // 19. A used item's times.
    if (cls.m_UseType == 2 && type != ITEM_TYPE_RELEASE_NO_TIMES) AddReleaseTimes(c, now);
    // 20. Colour attribute and smithing bonus.
    c.system.AddColorAttribLines(c.lines.Text(), c.viewer, item, false);
    c.system.AddSmithingBonusLines(c.lines.Text(), c.viewer, item, false);
    // 21-23. The local user's requirements.
    const int32_t needLevel = item->m_NeedLevelBonus + cls.m_EquipNeedLevel;
    // Levels of 1 or below are not worth a line. This requirement and the next two are judged
    // against the local user, not the viewer, and count as unmet without a user.
    if (needLevel > 1) {
        const bool met = c.user && c.user->GetAttr().Level >= needLevel;
        c.lines.Line(FormatKey(cap, "MSG_NEED_USER_LEV", needLevel), met ? TIP_COLOR_NORMAL : TIP_COLOR_UNMET);
    }
    if (cls.m_EquipNeedGodLevel > 1) {
        const bool met = c.user && c.user->GetAttr().GodLevel >= cls.m_EquipNeedGodLevel;
        c.lines.Line(FormatKey(cap, "MSG_NEED_GODLEV", cls.m_EquipNeedGodLevel), met ? TIP_COLOR_NORMAL : TIP_COLOR_UNMET);
    }
    if (cls.m_pEquipCondition) {
        char text[TIP_TEXT_BYTES] = {};
        qv_base::QvExpr* condition = cls.m_pEquipCondition.get();
        const std::string sentence =
            condition->GetText(text, int(sizeof(text))) ? std::string(text, strnlen(text, sizeof(text) - 1)) : std::string();
        std::string error;
        // Only a result of 1 counts as met. The error text is required by the call but not shown;
        // the condition's own sentence is, and colour carries the verdict.
        const bool met = c.user && GetReleaseSkillSide().CheckCondition(condition, c.user, item, &error) == 1;
        if (!sentence.empty()) c.lines.Line(sentence, met ? TIP_COLOR_NORMAL : TIP_COLOR_UNMET);
    }
    // 24. Gems; 25. time limit; 26. description; 27. the mark hint.
    c.system.AddGemLines(c.lines.Text(), c.viewer, item, false);
    // An expiry of 0 means no time limit. A time that cannot be converted to local time gets no
    // line either.
    if (item->m_ExpireTime != 0) {
        QvSysLocalTime t;
        if (qvSysLocalTimeOf(int64_t(item->m_ExpireTime), t))
            c.lines.Line(FormatKey(cap, "MSG_TIMELIMIT", t.year, t.month, t.day, t.hour, t.minute),
                         IsItemExpired(item) ? TIP_COLOR_UNMET : TIP_COLOR_NORMAL);
    }
    AddDesc(c);
    if (type == ITEM_TYPE_MARKED_CELL && item->m_Param.empty())
        c.lines.Line(TipText("msg_item_telpos_clicktomark"), TIP_COLOR_MARK);
    // 28. The next upgrade level.
    if ((type == 1 || item->GetItemType() == 2) && item->m_UpgradeLevel < GetMaxUpgradeLevel(item)) AddNextUpgrade(c);
    // 29. The suit.
    if (cls.m_pSuit) AddSuitLines(c);
}

}  // namespace

// Clears the text, gathers the shared context and hands over to one of three layouts by class
// type. The price, the shop requirements and hideSmithing reach only the main layout.
void CGsItemClt::BuildItemTip(ui::QvUiRichText& text, CGameCreature* viewer, CItemInstance* item, const uint32_t* price,
                              const SBusinessNeed* need, bool hideSmithing) {
    // Clearing comes before the item test, so a null item or one without a class leaves an empty
    // tip and not the previous one.
    text.Clear();
    const CItemClass* cls = item ? item->GetItemClass() : nullptr;
    if (!cls) return;
    CTipLines lines(text);
    // The initialisers follow the field order of STipContext, so reordering its fields means
    // reordering this list.
    STipContext c{*this, lines, viewer, GetUser(), item, *cls, TipText("font_title"), TextInt("font_s_18"),
                  TextInt("font_s_12")};
    const uint32_t now = GetHost().NowTick();
    if (cls->m_Type == ITEM_TYPE_SMALL_PET) BuildSmallPetTip(c);
    else if (cls->m_Type == ITEM_TYPE_DIAMOND) BuildDiamondTip(c);
    else BuildMainTip(c, price, need, hideSmithing, now);
}
