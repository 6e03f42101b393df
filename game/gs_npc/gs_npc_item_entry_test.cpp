/*
 * Compares the lines of the four item entries, alone and joined on an NPC's page, with text built
 * here. The fixture installs Lookup as the text source, so titles and fonts do not depend on a
 * loaded language table. Changing g_pTitle during a test acts as a change of language and shows
 * which entries keep their first text.
 */
#include "gs_npc_item_entry.h"

#include "gs_item_table.h"
#include "gs_npc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Tests may change this; SetUp puts it back, so no test sees the title of another.
const char* g_pTitle = "Identify";

const char* Lookup(const char* key) {
    std::string_view k(key);
    // Three keys share one title, so the lines of these entries differ only in their links.
    if (k == "MSG_IDENTIFY" || k == "MSG_SMITHING" || k == "MSG_ENCHANT") return g_pTitle;
    if (k == "MSG_SETHOME") return "Home";
    if (k == "font_title") return "kai";
    if (k == "font_s_17") return "17";
    // An unknown key comes back as its own text, so it would show up in a compared line.
    return key;
}

// Must match the built line byte for byte, spaces included, because the tests compare whole
// strings.
std::string Line(const char* title, const char* link) {
    return std::string("<Line/><Line><Items> <Item type=\"TEXT\" text=\"") + title +
           "\" font=\"kai\" fontsize=\"17\" color=\"#ffff7733\" hlink=\"" + link + "\" /> </Items></Line>";
}

struct ItemEntryTest : ::testing::Test {
    void SetUp() override {
        g_pTitle = "Identify";
        SetItemTextLookup(&Lookup);
        npc.SetNpcId(1203);
    }
    // The lookup is set globally and would otherwise stay in place for later tests.
    void TearDown() override { SetItemTextLookup(nullptr); }
    // The marker for a refusal keeps it apart from an empty text. The '#' filling makes stale
    // bytes visible should an entry write no terminator.
    std::string Text(CInteractive::CEntry& entry, CGameCreature* owner, int32_t size = 512) {
        std::string buffer(size_t(size), '#');
        if (!entry.GetEntryText(owner, 7, buffer.data(), size)) return "<refused>";
        return buffer.c_str();
    }
    CGameNpc npc;
};

TEST_F(ItemEntryTest, EachEntryWritesItsLineWithItsLink) {
    CItemIdentifyEntry identify;
    CItemSmithingEntry smithing;
    CItemEnchantEntry enchant;
    CItemHomeStoneEntry home;
    CGameCreature plain;
    const struct {
        const char* label;
        const char* name;
        CInteractive::CEntry* entry;
        CGameCreature* owner;
        std::string expected;
    } cases[] = {
        {"identify", "identify", &identify, &npc, Line("Identify", "String:identify:NA?NA=0")},
        {"smithing", "smithing", &smithing, &npc, Line("Identify", "String:smithing:NA?NA=0")},
        {"enchant", "enchant", &enchant, &npc, Line("Identify", "String:enchant:NA?NA=0")},
        {"home point", "sethome", &home, &npc, Line("Home", "String:sethome:home?npc=1203")},
        {"home point of a creature without a row", "sethome", &home, &plain, Line("Home", "String:sethome:home?npc=0")},
        {"home point without an owner", "sethome", &home, nullptr, Line("Home", "String:sethome:home?npc=0")},
    };
    // The last two cases both expect npc=0: one owner has no row, the other is null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.entry->GetName(), c.name);
        EXPECT_TRUE(c.entry->IsOwned());
        EXPECT_EQ(Text(*c.entry, c.owner), c.expected);
    }
}

TEST_F(ItemEntryTest, FixedEntriesKeepTheirFirstTextTheOthersFollowTheLanguage) {
    CItemIdentifyEntry identify;
    CItemSmithingEntry smithing;
    CItemEnchantEntry enchant;
    (void)Text(identify, &npc);
    (void)Text(smithing, &npc);
    (void)Text(enchant, &npc);
    // The calls above have already made identify and smithing keep "Identify"; enchant builds its
    // line again and so takes the new title.
    g_pTitle = "Changed";
    EXPECT_EQ(Text(identify, &npc), Line("Identify", "String:identify:NA?NA=0"));
    EXPECT_EQ(Text(smithing, &npc), Line("Identify", "String:smithing:NA?NA=0"));
    EXPECT_EQ(Text(enchant, &npc), Line("Changed", "String:enchant:NA?NA=0"));
    // The fixture set row 1203; the link has to name the row the NPC has at the time of the call.
    npc.SetNpcId(44);
    CItemHomeStoneEntry home;
    EXPECT_EQ(Text(home, &npc), Line("Home", "String:sethome:home?npc=44"));
}

TEST_F(ItemEntryTest, ALineThatDoesNotFitIsRefusedWhole) {
    CItemHomeStoneEntry home;
    const std::string full = Line("Home", "String:sethome:home?npc=1203");
    // One byte more than the text, for the terminator; one byte less than this must be refused.
    const int32_t exact = int32_t(full.size()) + 1;
    const struct {
        int32_t size;
        bool fits;
    } cases[] = {{exact, true}, {exact - 1, false}, {1, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer has its full length whatever size is passed, so a write beyond the passed
        // size would show as a changed '#'.
        std::string buffer(size_t(exact), '#');
        EXPECT_EQ(home.GetEntryText(&npc, 7, buffer.data(), c.size), c.fits);
        if (c.fits) EXPECT_EQ(std::string(buffer.c_str()), full);
        else EXPECT_EQ(buffer, std::string(size_t(exact), '#'));   // nothing written
    }
    // A null buffer is refused whatever the size.
    EXPECT_FALSE(home.GetEntryText(&npc, 7, nullptr, 100));
}

TEST_F(ItemEntryTest, ThePageJoinsTheEntriesAndStopsBeforeOneThatDoesNotFit) {
    CInteractive* page = npc.GetInteractive(true);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->AddEntry(new CItemIdentifyEntry));
    ASSERT_TRUE(page->AddEntry(new CItemHomeStoneEntry));
    const std::string identify = Line("Identify", "String:identify:NA?NA=0");
    const std::string home = Line("Home", "String:sethome:home?npc=1203");
    std::string buffer(CInteractive::TEXT_SIZE, '\0');
    ASSERT_TRUE(page->GetText(7, buffer.data(), CInteractive::TEXT_SIZE));
    // The page puts a break between the two lines and none after the last.
    EXPECT_EQ(std::string(buffer.c_str()), identify + "<br/>" + home);
    // Room for the first line, the break and a little more: the second line
    // is left out, not cut.
    const int32_t size = int32_t(identify.size() + 5 + 10);
    // The size counts 5 bytes for the break and 10 spare ones, far too few for the home line.
    // GetText still succeeds, and the break written before the refused entry stays in the text.
    ASSERT_TRUE(page->GetText(7, buffer.data(), size));
    EXPECT_EQ(std::string(buffer.c_str()), identify + "<br/>");
}

}  // namespace
