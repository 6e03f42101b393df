/*
 * Opens a server's listening socket and hands out greeted connections. Start binds and listens;
 * each AcceptConnection then polls once without waiting, wraps the new handle and sends its seed.
 * A fixed seed goes before a drawn one, and without either the seed is 0.
 */
#include "qv_tcp_listener.h"

#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_sys.h"

QV_TCPListener::QV_TCPListener(QV_NetDeviceStd* device) : m_pDevice(device) {}

QV_TCPListener::~QV_TCPListener() = default;

bool QV_TCPListener::Start(const char* host, int port, bool seeding, int backlog) {
    m_iSeeding = seeding ? 1 : 0;
    m_iBacklog = backlog < 0 ? qvSysSocketMaxBacklog() : backlog;
    if (!m_socket.Create(QV_NET_KIND_TCP)) return false;
    // Address reuse only helps the bind if it is set before it.
    m_socket.SetReuseAddress(true);
    if (seeding) m_dwRandState = m_pDevice ? m_pDevice->GetTickMs() : qvSysTickMs();
    return m_socket.Bind(host, port) && m_socket.Listen(m_iBacklog);
}

void QV_TCPListener::Stop() { m_socket.Close(); }

void QV_TCPListener::SetFixedSeed(int32_t seed) {
    m_bFixedSeed = true;
    m_iFixedSeed = seed;
}

int QV_TCPListener::GetPort() const {
    int port = 0;
    return m_socket.GetLocalAddress(nullptr, &port, nullptr) ? port : 0;
}

int32_t QV_TCPListener::Rand() {
    m_dwRandState = m_dwRandState * 214013u + 2531011u;
    return int32_t((m_dwRandState >> 16) & 0x7FFF);
}

int32_t QV_TCPListener::NextSeed() {
    if (m_bFixedSeed) return m_iFixedSeed;
    if (!m_iSeeding) return 0;
    // Drawn in its own statement because the operands of | have no fixed order. From state 0 the
    // draws are 38 and 7719, giving 2498087.
    const int32_t high = Rand();
    return (high << 16) | Rand();   // two 15-bit draws: never negative
}

std::unique_ptr<QV_NetClientTcp> QV_TCPListener::AcceptConnection() {
    m_eAcceptError = QvSysSocketError::None;
    // Accepting on an empty queue would log an error at every idle poll.
    if (!m_socket.IsOpen() || !m_socket.CanRead()) return nullptr;
    const int handle = m_socket.Accept(&m_eAcceptError);
    if (handle < 0) return nullptr;
    auto connection = std::make_unique<QV_NetClientTcp>(m_pDevice);
    connection->Attach(handle);
    connection->SendSeed(NextSeed());
    return connection;
}
