// Messages 1 ("game_system") and 1014 ("s2c_sys_event") reach a game system
// by its index: frames sent by a scripted server peer through a real client
// connection, handed to a stage channel that does what the world stage does.
#include "game_system.h"
#include "game_test_fixture.h"
#include "game_world.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_test_peer.h"

#include <gtest/gtest.h>

using namespace qv_net_test;
using qv_base::QvMemPacket;

namespace {

// Constant initialization makes the set exist before the dynamic initializer of g_evSysNote takes
// its address. OnSystemEvent reads against this same set, so the id in a frame is looked up where
// the event was declared.
constinit qv_base::QvEventSet g_setSysTest("test_sys_set");
qv_base::QvEventDef g_evSysNote("test_sys_note", "d", qv_base::ED_S2C, &g_setSysTest);

std::vector<std::string> g_received;

}  // namespace

// Answers on both routes: Init registers command 300 for DispatchCmd, and the event map below ties
// g_evSysNote to OnNote. Each handler leaves one line in g_received for the test to compare.
class CTestNetSys : public CGameSystemImp {
    QV_OBJECT_DECLARE(CTestNetSys)
public:
    bool Init(qv_base::QvIni*) override { return RegisterCmd(300, this, &CTestNetSys::OnCmd, "cmd300", "w"); }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // OnGameSystem has already read the index and the command, so the next value in the packet is
    // this command's own argument.
    int OnCmd(QvMemPacket* packet) {
        uint16_t value = 0;
        packet->ReadValue(value);
        g_received.push_back("cmd300 " + std::to_string(value));
        return 0;
    }
    void OnNote(int32_t value) { g_received.push_back("note " + std::to_string(value) + " to " + GetSystemName()); }
};
QV_EVENT_MAP_BEGIN(CTestNetSys)
QV_EVENT_HANDLER(g_evSysNote, &CTestNetSys::OnNote)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CTestNetSys, CGameSystemImp, 0);

namespace {

// The static handlers receive only a packet, so they find the world through this global. They use
// it unchecked: it must point to a live world whenever one of their messages is dispatched.
CGameWorld* g_pWorld = nullptr;

// The reads follow the frame layout, one byte of index and then two of command, and leave the
// packet at the arguments. An index without a system drops the message and still answers 0.
int OnGameSystem(QvMemPacket* packet) {
    uint8_t index = 0;
    uint16_t command = 0;
    packet->ReadValue(index);
    packet->ReadValue(command);
    if (CGameSystemImp* system = g_pWorld->GetGameSystemByIndex(index)) system->DispatchCmd(command, packet);
    return 0;
}

int OnSystemEvent(QvMemPacket* packet) {
    uint8_t index = 0;
    packet->ReadValue(index);
    CGameSystemImp* system = g_pWorld->GetGameSystemByIndex(index);
    if (!system) return 0;
    if (qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(packet, &g_setSysTest)) {
        qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG];
        const qv_base::QvEventDef* def = nullptr;
        qv_base::QvEvent::GetEventArgs(event, words, &def);
        system->ProcessEvent(def, words);
        // Freed only after ProcessEvent, because the arguments in words were taken from this
        // event.
        qv_base::QvEvent::Free(event);
    }
    return 0;
}

// Appends the value's bytes in host order, so T must be trivially copyable. Callers name T to fix
// the width: Put<uint16_t>(bytes, 1) adds two bytes, where a deduced int would add sizeof(int).
template <class T>
void Put(Bytes& bytes, T value) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

using DispatchTest = game_test::GameTest;

TEST_F(DispatchTest, MessagesOneAnd1014ReachTheSystemOfTheirIndexInEveryWorld) {
    FakeClock clock;
    QV_NetDeviceStd device{clock.Function()};
    ASSERT_TRUE(device.Init(nullptr));
    TestPeer peer;
    ASSERT_TRUE(peer.Listen());
    ClientEvents events;
    CCmdChannel stage;
    stage.RegisterStaticCmd(1, &OnGameSystem, "game_system", "");
    stage.RegisterStaticCmd(1014, &OnSystemEvent, "s2c_sys_event", "");
    events.onReceive = [&](QV_NetClientTcp&, QvMemPacket& packet) {
        uint16_t message = 0;
        // Reading the message number moves the packet on to the body, where the registered
        // handlers start to read.
        if (packet.ReadValue(message)) stage.Dispatch(message, &packet);
    };
    QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
    ASSERT_TRUE(client->Open(nullptr, 0, &events));
    ASSERT_TRUE(client->Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    const auto until = [&](const std::function<bool()>& done) {
        return PumpUntil([&] { device.Update(0); peer.Receive(0); }, done, {peer.Handle()});
    };
    ASSERT_TRUE(until([&] { return client->GetState() == QV_NET_STATE_WAIT_SEED; }));
    ASSERT_TRUE(peer.Send(MakeSeedFrame(110, 0)));
    ASSERT_TRUE(until([&] { return !events.connects.empty(); }));

    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[game system]\nfirst = CTestSysA\nnet = CTestNetSys\n"));
    // Runs on across rounds because both worlds share one connection: the first round sends 1 to
    // 3, the second 4 to 6.
    uint16_t sequence = 1;
    // A second world must answer the same indices as the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_received.clear();
        CGameWorld world;
        g_pWorld = &world;
        ASSERT_TRUE(world.Init(&ini));
        Bytes command;
        Put<uint16_t>(command, 1);
        Put<uint8_t>(command, 2);
        Put<uint16_t>(command, 300);
        Put<uint16_t>(command, uint16_t(4321 + round));
        Bytes note;
        Put<uint16_t>(note, 1014);
        Put<uint8_t>(note, 2);
        Put<uint16_t>(note, g_evSysNote.GetRemoteID());
        Put<int32_t>(note, -5);
        Bytes unknown;   // no system has index 9: nothing happens
        Put<uint16_t>(unknown, 1);
        Put<uint8_t>(unknown, 9);
        Put<uint16_t>(unknown, 300);
        ASSERT_TRUE(peer.Send(MakeMessage(sequence++, command)));
        // Sent between the two messages that are answered, so on an ordered stream it has arrived
        // before the note does, and waiting for two entries covers it as well.
        ASSERT_TRUE(peer.Send(MakeMessage(sequence++, unknown)));
        ASSERT_TRUE(peer.Send(MakeMessage(sequence++, note)));
        ASSERT_TRUE(until([&] { return g_received.size() == 2; }));
        EXPECT_EQ(g_received, (std::vector<std::string>{"cmd300 " + std::to_string(4321 + round), "note -5 to net"}));
        world.Shutdown();
        g_pWorld = nullptr;
    }
    EXPECT_EQ(events.errors, 0);
}

}  // namespace
