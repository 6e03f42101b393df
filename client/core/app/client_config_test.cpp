// The server settings of the user's configuration: a port that is not one is
// refused for the default, with the reason logged.
#include "client_config.h"

#include "qv_ini.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClientConfig, ServerPortOutsideTheWireIsRefusedForTheDefault) {
    struct Case {
        const char* port;   // nullptr: no key
        uint16_t expected;
        bool refused;
    };
    const Case cases[] = {
        {"7000", 7000, false}, {"1", 1, false},         {"65535", 65535, false}, {nullptr, 8888, false},
        {"0", 8888, true},     {"-1", 8888, true},      {"65536", 8888, true},   {"70000", 8888, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port ? c.port : "(none)");
        qv_test::ScopedLogCapture log;
        std::string text = "[network]\nServerIp = \"10.0.0.9\"\nskiplogin = 1\n";
        if (c.port) text += std::string("ServerPort = ") + c.port + "\n";
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString(text.c_str()));
        const SClientServerSettings server = ReadServerSettings(ini);
        EXPECT_EQ(server.wPort, c.expected);
        EXPECT_EQ(server.strHost, "10.0.0.9");
        EXPECT_EQ(server.nSkipLogin, 1);
        EXPECT_EQ(log.Text().find("is not a port") != std::string::npos, c.refused) << log.Text();
    }
}

}  // namespace
