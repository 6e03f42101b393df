// A client on loopback with the warehouse: the warehouse opens at the keeper,
// a first password is set with the client's words, the next entry asks for
// it, a wrong proof is asked again and the right one opens the warehouse;
// money is stored and taken back within what each side holds, and requests
// of a warehouse that is not open are refused.
#include "bank_password.h"
#include "qvserver_app.h"
#include "qvserver_bank.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_bank_clt.h"
#include "gs_item_bank.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qvserver_dungeon.h"
#include "qv_event.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <tuple>
#include <utility>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The warehouse client's requests go out as 1017 with its system id.
class CBankLoopSender : public qv_base::QvEventRemoteSender {
public:
    CBankLoopSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket* p) override {
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(QVS_BANK_SYSTEM_ID).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    RoadClient* connection = nullptr;
};

struct BankLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_bank_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/bank.lua";
        ASSERT_TRUE(device.Init(nullptr));
        clientWorld.AllowWireClass(1005);   // the user
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        bank.SetRemoteSender(&sender);
    }
    void TearDown() override {
        bank.SetRemoteSender(nullptr);
        connection.reset();
        clientWorld.Shutdown();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, [&] {
            Read();
            return done();
        }, std::chrono::seconds(8));
    }
    // Enters Ann and answers the password key her entry carries.
    uint32_t Enter() {
        connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) {
            return PumpUntil(device, *server, done, std::chrono::seconds(8));
        }, "ann", "Ann");
        if (connection == nullptr || connection->messages.empty()) return 0;
        Message entry = std::move(connection->messages.front());
        connection->messages.pop_front();
        sender.connection = connection.get();
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        QvMemPacket in = entry.Reader();
        SGsUserRecordTail tail;
        const bool read = qv_base::QvEvent::ReadInitPacket(&in, false) && GsSyncReadUserRecord(&clientWorld, &in, &tail) != nullptr;
        set->SetSide(1);
        return read ? tail.m_dwFurther : 0;
    }
    void Leave() {
        connection.reset();
        sender.connection = nullptr;
        // The server sees the connection go.
    (void)PumpUntil(device, *server, [this] { return printed.find("left") != std::string::npos || ++pumps > 30; },
                    std::chrono::seconds(1));
    }
    // The bank events heard, by name, with the money of the last money update.
    void Read() {
        if (!connection) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!connection->messages.empty()) {
            Message m = std::move(connection->messages.front());
            connection->messages.pop_front();
            if (m.Id() != 1014) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            in.ReadValue(system);
            if (system != QVS_BANK_SYSTEM_ID) continue;
            set->SetSide(0);
            qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
            set->SetSide(1);
            if (event == nullptr) continue;
            qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
            const qv_base::QvEventDef* def = nullptr;
            if (qv_base::QvEvent::GetEventArgs(event, words, &def) && def != nullptr) {
                events.push_back(def->GetName());
                if (def == &g_evdaz_bank_money_updated) money = uint32_t(words[0]);
                if (def == &g_evdaz_bank_data) keeper = uint32_t(words[1]);
            }
            qv_base::QvEvent::Free(event);
        }
    }
    bool Heard(const std::string& name) {
        return Until([&] { return std::find(events.begin(), events.end(), name) != events.end(); });
    }
    void Send(const std::function<void()>& request) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);   // written as the client writes it
        request();
        set->SetSide(1);
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> connection;
    CGsBankClt bank;
    CBankLoopSender sender;
    std::vector<std::string> events;
    uint32_t money = 0, keeper = 0;
    int pumps = 0;
    CGameWorld clientWorld;   // the entry record, read as the client reads it
};

TEST_F(BankLoopTest, PasswordMoneyAndTheOpenWarehouse) {
    const uint32_t key = Enter();
    ASSERT_NE(key, 0u) << printed;
    ASSERT_TRUE(Heard("daz_bank_data")) << printed;
    EXPECT_EQ(keeper, 7u);

    // A first password: no old proof, the new digest masked with the key.
    uint32_t words[6];
    bank_password::SetWords("", "abc", key, words);
    Send([&] { (void)bank.RequestSetPassword(words); });
    ASSERT_TRUE(Heard("daz_bank_set_pw_ret")) << printed;

    // Money: stored, refused past what the player carries, taken back.
    Send([&] { (void)bank.RequestMoney(true, 120); });
    ASSERT_TRUE(Heard("daz_bank_money_updated")) << printed;
    EXPECT_EQ(money, 120u);
    Send([&] { (void)bank.RequestMoney(true, 1999999999); });
    ASSERT_TRUE(Until([&] { return printed.find("deposits money it cannot") != std::string::npos; })) << printed;
    Send([&] { (void)bank.RequestMoney(false, 20); });
    ASSERT_TRUE(Until([&] { return money == 100; })) << printed;

    // The next entry asks for the password, with a key of its own.
    Leave();
    events.clear();
    const uint32_t key2 = Enter();
    ASSERT_NE(key2, 0u);
    EXPECT_NE(key2, key);
    ASSERT_TRUE(Heard("daz_bank_pw")) << printed;
    EXPECT_EQ(std::count(events.begin(), events.end(), "daz_bank_data"), 0);
    // Requests before the password are refused.
    Send([&] { (void)bank.RequestMoney(false, 10); });
    ASSERT_TRUE(Until([&] { return printed.find("while it is not open") != std::string::npos; })) << printed;
    // The old key's proof is wrong now: asked again.
    uint32_t proof[4];
    bank_password::Proof(std::string("abc"), key, proof);
    Send([&] { (void)bank.RequestPasswordValid(proof); });
    ASSERT_TRUE(Until([&] { return std::count(events.begin(), events.end(), "daz_bank_pw") == 2; })) << printed;
    bank_password::Proof(std::string("abc"), key2, proof);
    Send([&] { (void)bank.RequestPasswordValid(proof); });
    ASSERT_TRUE(Heard("daz_bank_data")) << printed;
    Send([&] { (void)bank.RequestMoney(false, 100); });
    ASSERT_TRUE(Until([&] { return money == 0; })) << printed;
    // The typed password reaches no line of the server.
    EXPECT_EQ(printed.find("abc"), std::string::npos);
}

}  // namespace

namespace {

// The warehouse alone over one user: what it sends, as "system event".
class CBankHost final : public IQvDungeonHost {
public:
    CGameWorld& World() override { return world; }
    CGameUser* FindUser(int32_t userId) override { return user && user->GetId() == userId ? user : nullptr; }
    bool SendSysEvent(int32_t, uint8_t systemId, const qv_base::QvEventDef& event, int,
                      const qv_base::QvArg*) override {
        sent.push_back(std::to_string(systemId) + " " + event.GetName());
        return true;
    }
    bool SendEnterEctype(int32_t, uint16_t, int32_t) override { return true; }
    void Damage(int32_t, int32_t, int32_t, SQvBlow) override {}
    std::vector<std::string> Take() { return std::exchange(sent, {}); }

    CGameWorld world;
    CGameUser* user = nullptr;
    std::vector<std::string> sent;
};

std::vector<uint64_t> W(std::initializer_list<int64_t> words) {
    std::vector<uint64_t> out;
    for (int64_t w : words) out.push_back(uint64_t(w));
    return out;
}

// Items between the bags and the warehouse, the refusals, a bag rented with
// a rent item and its lease ended by the scenario's call.
TEST(BankServer, ItemsRentAndLeases) {
    CQvServerSystems systems;
    ASSERT_TRUE(qvDeclareAll());
    constexpr int32_t SWORD = 8101, QUEST = 8102, DEED = 8103;
    CGsItem items;
    for (const auto& [id, type, task] : {std::tuple{SWORD, 1, false}, {QUEST, 20, true}, {DEED, 94, false}}) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_bTaskItem = task;
        row->m_MaxCount = 1;
        items.AddItemClass(std::move(row));
    }
    SetItemSystem(&items);
    CBankHost host;
    host.user = static_cast<CGameUser*>(host.world.CreateObject(1005, 77, 0, 0));
    ASSERT_NE(host.user, nullptr);
    CGameUser& user = *host.user;
    user.GetItems()->InitDefaultBags();
    const auto give = [&](int32_t classId, int32_t column) {
        std::unique_ptr<CItemInstance> item = items.CreateItem(classId);
        ASSERT_TRUE(user.GetItems()->AddItemAt(item, 0, 0, column, 0));
    };
    give(SWORD, 0);
    give(QUEST, 1);
    give(DEED, 2);
    CQvBank bank(host, 11, 14);
    bank.SetNow(1000000);
    (void)bank.OnEnter(user, 5);
    const std::string data = "11 daz_bank_data";

    // Not open yet: refused.
    std::vector<uint64_t> store = W({0, 0, 0, 0, 1, 0, 2, 3});
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_update_bank_item, store.data()));
    EXPECT_EQ(bank.GetRefusal(), "asks the warehouse while it is not open");
    ASSERT_TRUE(bank.Open(user.GetId(), 7));
    EXPECT_EQ(host.Take(), std::vector<std::string>{data});

    // Stored, moved inside, taken back into an empty cell.
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_update_bank_item, store.data()));
    EXPECT_EQ(bank.GetRefusal(), "");
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"14 daz_bag_item_removed", "11 daz_bank_item_added"}));
    ASSERT_NE(user.GetBank()->GetBags().GetItem(0, 2, 3), nullptr);
    std::vector<uint64_t> inside = W({1, 0, 2, 3, 1, 0, 3, 5});
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_update_bank_item, inside.data()));
    EXPECT_EQ(host.Take(), std::vector<std::string>{"11 daz_bank_item_exchange_grid"});
    std::vector<uint64_t> back = W({1, 0, 3, 5, 0, 0, 4, 4});
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_update_bank_item, back.data()));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"11 daz_bank_item_removed", "14 daz_bag_item_update"}));
    EXPECT_NE(user.GetItems()->GetItem(0, 4, 4), nullptr);

    // Refused: a task item, a slot outside, an empty slot.
    const struct {
        std::vector<uint64_t> words;
        const char* why;
    } refused[] = {
        {W({0, 0, 0, 1, 1, 0, 0, 0}), "stores an item the warehouse does not take"},
        {W({0, 0, 4, 4, 1, 0, 4, 0}), "moves from or to a slot that is not there"},
        {W({0, 0, 4, 4, 1, 1, 0, 0}), "moves from or to a slot that is not there"},
        {W({1, 0, 0, 0, 0, 0, 3, 3}), "moves an empty slot"},
    };
    for (const auto& r : refused) {
        EXPECT_TRUE(bank.Receive(user, &g_evvuv_update_bank_item, r.words.data()));
        EXPECT_EQ(bank.GetRefusal(), r.why);
        EXPECT_TRUE(host.Take().empty());
    }

    // Renting: without the rent item refused; with it bag 1 of 2 x 6 and a lease.
    std::vector<uint64_t> rentSword = W({0, 4, 4, 0});
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_item_ultrabank, rentSword.data()));
    EXPECT_EQ(bank.GetRefusal(), "rents a bag without a rent item");
    std::vector<uint64_t> rentFar = W({0, 0, 2, 3});
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_item_ultrabank, rentFar.data()));
    EXPECT_EQ(bank.GetRefusal(), "rents a bag slot that cannot be rented");
    std::vector<uint64_t> rent = W({0, 0, 2, 0});
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_item_ultrabank, rent.data()));
    EXPECT_EQ(bank.GetRefusal(), "");
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"14 daz_bag_item_removed", data}));
    ASSERT_EQ(user.GetBank()->GetBags().GetBagCount(), 2);
    EXPECT_EQ(uint32_t(user.GetUltraBank(0)), 1000000u + CQvBank::LEASE_SECONDS);
    EXPECT_EQ(user.GetItems()->GetItem(0, 0, 2), nullptr);

    // The lease ends: the bag takes nothing more.
    ASSERT_TRUE(bank.Expire(user.GetId(), 1));
    EXPECT_EQ(host.Take(), std::vector<std::string>{"11 daz_bank_timelimit"});
    EXPECT_FALSE(bank.Expire(user.GetId(), 2));
    std::vector<uint64_t> intoExpired = W({0, 0, 4, 4, 1, 1, 0, 0});
    EXPECT_TRUE(bank.Receive(user, &g_evvuv_update_bank_item, intoExpired.data()));
    EXPECT_EQ(bank.GetRefusal(), "uses a rented bag past its lease");
    host.world.Shutdown();
    SetItemSystem(nullptr);
}

}  // namespace
