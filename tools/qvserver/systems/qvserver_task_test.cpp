// The scripted server's task store: each role's task record by role id, read
// back as written, a malformed file refused whole with its line, and the
// record handed back at every entry of the role.
#include "qvserver_task.h"

#include "qvserver_app.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "user_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(QvTaskStore, KeepsEachRolesRecordAndReadsItsTextBack) {
    CQvTaskStore store;
    std::string error;
    ASSERT_TRUE(store.Put(7, {0x00, 0x01, 0xAB, 0xFF}, error)) << error;
    ASSERT_TRUE(store.Put(12, {}, error)) << error;
    ASSERT_TRUE(store.Put(7, {0x10}, error)) << error;   // the newer record replaces the older
    const std::string text = store.ToText();
    EXPECT_NE(text.find("7 10\n"), std::string::npos) << text;
    CQvTaskStore copy;
    ASSERT_FALSE(copy.LoadText(text, "tasks", error));   // an empty record is no record
    EXPECT_EQ(error, "tasks:3: a task line is: role id, saved record in hexadecimal");
    ASSERT_TRUE(store.Put(12, {0xC0, 0xDE}, error));
    ASSERT_TRUE(copy.LoadText(store.ToText(), "tasks", error)) << error;
    ASSERT_NE(copy.Find(7), nullptr);
    EXPECT_EQ(*copy.Find(7), std::vector<uint8_t>{0x10});
    EXPECT_EQ(*copy.Find(12), (std::vector<uint8_t>{0xC0, 0xDE}));
    EXPECT_EQ(copy.Find(8), nullptr);
}

TEST(QvTaskStore, RefusesAMalformedFileWholeNamingTheLine) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"1 0a\n2 0b0\n", "t:2: a task line is: role id, saved record in hexadecimal"},   // odd digits
        {"1 0a\nx 0b\n", "t:2: a task line is: role id, saved record in hexadecimal"},
        {"1 zz\n", "t:1: a task line is: role id, saved record in hexadecimal"},
        {"1 0a 0b\n", "t:1: a task line is: role id, saved record in hexadecimal"},
        {"-1 0a\n", "t:1: a task line is: role id, saved record in hexadecimal"},
        {"0 0a\n", "t:1: role id 0 or given twice"},
        {"# c\n\n3 0a\n3 0b\n", "t:4: role id 0 or given twice"},
        {"1 " + std::string(2 * 16 * 1024 + 2, 'a') + "\n", "t:1: a task line is: role id, saved record in hexadecimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        CQvTaskStore store;
        std::string error;
        ASSERT_TRUE(store.Put(5, {1}, error));
        EXPECT_FALSE(store.LoadText(c.text, "t", error));
        EXPECT_EQ(error, c.error);
        EXPECT_NE(store.Find(5), nullptr);   // what was there stays
    }
}

}  // namespace

namespace {

using namespace qvserver_test;

// The role's kept record comes back at every entry: the server reads its
// store at start, hands the record to the entering user and its client
// (task command 81), and keeps it across a relog.
struct TaskStoreLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_task_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        std::ofstream(dir / "roles.txt") << "ann 7 Ann 1 0 0 0 1\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;   // the task table
        ASSERT_TRUE(device.Init(nullptr));
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(8));
    }
    // Enters as Ann and reads the task record the server sends.
    bool EnterAndRead(CUserTask& out) {
        const Pump pump = [this](const std::function<bool()>& done) { return Until(done); };
        InWorld ann = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), pump, "ann", "secret", "Ann");
        if (ann.userId == 0) return false;
        std::optional<Message> record = NextOf(*ann.client, [](const Message& m) {
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            return m.Id() == 1 && in.ReadValue(system) && in.ReadValue(command) && system == QVS_TASK_SYSTEM_ID &&
                   command == 81;
        }, pump);
        if (!record) return false;
        QvMemPacket in = record->Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        in.ReadValue(system);
        in.ReadValue(command);
        const bool loaded = out.Load(in);
        ann.client->Close();
        Until([&] { return server->GetConnectionCount() == 0; });
        return loaded;
    }

    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
};

TEST_F(TaskStoreLoopTest, TheKeptRecordComesBackAtEveryEntry) {
    // The store as a finished hand-in and a held task left it.
    CUserTask kept;
    kept.SetFinished(15);
    kept.GetTracked() = {13};
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    kept.Save(out);
    CQvTaskStore store;
    std::string error;
    ASSERT_TRUE(store.Put(7, std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()), error));
    std::ofstream(options.rolesFile + ".tasks") << store.ToText();

    server = std::make_unique<CQvServer>(device, [](const std::string&) {});
    ASSERT_TRUE(server->Start(options, error)) << error;
    for (int entry = 0; entry < 2; ++entry) {   // the second a relog
        SCOPED_TRACE(entry);
        CUserTask seen;
        ASSERT_TRUE(EnterAndRead(seen));
        EXPECT_TRUE(seen.IsFinished(15));
        EXPECT_FALSE(seen.IsFinished(14));
        EXPECT_EQ(seen.GetTracked(), std::vector<int32_t>{13});
        EXPECT_EQ(seen.GetTaskCount(), 0);
    }
    // A store that does not read stops the start, naming its line.
    std::ofstream(options.rolesFile + ".tasks") << "7 0\n";
    server = std::make_unique<CQvServer>(device, [](const std::string&) {});
    EXPECT_FALSE(server->Start(options, error));
    EXPECT_NE(error.find("roles.txt.tasks:1:"), std::string::npos) << error;
}

}  // namespace
