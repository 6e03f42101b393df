#pragma once
// The tests' own client of the scripted server, written on the network
// engine alone: raw messages in, little-endian messages out, and the login
// values of a password. Shared by the road and the world tests.
#include "qvserver_app.h"
#include "qvserver_store.h"

#include "qv_md5.h"
#include "qv_mem_packet.h"
#include "qv_net_client.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"

#include <gtest/gtest.h>

#include "qv_dict.h"

#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qvserver_test {

using qv_base::QvMemPacket;

using Bytes = std::vector<uint8_t>;

struct Message {
    Bytes bytes;
    Bytes bits;
    int32_t bitCount = 0;
    uint16_t Id() const { return bytes.size() >= 2 ? uint16_t(bytes[0] | bytes[1] << 8) : 0xFFFF; }
    // A reader over the message after its id.
    QvMemPacket Reader() const {
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        EXPECT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), bits.data(), bitCount));
        uint16_t id = 0;
        in.ReadValue(id);
        return in;
    }
};

// Little-endian message builder.
struct Out {
    Bytes bytes;
    Out& U8(uint8_t v) { bytes.push_back(v); return *this; }
    Out& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Out& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Out& I64(int64_t v) { return U32(uint32_t(v)).U32(uint32_t(uint64_t(v) >> 32)); }
    Out& F32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    Out& Str(const std::string& s) {
        U16(uint16_t(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return U8(0);
    }
    Out& Raw(const uint8_t* data, size_t n) { bytes.insert(bytes.end(), data, data + n); return *this; }
};

class RoadClient final : public QV_NetClientNotify {
public:
    explicit RoadClient(QV_NetDeviceStd& device) : m_device(device) {}
    ~RoadClient() override { Close(); }
    bool Open(int port) {
        m_pClient = m_device.CreateClient(2);
        return m_pClient != nullptr && m_pClient->Open(nullptr, 0, this) && m_pClient->Connect("127.0.0.1", port);
    }
    void Close() {
        if (m_pClient != nullptr && !m_bDisconnected) m_pClient->Close(0);
        m_pClient = nullptr;
    }
    bool Send(const Out& out) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        packet.WriteData(out.bytes.data(), int32_t(out.bytes.size()));
        return m_pClient != nullptr && !m_bDisconnected && m_pClient->Send(packet);
    }
    void OnConnect(QV_NetClientTcp&, int result) override {
        m_bConnected = result == 0;
        if (result != 0) m_bDisconnected = true;
    }
    void OnReceive(QV_NetClientTcp&, QvMemPacket& packet) override {
        Message m;
        m.bytes.assign(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
        m.bitCount = packet.GetContentBits();
        m.bits.assign(packet.GetBitBuffer(), packet.GetBitBuffer() + (m.bitCount + 7) / 8);
        messages.push_back(std::move(m));
    }
    void OnDisconnect(QV_NetClientTcp&, int) override {
        m_bDisconnected = true;
        m_pClient = nullptr;   // closed by the engine
    }
    void OnError(QV_NetClientTcp&) override { ++m_iErrors; }

    bool IsConnected() const { return m_bConnected && !m_bDisconnected; }
    bool IsDisconnected() const { return m_bDisconnected; }
    int GetErrors() const { return m_iErrors; }
    std::deque<Message> messages;

private:
    QV_NetDeviceStd& m_device;
    QV_NetClientTcp* m_pClient = nullptr;
    bool m_bConnected = false;
    bool m_bDisconnected = false;
    int m_iErrors = 0;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline QvDigest Md5Of(const std::string& text) {
    QvDigest d{};
    qv_base::qvMD5Buffer(text.data(), text.size(), d.data());
    return d;
}

// The login values of an account's password for a nonce.
inline std::array<uint32_t, 4> LoginWords(const uint8_t nonce[16], const std::string& password) {
    const QvDigest inner = Md5Of(password);
    qv_base::QvMD5Context context;
    qv_base::qvMD5Init(&context);
    qv_base::qvMD5Update(&context, nonce, 16);
    qv_base::qvMD5Update(&context, inner.data(), inner.size());
    uint8_t sum[16];
    qv_base::qvMD5Final(&context, sum);
    std::array<uint32_t, 4> words{};
    for (int w = 0; w < 4; ++w) words[w] = uint32_t(sum[4 * w]) | sum[4 * w + 1] << 8 | sum[4 * w + 2] << 16 | uint32_t(sum[4 * w + 3]) << 24;
    return words;
}

inline Out LoginMessage(const uint8_t nonce[16], const std::string& account, const std::string& password) {
    const std::array<uint32_t, 4> w = LoginWords(nonce, password);
    return Out().U16(5001).U32(w[0]).U32(w[1]).U32(w[2]).Str(account).U32(w[3]).U32(0).U32(0).U32(0);
}

// Runs the network and the server until the condition holds; false when it
// never does within the caller's time limit.
using Pump = std::function<bool(const std::function<bool()>&)>;

// The usual pump: the network device and the server turn, with a short wait
// between turns, until the condition holds or the limit passes.
inline bool PumpUntil(QV_NetDeviceStd& device, CQvServer& server, const std::function<bool()>& done,
                      std::chrono::seconds limit, int waitMs = 2) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        device.Update(0);
        server.Update();
        device.Wait(waitMs);
    }
    return true;
}

// The first message the condition accepts, waited for; the messages before
// it are dropped.
inline std::optional<Message> NextOf(RoadClient& client, const std::function<bool(const Message&)>& wanted,
                                     const Pump& until) {
    std::optional<Message> found;
    until([&] {
        while (!client.messages.empty() && !found) {
            if (wanted(client.messages.front())) found = std::move(client.messages.front());
            client.messages.pop_front();
        }
        return found.has_value() || client.IsDisconnected();
    });
    return found;
}

// The next message of the id, waited for; the messages before it are dropped.
inline std::optional<Message> NextOf(RoadClient& client, uint16_t id, const Pump& until) {
    return NextOf(client, [id](const Message& m) { return m.Id() == id; }, until);
}

// A user in the world: its connection and its object id.
struct InWorld {
    std::unique_ptr<RoadClient> client;
    int32_t userId = 0;
    Message entry;   // the entry message (1003)
};

// The whole road for the account: login, redirect, a new role of that school
// and sex (made when the account has none of that name), entry. The user id
// stays 0 when a step fails.
inline InWorld EnterRoad(QV_NetDeviceStd& device, int loginPort, int gamePort, const Pump& until,
                         const std::string& account, const std::string& password, const std::string& role,
                         uint8_t party = 0, uint8_t sex = 0) {
    auto next = [&](RoadClient& client, uint16_t id) { return NextOf(client, id, until); };
    InWorld out;
    RoadClient login(device);
    if (!login.Open(loginPort)) return out;
    std::optional<Message> start = next(login, 5005);
    if (!start || start->bytes.size() != 20) return out;
    login.Send(LoginMessage(start->bytes.data() + 4, account, password));
    login.Send(Out().U16(5004).U32(1).U32(1));
    std::optional<Message> redirect = next(login, 5004);
    if (!redirect || redirect->bytes.size() < 18) return out;
    const Bytes ticket(redirect->bytes.begin() + 2, redirect->bytes.begin() + 18);
    login.Close();
    out.client = std::make_unique<RoadClient>(device);
    if (!out.client->Open(gamePort)) return out;
    if (!until([&] { return out.client->IsConnected() || out.client->IsDisconnected(); })) return out;
    out.client->Send(Out().U16(1002).Raw(ticket.data(), ticket.size()));
    auto find = [&](const Message& list) {
        QvMemPacket in = list.Reader();
        uint8_t count = 0;
        in.ReadValue(count);
        for (uint8_t i = 0; i < count; ++i) {
            qv_base::QvDict dict;
            if (!dict.Serialize(&in)) return int64_t(0);
            if (dict.Get("name") && dict.Get("name")->GetString() && *dict.Get("name")->GetString() == role)
                return dict.GetInt64("dbid");
        }
        return int64_t(0);
    };
    std::optional<Message> list = next(*out.client, 1002);
    if (!list) return out;
    int64_t dbId = find(*list);
    if (dbId == 0) {
        out.client->Send(Out().U16(1004).Str(role).U8(party).U8(sex).U8(0).U8(0));
        list = next(*out.client, 1002);
        if (!list) return out;
        dbId = find(*list);
    }
    out.client->Send(Out().U16(1003).I64(dbId));
    std::optional<Message> entered = next(*out.client, 1003);
    if (!entered) return out;
    QvMemPacket record = entered->Reader();
    const char* setName = nullptr;
    uint16_t events = 0, classId = 0;
    record.ReadString(setName);
    record.ReadValue(events);
    record.ReadValue(classId);
    record.ReadValue(out.userId);
    out.entry = std::move(*entered);
    return out;
}

// The road for a test that reads the whole entry itself: the connection with
// the entry message put back in front of what followed it; null when a step
// fails. The role is made when the account has none of that name.
inline std::unique_ptr<RoadClient> EnterKeepingEntry(QV_NetDeviceStd& device, CQvServer& server, const Pump& until,
                                                     const std::string& account, const std::string& role) {
    InWorld in = EnterRoad(device, server.GetLoginPort(), server.GetGamePort(), until, account, "secret", role);
    if (in.userId == 0) return nullptr;
    in.client->messages.push_front(std::move(in.entry));
    return std::move(in.client);
}

}  // namespace qvserver_test
