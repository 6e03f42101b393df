/*
 * Exercises the object model on a small class family: a chain of three classes for inheritance,
 * and single classes for typed arguments, archives and a refusing factory. The event maps and
 * class records are set up as static data before the tests run, so each test works on the same
 * registry. Handlers report through the g_objectCalls list or through fields of their object, and
 * errors are read back from the fixture's log text. The tests then follow an object's life:
 * lookup, creation, event delivery, serialisation, member variables and removal.
 */
#include "qv_object.h"

#include "qv_archive.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_mem_packet_archive.h"
#include "qv_memory.h"
#include "qv_var.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using namespace qv_base;
using qv_test::EventSystemTest;

namespace {

// The format string holds one letter for each argument; "d" goes with the int parameter of
// OnSpeak.
QvEventDef g_evSpeak("test_obj_speak", "d");
QvEventDef g_evPoke("test_obj_poke", "");
// The four letters follow the parameters of CTyped::OnTyped in order: float, char, pointer, 16-bit
// word.
QvEventDef g_evTyped("test_obj_typed", "fcpw");
// No event map in these tests names this event, so sending it takes the path without a handler.
QvEventDef g_evUnhandled("test_obj_unhandled", "d");

// Handlers append here in the order they run, so one comparison checks both who was called and
// when. It is shared by the tests and must be emptied between them.
std::vector<std::string> g_objectCalls;

// Handles both test events itself and is the base whose map the derived classes inherit. Its
// OnCreated sets a flag that stays false in an object made without a factory.
class CAnimal : public QvObject {
    QV_OBJECT_DECLARE(CAnimal)
public:
    void OnSpeak(int value) { g_objectCalls.push_back("animal speak " + std::to_string(value)); }
    void OnPoke() { g_objectCalls.push_back("animal poke"); }
    void OnCreated() override { m_bCreated = true; }
    bool m_bCreated = false;
};

// Replaces only the speak handler. OnSpeak is not virtual: the entry in CDog's event map selects
// it, and g_evPoke still resolves to CAnimal's handler.
class CDog : public CAnimal {
    QV_OBJECT_DECLARE(CDog)
public:
    void OnSpeak(int value) { g_objectCalls.push_back("dog speak " + std::to_string(value)); }
    int32_t m_iHp = 7;
};

// Adds no handlers, which makes it the case of a class that can use its base's dispatch table
// unchanged.
class CPuppy : public CDog {
    QV_OBJECT_DECLARE(CPuppy)
};

// An ordinary C++ class that could be constructed directly; only the factory in its record refuses
// to make one.
class CAbstractThing : public QvObject {
    QV_OBJECT_DECLARE(CAbstractThing)
};

// Typed handler parameters: a float arrives as a float, a pointer as a pointer.
class CTyped : public QvObject {
    QV_OBJECT_DECLARE(CTyped)
public:
    // Stores what arrives, so the test can compare each parameter after its trip through an
    // untyped event word.
    void OnTyped(float f, char c, const int* p, uint16_t w) {
        m_fValue = f;
        m_cValue = c;
        m_pValue = p;
        m_wValue = w;
    }
    float m_fValue = 0;
    char m_cValue = 0;
    const int* m_pValue = nullptr;
    uint16_t m_wValue = 0;
};

// An object that writes itself: an id of the game-object range.
class CItemRecord : public QvObject {
    QV_OBJECT_DECLARE(CItemRecord)
public:
    // The same call reads or writes the count, depending on the archive. The forced failure comes
    // after the count has been transferred, so only the return value reports it.
    int Serialize(QvArchive* archive) override {
        archive->Serialize(m_iCount);
        return m_bFailSerialize ? 0 : 1;
    }
    int32_t m_iCount = 0;
    bool m_bFailSerialize = false;
};

// Has neither handlers, an id nor a Serialize of its own, so it shows what a class gets from
// QvObject alone and how a class is archived by name.
class CHud : public QvObject {
    QV_OBJECT_DECLARE(CHud)
};

// Two entries followed by the end marker; the marker's null event is what stops a reader of the
// map.
QV_EVENT_MAP_BEGIN(CAnimal)
QV_EVENT_HANDLER(g_evSpeak, &CAnimal::OnSpeak)
QV_EVENT_HANDLER(g_evPoke, &CAnimal::OnPoke)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CAnimal, QvObject, 0);

// Lists only what differs from CAnimal. Events left out here are inherited rather than switched
// off.
QV_EVENT_MAP_BEGIN(CDog)
QV_EVENT_HANDLER(g_evSpeak, &CDog::OnSpeak)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CDog, CAnimal, 0);

QV_EVENT_MAP_NONE(CPuppy)
QV_OBJECT_IMPLEMENT(CPuppy, CDog, 0);

QV_EVENT_MAP_NONE(CAbstractThing)
QV_OBJECT_IMPLEMENT_ABSTRACT(CAbstractThing, QvObject, 0);

QV_EVENT_MAP_BEGIN(CTyped)
QV_EVENT_HANDLER(g_evTyped, &CTyped::OnTyped)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CTyped, QvObject, 0);

// The id 1004 is the only non-zero one here, which lets this class be found by number and archived
// without its name.
QV_EVENT_MAP_NONE(CItemRecord)
QV_OBJECT_IMPLEMENT(CItemRecord, QvObject, 1004);

QV_EVENT_MAP_NONE(CHud)
QV_OBJECT_IMPLEMENT(CHud, QvObject, 0);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Must stay below CDog's class record: statics of one source are constructed in order of
// definition, and constructing the record sets its member list to null. The level bits make 5 the
// lowest level that may use "hp".
QvVar g_varDogHp(CDog::s_classType.GetMemberVars(), "hp", QvVar::VF_INT | QvVar::LevelBits(5), offsetof(CDog, m_iHp));
#pragma GCC diagnostic pop

// Copies only the bytes before the packet's current position, so call it straight after writing
// and before the packet is rewound.
std::vector<uint8_t> Written(QvMemPacket& packet) {
    return {packet.GetBuffer(), packet.GetBuffer() + packet.GetBytePos()};
}

// Runs the base setup first, then empties the call list, because that list is a global and would
// carry one test's calls into the next.
struct ObjectTest : EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        g_objectCalls.clear();
    }
};

}  // namespace

// Several classes are registered with id 0, so 0 means "no id" and must find nothing instead of
// one of them.
TEST_F(ObjectTest, FindsClassesByNameAndId) {
    EXPECT_EQ(QvClassType::Find("CDog"), &CDog::s_classType);
    EXPECT_EQ(QvClassType::Find("cdog"), nullptr);   // names are case-sensitive
    EXPECT_EQ(QvClassType::Find("CNothing"), nullptr);
    EXPECT_EQ(QvClassType::FindById(1004), &CItemRecord::s_classType);
    EXPECT_EQ(QvClassType::FindById(0), nullptr);
    EXPECT_EQ(QvClassType::FindById(999), nullptr);
    // The registry list is in byte order of the names.
    for (QvClassType* type = QvClassType::GetFirst(); type && type->GetNext(); type = type->GetNext()) {
        EXPECT_LT(std::string(type->GetName()), std::string(type->GetNext()->GetName()));
    }
}

// Each class's number and last number enclose its descendants. If CAnimal is n, its range is n to
// n+2, CDog and CPuppy fall inside it, and CTyped and CHud fall outside. The cases cover a class
// with itself, one and several steps up, the reverse direction and unrelated classes.
TEST_F(ObjectTest, DerivationFollowsTheClassTree) {
    struct Case {
        const QvClassType* type;
        const QvClassType* base;
        bool derived;
    };
    const Case cases[] = {
        {&CDog::s_classType, &CDog::s_classType, true},       {&CDog::s_classType, &CAnimal::s_classType, true},
        {&CPuppy::s_classType, &CAnimal::s_classType, true},  {&CPuppy::s_classType, &QvObject::s_classType, true},
        {&CAnimal::s_classType, &CDog::s_classType, false},   {&CDog::s_classType, &CTyped::s_classType, false},
        {&CTyped::s_classType, &CAnimal::s_classType, false}, {&QvObject::s_classType, &CHud::s_classType, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type->GetName()) + " from " + c.base->GetName());
        EXPECT_EQ(c.type->IsDerivedFrom(c.base), c.derived);
    }
    EXPECT_EQ(CAnimal::s_classType.GetLast() - CAnimal::s_classType.GetNumber(), 2);   // CDog, CPuppy
    CPuppy puppy;
    EXPECT_TRUE(puppy.IsKindOf(&CAnimal::s_classType));
    EXPECT_FALSE(puppy.IsKindOf(&CHud::s_classType));
}

// Equal handler addresses for CPuppy and CDog show that one table serves both classes; equal
// contents in two tables would not pass.
TEST_F(ObjectTest, DispatchTablesAreSharedOrOwnedAndInherit) {
    EXPECT_TRUE(CDog::s_classType.OwnsDispatchTable());
    EXPECT_FALSE(CPuppy::s_classType.OwnsDispatchTable());
    EXPECT_EQ(CPuppy::s_classType.GetHandler(&g_evSpeak), CDog::s_classType.GetHandler(&g_evSpeak));
    // Every class inherits the two object events.
    EXPECT_NE(CHud::s_classType.GetHandler(&g_evRemove), nullptr);

    CPuppy puppy;
    CAnimal animal;
    EXPECT_TRUE(puppy.SendEvent(&g_evSpeak, 3));    // the derived class's own handler only
    EXPECT_TRUE(puppy.SendEvent(&g_evPoke));        // inherited from the base's map
    EXPECT_TRUE(animal.SendEvent(&g_evSpeak, 4));
    EXPECT_EQ(g_objectCalls, (std::vector<std::string>{"dog speak 3", "animal poke", "animal speak 4"}));
}

// Arguments travel as plain words: 2.5f is carried as its 32-bit pattern and turned back by a bit
// cast, not by a numeric conversion that would lose the fraction. The negative char and the word
// with its top bit set check narrowing at both signs.
TEST_F(ObjectTest, HandlersReceiveTypedArguments) {
    CTyped typed;
    const int target = 5;
    EXPECT_TRUE(typed.SendEvent(&g_evTyped, 2.5f, char(-3), &target, uint16_t(0xBEEF)));
    EXPECT_FLOAT_EQ(typed.m_fValue, 2.5f);
    EXPECT_EQ(typed.m_cValue, -3);
    EXPECT_EQ(typed.m_pValue, &target);
    EXPECT_EQ(typed.m_wValue, 0xBEEF);
    EXPECT_EQ(logText, "");
}

// The event takes one int, yet three arguments of mixed types leave the log empty: the handler is
// looked up first, and arguments nobody will receive are not checked.
TEST_F(ObjectTest, SendWithoutHandlerAnswersFalseAndChecksNothing) {
    CHud hud;
    EXPECT_FALSE(hud.SendEvent(&g_evUnhandled, 1.0f, 2, 3));
    EXPECT_EQ(logText, "");
}

// Covers a wrong type and a missing argument. Neither stops delivery, so SendEvent still answers
// true and two calls are recorded; the values received are deliberately not compared.
TEST_F(ObjectTest, WrongArgumentsAreLoggedAndTheHandlerStillRuns) {
    CAnimal animal;
    EXPECT_TRUE(animal.SendEvent(&g_evSpeak, 1.5f));
    EXPECT_TRUE(Logged("QvEvent::CopyArgs : \xCA\xC2\xBC\xFE 'test_obj_speak' \xB5\xDA 0 \xB8\xF6\xB2\xCE\xCA\xFD\xC0\xE0\xD0\xCD 'f' \xB4\xED\xCE\xF3\xA3\xAC\xD3\xA6\xB8\xC3\xCE\xAA 'd'\xA1\xA3\n"));
    EXPECT_TRUE(animal.SendEvent(&g_evSpeak));
    EXPECT_TRUE(Logged("QvEvent::CopyArgs : \xCA\xC2\xBC\xFE 'test_obj_speak' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD\xB4\xED\xCE\xF3\xA1\xA3\n"));
    EXPECT_EQ(g_objectCalls.size(), 2u);
}

// Creation by name and by id both run the factory, which calls OnCreated before returning. The
// three refusals differ: an unknown name is silent, while the abstract class and QvObject itself
// each log their own message.
TEST_F(ObjectTest, CreationByName) {
    QvObject* dog = QvClassType::CreateObjectByName("CDog");
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(dog->GetClassType(), &CDog::s_classType);
    EXPECT_TRUE(static_cast<CDog*>(dog)->m_bCreated);
    delete dog;
    QvObject* item = QvClassType::CreateObjectById(1004);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsKindOf(&CItemRecord::s_classType));
    delete item;

    EXPECT_EQ(QvClassType::CreateObjectByName("CNothing"), nullptr);
    // Has to come before the next two creations, which write to the same log text.
    EXPECT_EQ(logText, "");
    EXPECT_EQ(QvClassType::CreateObjectByName("CAbstractThing"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CAbstractThing."));
    EXPECT_EQ(QvClassType::CreateObjectByName("QvObject"), nullptr);
    EXPECT_TRUE(Logged("QvClassType: Trying to create object which is not QV_OBJECT_DECLARE: QvObject.\n"));
}

// Compares block counts around one creation, so a single CDog has to cost exactly one heap block
// and one live object.
TEST_F(ObjectTest, ObjectsLiveInTheDebugHeap) {
    const int32_t before = QvObject::GetLiveObjectCount();
    QvMemoryStats liveBefore, liveDuring;
    qvGetLiveMemoryStats(&liveBefore);
    QvObject* dog = QvClassType::CreateObjectByName("CDog");
    qvGetLiveMemoryStats(&liveDuring);
    EXPECT_EQ(liveDuring.num, liveBefore.num + 1);
    EXPECT_EQ(QvObject::GetLiveObjectCount(), before + 1);
    delete dog;
    EXPECT_EQ(QvObject::GetLiveObjectCount(), before);
}

// A class with an id is written as that id twice: 1004 is 0x03EC, low byte first EC 03. A class
// with id 0 is written as a zero id, a length and its name, here 4 and "CHud".
TEST_F(ObjectTest, ClassReferenceBytes) {
    QvMemPacket packet;
    packet.BeginWrite();
    QvMemPacketArchive out(packet, false);
    CItemRecord::s_classType.WriteToArchive(&out);
    EXPECT_EQ(Written(packet), (std::vector<uint8_t>{0xEC, 0x03, 0xEC, 0x03}));
    // Starts the packet again, so the next comparison sees only the second reference.
    packet.BeginWrite();
    CHud::s_classType.WriteToArchive(&out);
    EXPECT_EQ(Written(packet), (std::vector<uint8_t>{0x00, 0x00, 0x04, 'C', 'H', 'u', 'd'}));

    struct Case {
        std::vector<uint8_t> bytes;
        const QvClassType* type;
    };
    // All 64 announced characters are present, so this case does not fail for being truncated like
    // the shorter one below.
    std::vector<uint8_t> longName = {0x00, 0x00, 64};
    longName.insert(longName.end(), 64, 'A');
    // Accepted and refused references side by side. Ids pass or fail by the second one, names must
    // match in case and be complete, and every refusal is a null class.
    const Case cases[] = {
        {{0xEC, 0x03, 0xEC, 0x03}, &CItemRecord::s_classType},
        {{0x01, 0x00, 0xEC, 0x03}, &CItemRecord::s_classType},   // the second id decides
        {{0x00, 0x00, 0x04, 'C', 'H', 'u', 'd'}, &CHud::s_classType},
        {{0xFF, 0xFF, 0x04, 0x00, 'C', 'H', 'u', 'd'}, &CHud::s_classType},
        {{0x00, 0x00, 0x04, 'C', 'h', 'u', 'd'}, nullptr},
        {{0x00, 0x00, 0x05, 'C', 'H', 'u', 'd'}, nullptr},   // truncated name
        {{0xEC, 0x03, 0x00, 0x09}, nullptr},
        {{0xEC, 0x03}, nullptr},
        {longName, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        QvMemPacket in;
        ASSERT_TRUE(in.LoadData(c.bytes.data(), int32_t(c.bytes.size()), nullptr, 0));
        QvMemPacketArchive archive(in, true);
        EXPECT_EQ(QvClassType::ReadFromArchive(&archive), c.type);
    }
}

// One packet serves the whole test: it is written, rewound and read, then loaded with damaged data
// that the same reading archive sees.
TEST_F(ObjectTest, ObjectsRoundTripThroughArchives) {
    CItemRecord record;
    record.m_iCount = 42;
    QvMemPacket packet;
    packet.BeginWrite();
    QvMemPacketArchive out(packet, false);
    ASSERT_TRUE(out.WriteObject(&record, true));
    // Four bytes of class reference, then the 32-bit count with its low byte first.
    EXPECT_EQ(Written(packet), (std::vector<uint8_t>{0xEC, 0x03, 0xEC, 0x03, 42, 0, 0, 0}));

    packet.BeginRead();
    QvMemPacketArchive in(packet, true);
    QvObject* copy = in.ReadObject(nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetClassType(), &CItemRecord::s_classType);
    EXPECT_EQ(static_cast<CItemRecord*>(copy)->m_iCount, 42);
    delete copy;

    // A truncated object is refused and not kept.
    const int32_t live = QvObject::GetLiveObjectCount();
    // The class reference is complete but only one of the count's four bytes follows, so the
    // object is created before reading fails. The unchanged live count shows that it was destroyed
    // again.
    const uint8_t shortBytes[] = {0xEC, 0x03, 0xEC, 0x03, 42};
    ASSERT_TRUE(packet.LoadData(shortBytes, 5, nullptr, 0));
    EXPECT_EQ(in.ReadObject(nullptr), nullptr);
    EXPECT_EQ(QvObject::GetLiveObjectCount(), live);
    EXPECT_TRUE(Logged("ERROR: \xB6\xC1\xC8\xA1Object [CItemRecord]\xCA\xA7\xB0\xDC.\n"));

    // A well-formed reference to a name that no class has, so reading stops before any object
    // exists.
    const uint8_t unknown[] = {0x00, 0x00, 0x03, 'B', 'a', 'd'};
    ASSERT_TRUE(packet.LoadData(unknown, 6, nullptr, 0));
    EXPECT_EQ(in.ReadObject(nullptr), nullptr);
    EXPECT_TRUE(Logged("Warning: Cannot call ReadObject.\n"));

    record.m_bFailSerialize = true;
    packet.BeginWrite();
    EXPECT_FALSE(out.WriteObject(&record, false));
    EXPECT_TRUE(Logged("ERROR: \xD0\xB4\xC8\xEBObject [CItemRecord]\xCA\xA7\xB0\xDC.\n"));
    CHud hud;   // the root's Serialize does nothing and fails
    EXPECT_FALSE(out.WriteObject(&hud, true));
}

// Removal by g_evRemove is deferred: the object is still alive after SendEvent and can take
// another post. Servicing the queue destroys it, after which the pointer must not be used and
// nothing may remain queued for it.
TEST_F(ObjectTest, RemoveDestroysAtTheNextServiceAndCancelsTheRest) {
    const int32_t live = QvObject::GetLiveObjectCount();
    CAnimal* animal = static_cast<CAnimal*>(QvClassType::CreateObjectByName("CAnimal"));
    ASSERT_NE(animal, nullptr);
    EXPECT_TRUE(animal->SendEvent(&g_evRemove));
    EXPECT_TRUE(animal->PostEvent(&g_evSpeak, 0, 9));
    EXPECT_EQ(QvObject::GetLiveObjectCount(), live + 1);
    QvEvent::ServiceEvents();   // the speak arrives; "<immediateremove>" was queued before it
    EXPECT_EQ(QvObject::GetLiveObjectCount(), live);
    EXPECT_EQ(QvEvent::GetQueuedCount(), 0);
    EXPECT_TRUE(g_objectCalls.empty());   // cancelled with its target

    CAnimal* other = static_cast<CAnimal*>(QvClassType::CreateObjectByName("CAnimal"));
    // This event destroys the object inside SendEvent, so the call must be the last use of the
    // pointer.
    EXPECT_TRUE(other->SendEvent(&g_evImmediateRemove));
    EXPECT_EQ(QvObject::GetLiveObjectCount(), live);
}

// The variable has level 5, so callers at 5 and 9 get through while those at 4 and 0 are refused.
// A refused or mistyped set answers false, and a mistyped read gives an empty string.
TEST_F(ObjectTest, MemberVariablesByName) {
    CDog dog;
    EXPECT_TRUE(dog.HasVar("hp", 5));
    EXPECT_FALSE(dog.HasVar("hp", 4));   // above the caller's level
    EXPECT_EQ(dog.GetVarInt("hp", 9), 7);
    EXPECT_TRUE(dog.SetVarInt("hp", 12, 5));
    EXPECT_EQ(dog.m_iHp, 12);
    EXPECT_FALSE(dog.SetVarInt("hp", 1, 0));
    EXPECT_FALSE(dog.SetVarFloat("hp", 1.0f, 9));   // another type
    EXPECT_EQ(dog.GetVarString("hp", 9), std::string());
    dog.SetVarFromString("hp", "31", 9);
    EXPECT_EQ(dog.m_iHp, 31);
    EXPECT_FALSE(dog.HasVar("HP", 9));
    CAnimal animal;   // the base does not see the derived class's members
    EXPECT_FALSE(animal.HasVar("hp", 9));
}

// Records a log of its own, so the dump can be compared without other messages in between.
TEST_F(ObjectTest, DumpsTheClassTree) {
    qv_base::SmartPtr<QvLog> log(new QvLog("dump"));
    qv_test::ScopedLogRecorder recorder(*log);
    qvDumpClassTree(log.Get());
    std::string text = recorder.Text();
    // The header is GBK text padded by bytes: a two-character name is 4 bytes wide.
    const std::string header =
        " \xC0\xE0\xC3\xFB" + std::string(26, ' ') + " \xC0\xE0ID \xD7\xD3\xC0\xE0 \xCA\xC2\xBC\xFE   \xB4\xF3\xD0\xA1\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_NE(text.find(" QvObject "), std::string::npos);
    char line[128];
    // Builds CDog's expected row: the name indented by four spaces, two steps below QvObject, then
    // its id 0, its one derived class, its one map entry and its size.
    std::snprintf(line, sizeof(line), " %-30s %4d %4d %4d %6d\n", "    CDog", 0, 1, 1, int(sizeof(CDog)));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    recorder.Clear();
    qvPrintObjectStatus(log.Get());
    EXPECT_NE(recorder.Text().find("Object memory status: "), std::string::npos);
}
