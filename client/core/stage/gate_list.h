#pragma once
// CGetGateList: the query that asks the list server for the login server's
// address (its gate). It connects when armed, sends the one-byte query, and on
// a good reply hands the address to its stage and is done. A failure stores
// its text, disarms and waits 20 seconds before the next try; a connection the
// list server refuses waits 1 second before the next, then 2, 4, 8, 16 and 20
// at most (one log line each), until a connection succeeds; a socket that has
// neither failed nor answered after 60 seconds is closed and the next tick
// tries again at once. Reports of any socket other than the one it holds now
// are ignored. Times are whole seconds of the wall clock, read through an
// injectable clock. At most one exists (held by the login stage). Main thread
// only.
#include "qv_mem_packet.h"
#include "qv_net_client.h"

#include <cstdint>
#include <string>

class CGameStageStart;
class QV_NetDevice;

class CGetGateList final : public QV_NetClientNotify {
public:
    static constexpr uint32_t RETRY_WAIT_S = 20;
    static constexpr uint32_t FIRST_REFUSED_WAIT_S = 1;
    static constexpr uint32_t ANSWER_WAIT_S = 60;
    using Clock = int64_t (*)();

    // The network engine makes the sockets (a null one fails every try); the
    // owner receives the gate; null clock: the wall clock.
    CGetGateList(QV_NetDevice* net, std::string host, int port, CGameStageStart* owner, Clock clock = nullptr);
    // Closes the socket held; marks the query done.
    ~CGetGateList() override;
    CGetGateList(const CGetGateList&) = delete;
    CGetGateList& operator=(const CGetGateList&) = delete;

    void Tick();
    void OnConnect(QV_NetClientTcp& socket, int error) override;
    void OnReceive(QV_NetClientTcp& socket, qv_base::QvMemPacket& packet) override;
    void OnDisconnect(QV_NetClientTcp& socket, int reason) override;
    void OnError(QV_NetClientTcp& /*socket*/) override {}
    // Closes and forgets the socket.
    void Close();
    // Close, then store the text, disarm and start the wait.
    void Fail(const char* text);

    bool IsDone() const { return m_bDone; }
    bool IsConnected() const { return m_bConnected; }
    bool IsArmed() const { return m_bArmed; }
    bool HasSocket() const { return m_pSocket != nullptr; }
    const std::string& GetErrorText() const { return m_strError; }
    uint32_t GetTimeStamp() const { return m_dwTimeStamp; }
    // Seconds after the time stamp before a disarmed query tries again.
    uint32_t GetRetryWait() const { return m_dwRetryWait; }

private:
    uint32_t Now() const;

    bool m_bDone = false;
    bool m_bConnected = false;
    bool m_bArmed = false;
    uint32_t m_dwTimeStamp = 0;   // a new query arms on its first tick
    uint32_t m_dwRetryWait = RETRY_WAIT_S;
    uint32_t m_dwRefusedWait = FIRST_REFUSED_WAIT_S;   // the wait after the next refused connection
    std::string m_strError;
    std::string m_strHost;
    int m_nPort = 0;
    QV_NetClientTcp* m_pSocket = nullptr;   // made and freed by the network engine; we close it
    CGameStageStart* m_pOwner;
    QV_NetDevice* m_pNet;
    Clock m_pfnClock;
    qv_base::QvMemPacket m_Packet{16, 0};
};
