#pragma once
// A scripted client of the whole road for load: it logs in with an account's
// password, picks the one world, follows the redirect, makes a role when the
// account has none, enters the world and then walks, sending a move every
// interval. Built on the network engine alone and stepped from its owner's
// loop, so hundreds run side by side on one engine (the benchmark, the load
// test, `qvserver` itself never uses it). Main thread only.
#include "qv_net_client.h"
#include "qvserver_store.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QV_NetDeviceStd;
namespace qv_base {
class QvMemPacket;
}

enum class EQvWalkerState : uint8_t { Idle, Login, Redirect, Roles, Entering, World, Failed };

class CQvRoadWalker final : public QV_NetClientNotify {
public:
    CQvRoadWalker(QV_NetDeviceStd& device, std::string account, std::string password, std::string role);
    ~CQvRoadWalker() override;
    CQvRoadWalker(const CQvRoadWalker&) = delete;
    CQvRoadWalker& operator=(const CQvRoadWalker&) = delete;

    // Connects to the login server; false when the connection cannot start.
    bool Start(const std::string& host, int loginPort);
    // In the world: a move every intervalMs, round its entry point.
    void Step(uint32_t now, uint32_t intervalMs);
    void Close();

    EQvWalkerState GetState() const { return m_state; }
    const std::string& GetFailure() const { return m_strFailure; }
    uint32_t GetMovesSent() const { return m_dwMoves; }
    uint32_t GetMessagesReceived() const { return m_dwReceived; }

    void OnConnect(QV_NetClientTcp& client, int result) override;
    void OnReceive(QV_NetClientTcp& client, qv_base::QvMemPacket& packet) override;
    void OnDisconnect(QV_NetClientTcp& client, int reason) override;

private:
    void Fail(const std::string& why);
    bool SendOut(QV_NetClientTcp* connection);

    QV_NetDeviceStd& m_device;
    std::string m_strAccount;
    QvDigest m_passwordMd5{};
    std::string m_strRole;
    QV_NetClientTcp* m_pConnection = nullptr;   // owned by the engine
    std::unique_ptr<qv_base::QvMemPacket> m_pOut;
    EQvWalkerState m_state = EQvWalkerState::Idle;
    std::array<uint8_t, 16> m_ticket{};
    std::string m_strFailure;
    uint32_t m_dwMoves = 0;
    uint32_t m_dwReceived = 0;
    uint32_t m_dwNextMove = 0;
    uint8_t m_cSequence = 0;
    bool m_bCreated = false;
};
