/*
 * Provides both ends of an echo check over TCP, the option parsers for them, and the byte pattern
 * that proves an echo intact. QvNetEchoServer sends each received packet straight back.
 * QvNetSender keeps a limited number of messages in flight: Step and arriving echoes both call
 * Refill, and its Notify compares each echo with the pattern of the message that is due. Both
 * classes work through callbacks from the network device, so the caller has to keep updating the
 * device, and for the sender also call Step until it returns false.
 */
#include "qvnet_app.h"

#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_server_tcp.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

using qv_base::QvMemPacket;

namespace {

// Messages in flight are capped so that neither side's send ring can overflow.
constexpr int WINDOW_BYTES = 64 * 1024;

// Leaves out untouched on failure. errno is cleared first because strtol sets it on overflow but
// does not reset it on success; the test on end refuses trailing text such as "80x".
bool ParseInt(const std::string& text, long low, long high, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || value < low || value > high) return false;
    out = value;
    return true;
}

// Walks "--name value" pairs; calls take(name, value) for each.
template <class Take>
bool ParsePairs(const std::vector<std::string>& args, std::string& error, Take take) {
    if (args.size() % 2 != 0) {
        // An odd count means at least one argument, so back() is valid here.
        error = "missing value after " + args.back();
        return false;
    }
    for (size_t i = 0; i < args.size(); i += 2) {
        if (!take(args[i], args[i + 1])) {
            // A text set by take, such as the one for an unknown option, wins over this general
            // one.
            if (error.empty()) error = "bad option " + args[i] + " " + args[i + 1];
            return false;
        }
    }
    return true;
}

std::string PeerText(const QV_NetClientTcp& connection) {
    // Preset, so that the line reads "?:0" if the call fills in nothing.
    char text[QV_NET_NAME_SIZE] = "?";
    int port = 0;
    connection.GetPeerAddress(text, nullptr, &port);
    return std::string(text) + ":" + std::to_string(port);
}

}  // namespace

// The definition that the block versions below have to match. Message 1, index 300 gives 13 + 2100
// + 1 = 2114, which is 66 as a byte. Since index * 7 repeats every 256 bytes, index >> 8 is what
// makes neighbouring blocks differ.
uint8_t qvNetPatternByte(int message, int index) { return uint8_t(message * 13 + index * 7 + (index >> 8)); }

namespace {

// Within each block of 256 bytes the pattern's index >> 8 is the block's
// number and index × 7 is the byte's place × 7 (mod 256): a block is this
// table plus one byte, in byte lanes the compiler widens 16 or 32 at a time.
constexpr int PATTERN_BLOCK = 256;
struct SevenTimes {
    uint8_t v[PATTERN_BLOCK];
    constexpr SevenTimes() : v() {
        for (int i = 0; i < PATTERN_BLOCK; ++i) v[i] = uint8_t(i * 7);
    }
};
constexpr SevenTimes SEVEN_TIMES;

// The byte added to the table in block of message.
uint8_t BlockOffset(int message, int block) { return uint8_t(uint32_t(message) * 13u + uint32_t(block)); }

}  // namespace

// Index 300 of message 1 lies in block 1 at place 44: the table holds 308 mod 256 = 52, the offset
// is 13 + 1 = 14, and the sum is 66, as in qvNetPatternByte. The last block may be short: 600
// bytes are filled as 256, 256 and 88.
void qvNetFillPattern(int message, uint8_t* out, int size) {
    for (int at = 0, block = 0; at < size; at += PATTERN_BLOCK, ++block) {
        const int n = std::min(size - at, PATTERN_BLOCK);
        const uint8_t offset = BlockOffset(message, block);
        for (int i = 0; i < n; ++i) out[at + i] = uint8_t(SEVEN_TIMES.v[i] + offset);
    }
}

// Returns the index of the first wrong byte, or size when all match, so callers compare the result
// with size and not with 0.
int qvNetCheckPattern(int message, const uint8_t* data, int size) {
    for (int at = 0, block = 0; at < size; at += PATTERN_BLOCK, ++block) {
        const int n = std::min(size - at, PATTERN_BLOCK);
        const uint8_t offset = BlockOffset(message, block);
        uint8_t differ = 0;
        // Differences are gathered without a branch, which lets the compiler handle many bytes at
        // once. The exact place is searched for only in a block that has one.
        for (int i = 0; i < n; ++i) differ |= uint8_t(data[at + i] ^ uint8_t(SEVEN_TIMES.v[i] + offset));
        if (differ != 0) {
            for (int i = 0; i < n; ++i)
                if (data[at + i] != uint8_t(SEVEN_TIMES.v[i] + offset)) return at + i;
        }
    }
    return size;
}

bool qvNetParseServe(const std::vector<std::string>& args, QvNetServeOptions& out, std::string& error) {
    bool havePort = false;
    const bool ok = ParsePairs(args, error, [&](const std::string& name, const std::string& value) {
        long v = 0;
        if (name == "--port") {
            // Port 0 is allowed here and lets the system choose a free port, which Start then
            // prints; the sender needs a real one and starts at 1.
            havePort = ParseInt(value, 0, 65535, v);
            out.port = int(v);
            return havePort;
        }
        if (name == "--seed") {
            // The bounds make the cast to int32_t exact also where long has 64 bits.
            if (!ParseInt(value, INT32_MIN, INT32_MAX, v)) return false;
            out.seed = int32_t(v);
            return true;
        }
        if (name == "--compress") {
            if (!ParseInt(value, 0, 1, v)) return false;
            out.compress = v != 0;
            return true;
        }
        error = "unknown option " + name;
        return false;
    });
    if (ok && !havePort) error = "--port is required";
    return ok && havePort;
}

bool qvNetParseSend(const std::vector<std::string>& args, QvNetSendOptions& out, std::string& error) {
    bool havePort = false;
    const bool ok = ParsePairs(args, error, [&](const std::string& name, const std::string& value) {
        long v = 0;
        if (name == "--host") {
            out.host = value;
            return !value.empty();
        }
        if (name == "--port") {
            havePort = ParseInt(value, 1, 65535, v);
            out.port = int(v);
            return havePort;
        }
        if (name == "--count") {
            // A count of 0 is valid: the run then succeeds as soon as the connection stands. The
            // upper limit keeps message * 13 in qvNetPatternByte within int.
            if (!ParseInt(value, 0, 100000000, v)) return false;
            out.count = int(v);
            return true;
        }
        if (name == "--size") {
            if (!ParseInt(value, 1, QV_NET_MAX_BYTE_PART, v)) return false;
            out.size = int(v);
            return true;
        }
        if (name == "--compress") {
            if (!ParseInt(value, 0, 1, v)) return false;
            out.compress = v != 0;
            return true;
        }
        if (name == "--timeout") {
            if (!ParseInt(value, 1, 3600000, v)) return false;
            out.timeoutMs = uint32_t(v);
            return true;
        }
        error = "unknown option " + name;
        return false;
    });
    if (ok && !havePort) error = "--port is required";
    return ok && havePort;
}

class QvNetEchoServer::Notify final : public QV_NetServerNotify {
public:
    explicit Notify(QvNetPrint print) : m_print(print) {}
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp& connection) override {
        m_print("connect " + PeerText(connection));
    }
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp& connection, int reason) override {
        m_print("disconnect " + PeerText(connection) + " reason " + std::to_string(reason));
    }
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp& connection, QvMemPacket& packet) override {
        // The packet goes back unchanged. A refused echo is reported and dropped, not kept for
        // later, so the sender at the other end will miss it.
        if (!connection.Send(packet)) m_print("error " + PeerText(connection) + " echo refused, send ring full");
    }
    void OnError(QV_NetServerTcp&, QV_NetClientTcp& connection) override {
        m_print("error " + PeerText(connection) + " rejected a frame");
    }

private:
    QvNetPrint m_print;
};

QvNetEchoServer::QvNetEchoServer(QV_NetDeviceStd& device, QvNetPrint print) : m_device(device), m_print(print) {}

QvNetEchoServer::~QvNetEchoServer() { Stop(); }

// Listen gets a bare pointer to the notify, so the notify is made first and has to live as long as
// the server. Call Stop before starting again, because this replaces the notify.
bool QvNetEchoServer::Start(const QvNetServeOptions& options) {
    m_pNotify = std::make_unique<Notify>(m_print);
    m_pServer = m_device.CreateServer(QV_NET_KIND_TCP);
    if (!m_pServer) return false;
    m_pServer->SetFixedSeed(options.seed);
    m_pServer->SetCompression(options.compress, true);
    if (!m_pServer->Listen("127.0.0.1", options.port, m_pNotify.get())) {
        m_print("error cannot listen on 127.0.0.1:" + std::to_string(options.port));
        m_pServer->Close(0);
        // Cleared so that a later Stop, also the one from the destructor, does not close the
        // server twice.
        m_pServer = nullptr;
        return false;
    }
    // Asks the server for the port instead of repeating the option, which may have been 0.
    m_print("listening on 127.0.0.1:" + std::to_string(m_pServer->GetPort()));
    return true;
}

int QvNetEchoServer::GetPort() const { return m_pServer ? m_pServer->GetPort() : 0; }

void QvNetEchoServer::Stop() {
    // Makes a second call harmless, as happens when the destructor follows an explicit Stop.
    if (!m_pServer) return;
    // The notify dies with this object: nothing may call it afterwards.
    m_pServer->Shutdown();
    m_pServer->Close(0);
    m_pServer = nullptr;
}

class QvNetSender::Notify final : public QV_NetClientNotify {
public:
    explicit Notify(QvNetSender& owner) : m_owner(owner) {}
    void OnConnect(QV_NetClientTcp&, int result) override {
        if (result == QV_NET_CONNECT_OK) {
            m_owner.m_bConnected = true;
            return;
        }
        static const char* const reasons[] = {"", "connect failed", "wrong protocol version", "connect timed out"};
        // Results outside 1..3 would index past the table, so they get the general text.
        m_owner.Fail(result >= 1 && result <= 3 ? reasons[result] : "connect failed");
    }
    void OnReceive(QV_NetClientTcp&, QvMemPacket& packet) override {
        if (m_owner.m_bDone) return;
        // Echoes are expected in sending order and carry no number, so the count of good echoes is
        // the number of the message now due.
        const int index = m_owner.m_iEchoed;
        const uint8_t* data = packet.GetBuffer();
        const int size = packet.GetContentBytes();
        // An echo beyond the messages sent so far is as wrong as one of another size.
        if (index >= m_owner.m_iSent || size != m_owner.m_options.size) {
            m_owner.Fail("mismatch at message " + std::to_string(index) + ": " + std::to_string(size) + " bytes");
            return;
        }
        if (const int at = qvNetCheckPattern(index, data, size); at != size) {
            m_owner.Fail("mismatch at message " + std::to_string(index) + " byte " + std::to_string(at));
            return;
        }
        // Counted before Refill, whose window is m_iSent - m_iEchoed; the other way round, no room
        // would be seen.
        ++m_owner.m_iEchoed;
        // The freed room is used at once: the refill leaves with this update's flush.
        m_owner.Refill();
    }
    void OnDisconnect(QV_NetClientTcp&, int) override { m_owner.Fail("disconnected"); }
    void OnError(QV_NetClientTcp&) override { m_owner.Fail("frame rejected"); }

private:
    QvNetSender& m_owner;
};

QvNetSender::QvNetSender(QV_NetDeviceStd& device, QvNetPrint print) : m_device(device), m_print(print) {}

QvNetSender::~QvNetSender() {
    if (m_pClient) m_pClient->Close(0);
}

void QvNetSender::Fail(const std::string& reason) {
    // The first reason stays. m_bDone is set before Close, so a disconnect reported while closing
    // cannot replace it.
    if (m_bDone) return;
    m_strFailure = reason;
    m_bDone = true;
    if (m_pClient) {
        m_pClient->Close(0);
        m_pClient = nullptr;
    }
}

bool QvNetSender::Start(const QvNetSendOptions& options) {
    m_options = options;
    // Message numbers start at 0, so -1 means that no message has been made yet.
    m_iPrepared = -1;
    // At 1024 bytes a message with its header, the window is 64 messages. Without the minimum of
    // 1, a message larger than the whole window would give 0 and nothing would ever be sent.
    m_iWindow = std::max(1, WINDOW_BYTES / (options.size + QV_NET_HEADER_SIZE));
    m_message.resize(size_t(options.size));
    m_pOutgoing = std::make_unique<QvMemPacket>(options.size, 0);   // every message has the same size
    // The timeout counts from here, so it covers connecting and the whole exchange, not a single
    // echo.
    m_dwStart = m_device.GetTickMs();
    m_pNotify = std::make_unique<Notify>(*this);
    m_pClient = m_device.CreateClient(QV_NET_KIND_TCP);
    m_pClient->SetCompression(options.compress, true);
    if (!m_pClient->Open(nullptr, 0, m_pNotify.get()) || !m_pClient->Connect(options.host.c_str(), options.port)) {
        Fail("cannot connect to " + options.host + ":" + std::to_string(options.port));
        return false;
    }
    return true;
}

bool QvNetSender::Step() {
    // Echoes arrive between calls, so comparing with the count at the last Step shows whether
    // there were any; Refill below sets the flag as well when it sends.
    m_bProgress = m_iEchoed != m_iEchoedAtStep;
    m_iEchoedAtStep = m_iEchoed;
    if (m_bDone) return false;
    // Tested before the timeout, so a run whose last echo has already come succeeds even when
    // late.
    if (m_bConnected && m_iEchoed == m_options.count) {
        m_bDone = true;
        m_pClient->Close(0);
        m_pClient = nullptr;
        return false;
    }
    if (m_device.GetTickMs() - m_dwStart > m_options.timeoutMs) {
        Fail("timeout: " + std::to_string(m_iEchoed) + " of " + std::to_string(m_options.count) + " echoed");
        return false;
    }
    if (!m_bConnected) return true;
    Refill();
    return true;
}

void QvNetSender::Refill() {
    // With a window of 64, 100 sent and 40 echoed, 60 are in flight and up to 4 more go out.
    while (m_pClient && m_iSent < m_options.count && m_iSent - m_iEchoed < m_iWindow) {
        // A message the full ring refused stays made for the next step.
        if (m_iPrepared != m_iSent) {
            qvNetFillPattern(m_iSent, m_message.data(), m_options.size);
            m_pOutgoing->BeginWrite();
            m_pOutgoing->WriteData(m_message.data(), int32_t(m_message.size()));
            m_iPrepared = m_iSent;
        }
        if (!m_pClient->Send(*m_pOutgoing)) break;   // the ring is full: try again next step
        // Advanced after a successful Send alone, so m_iPrepared still equals m_iSent after a
        // refusal and the next call sends the same packet without filling it again.
        ++m_iSent;
        m_bProgress = true;
    }
}
