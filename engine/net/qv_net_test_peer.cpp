/*
 * Builds and takes apart wire frames byte by byte, and drives raw system sockets as the far end of
 * a connection. A test makes frames, scrambles them if a seed is in use, and passes them to
 * TestPeer::Send; Receive gathers the answers, which TakeFrames then splits. The event sinks
 * record what the engine reports, and PumpUntil repeats a step until a condition holds or its
 * rounds run out.
 */
#include "qv_net_test_peer.h"

#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_server_tcp.h"
#include "qv_sys.h"
#include "qv_sys_socket.h"

namespace qv_net_test {

namespace {
// Low byte first; bits above the sixteenth are dropped.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
}  // namespace

// The header takes 7 bytes. bitSize is written as given and not checked against the payload, so a
// header can contradict its content. The payload must stay below 65536 bytes for its size field to
// be true.
Bytes MakeFrame(uint8_t flags, uint16_t bitSize, uint16_t sequence, const Bytes& payload) {
    Bytes b;
    b.push_back(flags);
    Put16(b, bitSize);
    Put16(b, uint32_t(payload.size()));
    Put16(b, sequence);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes MakeMessage(uint16_t sequence, const Bytes& bytes) { return MakeFrame(0x40, 0, sequence, bytes); }

Bytes MakeSystemFrame(uint16_t type, const std::vector<uint32_t>& fields, uint16_t sequence) {
    Bytes payload;
    Put16(payload, type);
    for (uint32_t f : fields) Put32(payload, f);
    return MakeFrame(0x44, 0, sequence, payload);
}

// The payload is 2 + 4 + 4 = 10 bytes, which makes a frame of 17.
Bytes MakeSeedFrame(uint32_t version, uint32_t seed, uint16_t sequence) {
    return MakeSystemFrame(11, {version, seed}, sequence);
}

// Each byte is the seed's remainder by 251 plus 1, and the seed is halved after each. Seed 1000
// gives 248, 250, 251, 126 and so on, then 1 from the eleventh byte, when the seed has reached 0.
// Division brings a negative seed to 0 as well, where a right shift would stick at -1.
Bytes KeyOfSeed(int32_t seed) {
    Bytes key;
    for (int i = 0; i < 32; ++i) {
        key.push_back(uint8_t(((seed % 251) + 1) & 0xFF));
        seed /= 2;
    }
    return key;
}

void ScrambleFrame(Bytes& frame, int32_t seed) {
    const Bytes key = KeyOfSeed(seed);
    // Flags and both sizes stay readable, so a receiver can find the frame's end before
    // unscrambling. The sequence at offset 5 is covered, so the payload starts with the third key
    // byte.
    for (size_t i = 5; i < frame.size(); ++i) frame[i] ^= key[(i - 5) % key.size()];
    frame[0] |= 1;
}

uint16_t ReadU16(const Bytes& b, size_t offset) { return uint16_t(b[offset] | (b[offset + 1] << 8)); }

uint32_t ReadU32(const Bytes& b, size_t offset) {
    return uint32_t(ReadU16(b, offset)) | (uint32_t(ReadU16(b, offset + 2)) << 16);
}

// The data size alone gives a frame's length. With 20 bytes holding a frame of data size 3 and the
// start of one of size 5, the first takes 10; the second needs 12, so its 10 bytes stay for the
// next call. Scrambled frames come out still scrambled, sequence included.
std::vector<WireFrame> TakeFrames(Bytes& bytes) {
    std::vector<WireFrame> frames;
    size_t at = 0;
    while (bytes.size() - at >= 7) {
        const size_t dataSize = ReadU16(bytes, at + 3);
        if (bytes.size() - at < 7 + dataSize) break;
        WireFrame f;
        f.flags = bytes[at];
        f.bitSize = ReadU16(bytes, at + 1);
        f.sequence = ReadU16(bytes, at + 5);
        f.payload.assign(bytes.begin() + long(at + 7), bytes.begin() + long(at + 7 + dataSize));
        frames.push_back(std::move(f));
        at += 7 + dataSize;
    }
    bytes.erase(bytes.begin(), bytes.begin() + long(at));
    return frames;
}

Bytes Pattern(size_t size, uint8_t start) {
    Bytes b(size);
    // The step of 7 repeats after 256 bytes, so the block number is added: b[256] is start + 1,
    // not start again, and a lost block shows.
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(start + i * 7 + (i >> 8));
    return b;
}

TestPeer::~TestPeer() {
    CloseConnection();
    if (m_listen >= 0) qvSysSocketClose(m_listen);
}

bool TestPeer::Listen() {
    m_listen = qvSysSocketCreate(false);
    if (m_listen < 0) return false;
    if (!qvSysSocketBind(m_listen, qvSysAddressFromText("127.0.0.1"), 0)) return false;
    if (!qvSysSocketListen(m_listen, 32)) return false;
    uint32_t address = 0;
    return qvSysSocketLocalAddress(m_listen, &address, &m_port);
}

bool TestPeer::Accept(int timeoutMs) {
    if (qvSysSocketWaitReadable(&m_listen, 1, timeoutMs) <= 0) return false;
    m_conn = qvSysSocketAccept(m_listen);
    if (m_conn < 0) return false;
    // Receive reads until nothing is left, which on a blocking handle would hang.
    qvSysSocketSetBlocking(m_conn, false);
    return true;
}

bool TestPeer::ConnectTo(int port) {
    m_conn = qvSysSocketCreate(false);
    if (m_conn < 0) return false;
    // The socket is still blocking here, so the connect has its final result on return.
    if (qvSysSocketConnect(m_conn, qvSysAddressFromText("127.0.0.1"), port, nullptr) != QvSysConnect::Done) {
        return false;
    }
    qvSysSocketSetBlocking(m_conn, false);
    return true;
}

bool TestPeer::StartConnectTo(int port) {
    m_conn = qvSysSocketCreate(false);
    return m_conn >= 0 && qvSysSocketSetBlocking(m_conn, false) &&
           qvSysSocketConnect(m_conn, qvSysAddressFromText("127.0.0.1"), port, nullptr) != QvSysConnect::Failed;
}

bool TestPeer::IsConnected() const {
    // A failed connect reads as writable too: its pending error tells them apart.
    return m_conn >= 0 && qvSysSocketCanWrite(m_conn) && qvSysSocketTakeError(m_conn) == QvSysSocketError::None;
}

// A short or zero send leaves the rest for the next round, a millisecond later. After 2000 rounds
// it gives up and answers false.
bool TestPeer::Send(const Bytes& bytes) {
    size_t at = 0;
    for (int rounds = 0; at < bytes.size() && rounds < 2000; ++rounds) {
        const int sent = qvSysSocketSend(m_conn, bytes.data() + at, int(bytes.size() - at));
        if (sent < 0) return false;
        at += size_t(sent);
        if (at < bytes.size()) qvSysSleep(1);
    }
    return at == bytes.size();
}

bool TestPeer::Receive(int timeoutMs) {
    if (m_conn < 0) return false;
    // Nothing arriving in time is no failure; false is kept for a missing, closed or failed
    // connection.
    if (qvSysSocketWaitReadable(&m_conn, 1, timeoutMs) <= 0) return true;
    uint8_t buffer[65536];
    for (;;) {
        const int got = qvSysSocketRecv(m_conn, buffer, int(sizeof buffer));
        if (got < 0) {
            m_bClosed = true;
            return false;
        }
        if (got == 0) return true;
        m_received.insert(m_received.end(), buffer, buffer + got);
    }
}

void TestPeer::CloseConnection() {
    if (m_conn >= 0) qvSysSocketClose(m_conn);
    // Clearing the handle lets the destructor call this again without closing twice. Received
    // bytes and the closed mark stay.
    m_conn = -1;
}

QV_NetTickFunction FakeClock::Function() const {
    return [this] { return m_dwNow; };
}

Bytes BytePart(const qv_base::QvMemPacket& packet) {
    const uint8_t* data = packet.GetBuffer();
    return Bytes(data, data + packet.GetContentBytes());
}

void ClientEvents::OnConnect(QV_NetClientTcp&, int result) { connects.push_back(result); }
void ClientEvents::OnReceive(QV_NetClientTcp& client, qv_base::QvMemPacket& packet) {
    // Recorded before the hook runs, so the hook finds its own message already in the list.
    messages.push_back(BytePart(packet));
    if (onReceive) onReceive(client, packet);
}
void ClientEvents::OnDisconnect(QV_NetClientTcp&, int reason) { disconnects.push_back(reason); }
void ClientEvents::OnError(QV_NetClientTcp&) { ++errors; }

void ServerEvents::OnAccept(QV_NetServerTcp&, QV_NetClientTcp&) { ++accepts; }
void ServerEvents::OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp&, int reason) { disconnects.push_back(reason); }
void ServerEvents::OnReceive(QV_NetServerTcp&, QV_NetClientTcp& connection, qv_base::QvMemPacket& packet) {
    messages.push_back(BytePart(packet));
    if (echo) connection.Send(packet);
}
void ServerEvents::OnError(QV_NetServerTcp&, QV_NetClientTcp&) { ++errors; }

// The condition is tested after each step and once more at the end. A handle that stays readable
// ends the wait at once, so a step that does not drain it uses up the rounds quickly.
bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done, const std::vector<int>& handles,
               int rounds) {
    for (int i = 0; i < rounds; ++i) {
        step();
        if (done()) return true;
        if (handles.empty()) {
            qvSysSleep(1);
        } else {
            qvSysSocketWaitReadable(handles.data(), int(handles.size()), 2);
        }
    }
    return done();
}

}  // namespace qv_net_test
