/*
 * Checks the keyword table directly, then through NPC rows. The first test registers, replaces and
 * removes keywords by hand. The fixture writes a small npc.csv, loads it and registers two probe
 * keywords, and its test lets InitFromClass turn each row's Func column into the entries of the
 * NPC's page. Both work on the same process-wide table, so each holds a ScopedKeywords that takes
 * the test keywords out again.
 */
#include "gs_npc_entry_registry.h"

#include "game_world.h"
#include "gs_npc.h"
#include "gs_skill_system.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A dialogue entry of a system above the NPC library, as such a system would register it.
class CProbeEntry final : public CInteractive::CEntry {
public:
    // The empty name shows that a name read later was set by CreateNpcEntry.
    CProbeEntry() : CEntry("", true) {}
    bool GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) override {
        // "probe" and its terminator take 6 bytes.
        if (size < 6) return false;
        std::memcpy(buffer, "probe", 6);
        return true;
    }
};

std::unique_ptr<CInteractive::CEntry> MakeProbe() { return std::make_unique<CProbeEntry>(); }

// Unregisters the test's keywords whatever the test's outcome.
struct ScopedKeywords {
    ~ScopedKeywords() {
        // Unregistering a keyword that is not there just returns false, so the list may name more
        // than a test has registered.
        for (const char* keyword : {"probe", "probe2", "empty"}) (void)UnregisterNpcEntry(keyword);
    }
};

TEST(NpcEntryRegistry, RegistersReplacesAndForgetsKeywords) {
    ScopedKeywords cleanup;
    // The library's own keywords are there from the start.
    for (const char* own : {"identify", "smithing", "enchant", "sethome", "life_skill"}) {
        SCOPED_TRACE(own);
        EXPECT_TRUE(IsNpcEntryRegistered(own));
        std::unique_ptr<CInteractive::CEntry> entry = CreateNpcEntry(own);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetName(), own);
    }

    EXPECT_FALSE(IsNpcEntryRegistered("probe"));
    EXPECT_EQ(CreateNpcEntry("probe"), nullptr);
    EXPECT_FALSE(RegisterNpcEntry("", &MakeProbe));
    // A default-made std::function is empty and is refused; the next check shows that the refused
    // call left no row behind.
    EXPECT_FALSE(RegisterNpcEntry("probe", NpcEntryCreator()));
    EXPECT_FALSE(IsNpcEntryRegistered("probe"));

    ASSERT_TRUE(RegisterNpcEntry("probe", &MakeProbe));
    std::unique_ptr<CInteractive::CEntry> made = CreateNpcEntry("probe");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "probe");   // named after its keyword, not by its class
    // The first entry is still alive here, so the second cannot have been given its address again.
    EXPECT_NE(CreateNpcEntry("probe").get(), made.get());   // a new entry per call

    // A second registration replaces the first; keywords match byte for byte.
    int calls = 0;
    // The lambda refers to a local of this test, so it must not run once the test is over; "probe"
    // is unregistered further down.
    ASSERT_TRUE(RegisterNpcEntry("probe", [&calls] {
        ++calls;
        return std::make_unique<CProbeEntry>();
    }));
    (void)CreateNpcEntry("probe");
    // One creation, one count: the earlier entries came from MakeProbe.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CreateNpcEntry("Probe"), nullptr);
    EXPECT_EQ(CreateNpcEntry("probe "), nullptr);

    // A creator that makes nothing gives nothing.
    ASSERT_TRUE(RegisterNpcEntry("empty", [] { return std::unique_ptr<CInteractive::CEntry>(); }));
    // The creator runs but returns null, so the naming step is skipped and the caller gets the
    // null.
    EXPECT_EQ(CreateNpcEntry("empty"), nullptr);

    const std::vector<std::string> keywords = GetNpcEntryKeywords();
    EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end()));
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), "probe"), keywords.end());

    EXPECT_TRUE(UnregisterNpcEntry("probe"));
    EXPECT_FALSE(UnregisterNpcEntry("probe"));
    EXPECT_EQ(CreateNpcEntry("probe"), nullptr);
}

// Loads the table before it registers the probes, so the Func keywords are looked up in the
// registry only when a test sets an NPC up.
struct NpcEntrySetUpTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        // The callback holds this fixture, and TearDown drops the recorder while the fixture still
        // exists.
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        // Row 1 names "probe" twice, row 2 has an unregistered keyword before its last one, and
        // row 3 has no keyword at all.
        files.Write("table/npc.csv",
                    "ID,Type,Name,Func\r\n"
                    "1,1,Registered,probe;identify;probe;probe2\r\n"
                    "2,1,Unknown,identify;probe;nosuch;probe2\r\n"
                    "3,1,Empty,\r\n");
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        // The load's own result is dropped, so this lookup is what tells that the table came in.
        ASSERT_NE(GetNpcRes(2), nullptr);
        ASSERT_TRUE(RegisterNpcEntry("probe", &MakeProbe));
        ASSERT_TRUE(RegisterNpcEntry("probe2", &MakeProbe));
        // Messages of the load must not count as messages of a test.
        logText.clear();
    }
    void TearDown() override {
        // The world shuts down while the tables are still loaded; they are released after it.
        world.Shutdown();
        GetSkillSystem()->ClearClasses();
        ReleaseAllResTables();
        rootLog.reset();
        EventSystemTest::TearDown();
    }
    CGameNpc* MakeNpc(int32_t row) {
        // The cast gives null both when nothing was made and when the object is no CGameNpc.
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        if (npc) npc->SetNpcId(row);
        return npc;
    }
    // Asks for the names in a fixed order, so the result tells which entries exist but not how
    // they are ordered. An NPC without a page gives an empty list.
    static std::vector<std::string> Names(CGameNpc* npc) {
        std::vector<std::string> names;
        CInteractive* page = npc->GetInteractive(false);
        if (!page) return names;
        for (const char* name : {"probe", "identify", "probe2", "nosuch"})
            if (page->HasEntry(name)) names.emplace_back(name);
        return names;
    }

    // Declared before the other members, so it is destroyed after them: the keywords go once
    // TearDown is done, and also when SetUp stopped at a failed assertion.
    ScopedKeywords cleanup;
    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;
    ResFiles files;
    CGameWorld world;
};

TEST_F(NpcEntrySetUpTest, ClassRowMakesEntriesInFileOrderAndFailsOnAnUnknownKeyword) {
    struct Case {
        int32_t row;
        bool ok;
        int32_t entries;
        std::vector<std::string> names;
        bool unknownLogged;
        bool duplicateLogged;
    };
    // Row 1 has four keywords; the second "probe" is refused and logged, yet the set-up succeeds
    // with 3 entries. Row 2 stops at "nosuch": the 2 entries made before it stay, and "probe2" is
    // not reached. Row 3 succeeds with none.
    const Case cases[] = {
        {1, true, 3, {"probe", "identify", "probe2"}, false, true},
        {2, false, 2, {"probe", "identify"}, true, false},
        {3, true, 0, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        logText.clear();
        CGameNpc* npc = MakeNpc(c.row);
        ASSERT_NE(npc, nullptr);
        EXPECT_EQ(npc->InitFromClass(), c.ok);
        CInteractive* page = npc->GetInteractive(false);
        // A missing page counts as 0 entries, which row 3 may rely on.
        EXPECT_EQ(page ? page->GetEntryCount() : 0, c.entries);
        EXPECT_EQ(Names(npc), c.names);
        EXPECT_EQ(Logged("File [npc.csv] Section [Func] \xB8\xF1\xCA\xBD\xB2\xBB\xBA\xCF\xB7\xA8"), c.unknownLogged)
            << logText;
        EXPECT_EQ(Logged("CInteractive::AddEntry:"), c.duplicateLogged) << logText;
    }
    // The page's text follows the file order of the entries.
    CGameNpc* npc = MakeNpc(1);
    ASSERT_TRUE(npc->InitFromClass());
    char text[CInteractive::TEXT_SIZE] = {};
    // Neither of the entries checked below reads the user id, so the NPC's own id will do.
    ASSERT_TRUE(npc->GetInteractive(false)->GetText(npc->GetId(), text, int32_t(sizeof(text))));
    const std::string page = text;
    const size_t probe = page.find("probe");
    const size_t identify = page.find("String:identify");
    ASSERT_NE(probe, std::string::npos) << page;
    ASSERT_NE(identify, std::string::npos) << page;
    // Only the positions in the text prove the order, as Names() cannot show it.
    EXPECT_LT(probe, identify);
}

}  // namespace
