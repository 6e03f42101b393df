/*
 * Pins the catalogue to fixed counts, formats, remote ids and class tables, so that an accidental
 * change to a declaration shows up as a failing number. The first tests walk the declared events
 * and classes; the later ones use small fixture classes that register themselves before main and
 * so stand in for game classes. The event set, event table and class registry are shared by the
 * whole process. Tests that need remote ids therefore number the set only if no other test has
 * done so.
 */
#include "qv_declarations.h"

#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <set>
#include <string>

using namespace qv_base;

namespace {

// The engine core declares 58 events of its own.
constexpr int ENGINE_EVENTS = 58;
// 201 client-to-server events, 233 server-to-client events and one that travels both ways.
constexpr int NETWORK_EVENTS = 435;

// The set numbered as the client numbers it at start-up.
QvEventSet* CatalogueSortedSet() {
    // Numbering closes the set to new events, so it happens once per process and later callers get
    // the set as it stands.
    QvEventSet* set = GetServerClientEventSet();
    if (!set->IsSorted()) {
        set->SetSide(0);
        set->SortAndNumber();
    }
    return set;
}

}  // namespace

// Counts events by owner and whole flag value, then checks that each one reached the engine's
// table and that exactly the network events belong to the set.
TEST(QvDeclarations, DeclaresEveryRowOnceWithTheTablesCountsByKind) {
    ASSERT_TRUE(qvDeclareAll());
    using Key = std::pair<QvDeclOwner, uint32_t>;
    std::map<Key, int> counts;
    std::set<std::string> names;
    for (const SDeclaredEvent& declared : qvDeclaredEvents()) {
        const QvEventDef* event = declared.m_pEvent;
        // The key is the complete flag value, not single bits, so the event with both directions
        // forms a group of its own instead of counting under each direction.
        ++counts[{declared.m_owner, event->GetFlags()}];
        EXPECT_TRUE(names.insert(event->GetName()).second) << event->GetName();
        // Entered in the table as itself: not folded into an engine or earlier declaration.
        EXPECT_GE(event->GetEventID(), 0) << event->GetName();
        // Looking the name up must lead back to this very object; another address would mean that
        // a different definition holds the name.
        EXPECT_EQ(QvEvent::FindEventDef(event->GetName()), event) << event->GetName();
        EXPECT_EQ(event->GetEventSet() != nullptr, event->IsNetwork()) << event->GetName();
        if (event->IsNetwork()) {
            EXPECT_EQ(event->GetEventSet(), GetServerClientEventSet());
        }
    }
    const std::map<Key, int> expected = {
        {{QvDeclOwner::Shared, 0}, 192},       {{QvDeclOwner::Shared, ED_COMMAND}, 7},
        {{QvDeclOwner::Shared, ED_C2S}, 201},  {{QvDeclOwner::Shared, ED_S2C}, 233},
        {{QvDeclOwner::Shared, ED_C2S | ED_S2C}, 1}, {{QvDeclOwner::Client, 0}, 70},
        {{QvDeclOwner::Client, ED_COMMAND}, 33},
    };
    EXPECT_EQ(counts, expected);
    // The sum of the groups above: 634 shared and 103 client events. As each name was inserted
    // once, it is also the number of distinct names.
    EXPECT_EQ(names.size(), 737u);
    // Counts every definition in the program, so an event defined only for a test would break this
    // line.
    EXPECT_EQ(QvEvent::GetEventDefCount(), 737 + ENGINE_EVENTS);
    EXPECT_EQ(GetServerClientEventSet()->GetEventCount(), NETWORK_EVENTS);
    EXPECT_EQ(QvEvent::FindEventSet("ServerClient"), GetServerClientEventSet());
}

// Checks a sample of events letter by letter, then applies the general format rules to the whole
// catalogue.
TEST(QvDeclarations, FormatsKeepTheirLettersAndRules) {
    struct Case {
        const char* name;
        const char* format;
        uint32_t flags;
    };
    const Case cases[] = {
        {"daz_cre_die", "ddciibbb", ED_S2C},
        {"vuv_update_bank_item", "biiibiii", ED_C2S},
        {"vuv_divide_a_item", "ccccccc", ED_C2S},
        {"TestRemote", "sm", ED_C2S | ED_S2C},
        {"s2c_chat_with_item", "ccdsSim", ED_S2C},
        {"user_accept_revive", "", ED_C2S},
        {"bag_item_removed", "piiiIii", 0},
        {"guild_destroyed", "Id", 0},
        {"RequestInitUser", "", ED_COMMAND},
        {"ToggelShortcut", "iiiii", ED_COMMAND},
        {"cre move", "p", 0},
        {"cre_leave_view", "d", ED_S2C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SDeclaredEvent* declared = qvFindDeclaredEvent(c.name);
        ASSERT_NE(declared, nullptr);
        EXPECT_STREQ(declared->m_pEvent->GetFormat(), c.format);
        EXPECT_EQ(declared->m_pEvent->GetFlags(), c.flags);
    }
    // Names are exact: case and blanks make other events.
    EXPECT_EQ(qvFindDeclaredEvent("Cre Move"), nullptr);
    EXPECT_EQ(qvFindDeclaredEvent("cre_move"), nullptr);
    // These two names differ only in the case of one letter and must stay two events.
    EXPECT_NE(qvFindDeclaredEvent("QV_C2S_ReCallPet"), qvFindDeclaredEvent("QV_C2S_RecallPet"));

    int empty = 0;
    for (const SDeclaredEvent& declared : qvDeclaredEvents()) {
        const std::string format = declared.m_pEvent->GetFormat();
        SCOPED_TRACE(declared.m_pEvent->GetName());
        // Eight letters is the longest format in the catalogue; "ddciibbb" of daz_cre_die reaches
        // it.
        EXPECT_LE(format.size(), 8u);
        if (format.empty()) ++empty;
        EXPECT_EQ(format.find_first_of("vVo"), std::string::npos);
        if (declared.m_pEvent->IsNetwork()) {
            // The letter p is kept to local events and m to network events, so a format with
            // either one shows which kind it belongs to.
            EXPECT_EQ(format.find('p'), std::string::npos);
        } else {
            EXPECT_EQ(format.find('m'), std::string::npos);
        }
        // Every command event that a key binding can raise starts with the invoker's integer.
        if (declared.m_owner == QvDeclOwner::Client && declared.m_pEvent->GetFlags() == ED_COMMAND) {
            // Limited to the client's commands: the shared command RequestInitUser has an empty
            // format and would fail. On an empty format substr(0, 1) gives an empty string, so
            // such a client command fails the comparison instead of throwing.
            EXPECT_EQ(format.substr(0, 1), "i");
        }
    }
    EXPECT_EQ(empty, 73);
}

// Remote ids follow from sorted names, so a new or renamed event moves the ids behind it. An event
// sorting just before c2s_chat would turn its id from 85 into 86, and both ends of a connection
// must then use the same catalogue.
TEST(QvDeclarations, NetworkEventsAreNumberedByByteOrderOfTheirNames) {
    QvEventSet* set = CatalogueSortedSet();
    ASSERT_EQ(set->GetEventCount(), NETWORK_EVENTS);
    EXPECT_FALSE(set->AddEvent(&g_evc2s_chat));   // closed once numbered
    for (int id = 1; id <= NETWORK_EVENTS; ++id) {
        const QvEventDef* event = set->GetEvent(id);
        ASSERT_NE(event, nullptr) << id;
        EXPECT_EQ(event->GetRemoteID(), id);
        // Ids begin at 1, so the first event has no predecessor. The strict comparison also rules
        // out two equal names.
        if (id > 1) {
            EXPECT_LT(std::strcmp(set->GetEvent(id - 1)->GetName(), event->GetName()), 0) << id;
        }
    }
    EXPECT_EQ(set->GetEvent(NETWORK_EVENTS + 1), nullptr);
    struct Anchor {
        const char* name;
        int id;
    };
    // Upper-case names sort before lower-case ones.
    const Anchor anchors[] = {
        {"QV_C2S_AddPoint", 1}, {"QV_C2S_ReCallPet", 16}, {"QV_C2S_RecallPet", 17}, {"TestRemote", 67},
        {"c2s_chat", 85},       {"c2s_team_dismiss", 99}, {"daz_cre_die", 124},    {"s2c_chat", 272},
        {"user_accept_revive", 307}, {"weapon_level_up", NETWORK_EVENTS},
    };
    // Fixed ids catch what the order check cannot: one event replaced by another keeps the count
    // and the order but shifts the events between them. ReCallPet comes before RecallPet because
    // 'C' (0x43) is less than 'c' (0x63).
    for (const Anchor& a : anchors) {
        EXPECT_EQ(qvFindDeclaredEvent(a.name)->m_pEvent->GetRemoteID(), a.id) << a.name;
    }
    // Local events keep remote id 0, which no network event uses.
    for (const SDeclaredEvent& declared : qvDeclaredEvents()) {
        if (!declared.m_pEvent->IsNetwork()) {
            EXPECT_EQ(declared.m_pEvent->GetRemoteID(), 0);
        }
    }
}

// Checks the class list by itself, without needing the classes to be registered.
TEST(QvDeclarations, ClassListMatchesTheRegistrationTables) {
    const auto classes = qvDeclaredClasses();
    ASSERT_EQ(classes.size(), 203u);
    std::map<uint16_t, std::string> ids;
    int abstract = 0;
    int withTable = 0;
    std::set<std::string> names;
    for (const SDeclaredClass& c : classes) {
        EXPECT_TRUE(names.insert(c.m_szName).second) << c.m_szName;
        // Zero means that a class has no id and may repeat; any other id must belong to one class
        // only.
        if (c.m_wId != 0) {
            EXPECT_TRUE(ids.emplace(c.m_wId, c.m_szName).second) << c.m_szName;
        }
        abstract += c.m_bAbstract;
        if (c.m_iTableSize > 0) ++withTable;
        for (int i = 0; i < c.m_iTableSize; ++i) {
            // The search covers the engine's own events too, so a table may name one that is not
            // in the catalogue.
            EXPECT_NE(QvEvent::FindEventDef(c.m_pszTable[i]), nullptr) << c.m_szName << " " << c.m_pszTable[i];
        }
    }
    EXPECT_EQ(abstract, 32);
    EXPECT_EQ(withTable, 36);
    const std::map<uint16_t, std::string> gameObjects = {
        {1001, "CGameObject"}, {1002, "CGameWorld"},  {1003, "CGameScene"},       {1004, "CGameCreature"},
        {1005, "CGameUser"},   {1006, "CGameNpc"},    {1008, "CGameDoor"},        {1009, "CGamePickNpc"},
        {1010, "CGameFlagNpc"}, {1011, "CGameWarAttackerFlagNpc"}, {1012, "CGameWarControlFlagNpc"},
    };
    EXPECT_EQ(ids, gameObjects);
    // Runs one past each end of the range, so 1000 and 1013 must be refused, as must the gap at
    // 1007.
    for (uint16_t id = 1000; id <= 1013; ++id) {
        EXPECT_EQ(qvIsGameObjectClassId(id), gameObjects.count(id) == 1) << id;
    }

    const SDeclaredClass* user = qvFindDeclaredClass("CGameUser");
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->m_szBase, "CGameCreature");
    // The size is asserted first because index 14 below is the last valid entry.
    ASSERT_EQ(user->m_iTableSize, 15);
    EXPECT_STREQ(user->m_pszTable[0], "TestRemote");
    EXPECT_STREQ(user->m_pszTable[14], "VUV_PetSkillAutoChanged");
    EXPECT_TRUE(qvFindDeclaredClass("CGsItem")->m_bAbstract);
    EXPECT_FALSE(qvFindDeclaredClass("CGsItemClt")->m_bAbstract);
}

// The receivers of server events and the classes' tables tell the same story.
TEST(QvDeclarations, ServerEventReceiversAgreeWithTheClassTables) {
    // Works in one direction: an event that names a class as receiver must stand in that class's
    // table. A table entry that no event points back to goes unnoticed.
    int byTable = 0, byListener = 0, byNothing = 0;
    std::set<std::string> tableClasses;
    for (const SDeclaredEvent& declared : qvDeclaredEvents()) {
        // Tests the bit rather than the whole value, so TestRemote, which travels both ways, is
        // included.
        if ((declared.m_pEvent->GetFlags() & ED_S2C) == 0) continue;
        const std::string receiver = declared.m_szReceivedBy;
        const char* name = declared.m_pEvent->GetName();
        if (receiver == "nothing") {
            ++byNothing;
        } else if (receiver.find("(listener)") != std::string::npos) {
            ++byListener;
        } else {
            ++byTable;
            tableClasses.insert(receiver);
            const SDeclaredClass* cls = qvFindDeclaredClass(receiver);
            ASSERT_NE(cls, nullptr) << receiver;
            EXPECT_TRUE(std::any_of(cls->m_pszTable, cls->m_pszTable + cls->m_iTableSize,
                                    [&](const char* e) { return std::strcmp(e, name) == 0; }))
                << name << " is missing from the table of " << receiver;
        }
    }
    EXPECT_EQ(byTable, 188);   // with "TestRemote", which the user object's table takes
    EXPECT_EQ(byListener, 42);
    // The three groups add up to 234: the 233 server-to-client events and TestRemote.
    EXPECT_EQ(byNothing, 4);
    EXPECT_EQ(tableClasses.size(), 24u);
}

// Test fixture classes: a stand-in game-object root under its registered name,
// a game object that may come from the wire and a class that may not.
class CWireRoot : public QvObject {
    QV_OBJECT_DECLARE(CWireRoot)
};
// Registered as "CGameObject" because qvIsWireCreatableClass looks up that name, which makes this
// class the root the other fixtures are measured against. It is also compared with the catalogue,
// where its id, base and empty table have to agree.
QV_EVENT_MAP_NONE(CWireRoot)
QvClassType CWireRoot::s_classType("CGameObject", 1001, int32_t(sizeof(CWireRoot)), &qvCreateObjectOf<CWireRoot>,
                                   &QvObject::s_classType, CWireRoot::s_aEventMap);

// Meets both wire conditions: it derives from the root and has an id in the permitted range. Its
// own name is not in the class list, so the comparison with the list passes it by.
class CWireNpc : public CWireRoot {
    QV_OBJECT_DECLARE(CWireNpc)
};
QV_EVENT_MAP_NONE(CWireNpc)
QV_OBJECT_IMPLEMENT(CWireNpc, CWireRoot, 1006);

// Has a permitted id but the wrong ancestry, so only the derivation test can refuse it.
class CWireStranger : public QvObject {
    QV_OBJECT_DECLARE(CWireStranger)
};
QV_EVENT_MAP_NONE(CWireStranger)
QV_OBJECT_IMPLEMENT(CWireStranger, QvObject, 1008);

// The opposite case: the ancestry is right and 406 lies outside the permitted range, so only the
// id test can refuse it.
class CWireSceneThing : public CWireRoot {
    QV_OBJECT_DECLARE(CWireSceneThing)
};
QV_EVENT_MAP_NONE(CWireSceneThing)
QV_OBJECT_IMPLEMENT(CWireSceneThing, CWireRoot, 406);

// A user class registered by hand with a wrong base and a partial table.
class CWireUser : public CWireRoot {
    QV_OBJECT_DECLARE(CWireUser)
public:
    // The parameters follow the event's format: "sm" gives a text and a packet. The bodies are
    // empty because the tests read only the table and raise neither event.
    void OnTest(const char*, QvMemPacket*) {}
    void OnSit(int8_t) {}
};
// The order of these entries matters, since the check compares tables position by position: the
// first agrees with the list and the second does not. The id 1005 below is the listed one, so two
// of the three comparisons fail.
QV_EVENT_MAP_BEGIN(CWireUser)
QV_EVENT_HANDLER(g_evTestRemote, &CWireUser::OnTest)
QV_EVENT_HANDLER(g_evuser_sit, &CWireUser::OnSit)
QV_EVENT_MAP_END()
QvClassType CWireUser::s_classType("CGameUser", 1005, int32_t(sizeof(CWireUser)), &qvCreateObjectOf<CWireUser>,
                                   &CWireRoot::s_classType, CWireUser::s_aEventMap);

// Needs no set-up, because the fixtures register during static initialisation. Of the listed names
// only CGameObject and CGameUser are registered, and only the latter differs.
TEST(QvDeclarations, RegisteredClassesAreCheckedAgainstTheList) {
    const std::vector<std::string> problems = qvCheckRegisteredClasses();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "CGameUser: base CGameObject, listed CGameCreature");
    // rfind with position 0 is a test for a prefix. Only the start is compared because the listed
    // table goes on for 15 events.
    EXPECT_EQ(problems[1].rfind("CGameUser: event table \"TestRemote\" \"user_sit\", listed \"TestRemote\" "
                                "\"QV_C2S_Interactive\"", 0), 0u) << problems[1];
}

TEST(QvDeclarations, OnlyGameObjectsOfTheProtocolsIdsComeFromTheWire) {
    qvObjectSystemInit();
    // No fixture takes 1007, the id left out of the protocol's range, so there is nothing to find
    // or create.
    EXPECT_EQ(QvClassType::CreateObjectById(1007), nullptr);
    EXPECT_EQ(QvClassType::FindById(1007), nullptr);
    // The root itself is accepted, so IsDerivedFrom must count a class as derived from itself.
    EXPECT_TRUE(qvIsWireCreatableClass(&CWireRoot::s_classType));
    EXPECT_TRUE(qvIsWireCreatableClass(&CWireNpc::s_classType));
    EXPECT_FALSE(qvIsWireCreatableClass(&CWireStranger::s_classType));     // right id, not a game object
    EXPECT_FALSE(qvIsWireCreatableClass(&CWireSceneThing::s_classType));   // a game object, id not allowed
    EXPECT_FALSE(qvIsWireCreatableClass(&QvObject::s_classType));
    EXPECT_FALSE(qvIsWireCreatableClass(nullptr));
    // Installs the filter that the next two lines go through. Calling it here keeps the test
    // independent of whether another one ran first.
    ASSERT_TRUE(qvDeclareAll());
    EXPECT_TRUE(GetServerClientEventSet()->AcceptsObjectClass(&CWireNpc::s_classType));
    EXPECT_FALSE(GetServerClientEventSet()->AcceptsObjectClass(&CWireStranger::s_classType));

    // The classes whose code is not linked here are listed as not registered.
    const auto missing = qvUnregisteredClasses();
    // 203 listed classes less CGameObject and CGameUser; the other fixtures have names outside the
    // list and do not change the count.
    EXPECT_EQ(missing.size(), 201u);
    EXPECT_TRUE(std::none_of(missing.begin(), missing.end(),
                             [](const SDeclaredClass* c) { return std::strcmp(c->m_szName, "CGameObject") == 0; }));
    qvObjectSystemShutdown();
}

// Key bindings raise events by name, and only command events.
TEST(QvDeclarations, OnlyCommandEventsAreFoundByTheirCommandName) {
    int commands = 0;
    for (const SDeclaredEvent& declared : qvDeclaredEvents()) {
        const QvEventDef* found = QvEvent::FindCommandEvent(declared.m_pEvent->GetName());
        // Holds in both directions: each command must be found, and an event with any other flags
        // must not be, even though its name exists.
        EXPECT_EQ(found != nullptr, declared.m_pEvent->GetFlags() == ED_COMMAND) << declared.m_pEvent->GetName();
        commands += found != nullptr;
    }
    // Seven shared and 33 client commands.
    EXPECT_EQ(commands, 40);
    EXPECT_EQ(QvEvent::FindCommandEvent("ConnectServer"), nullptr);
    ASSERT_NE(QvEvent::FindCommandEvent("ToggleItem"), nullptr);
    EXPECT_STREQ(QvEvent::FindCommandEvent("ToggleItem")->GetFormat(), "i");
    EXPECT_EQ(QvEvent::FindCommandEvent("toggleitem"), nullptr);
}
