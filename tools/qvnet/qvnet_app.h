#pragma once
// The two roles of the qvnet tool, built only on the network engine: an echo
// server that greets each connection with a seed and sends every message back
// unchanged, and a sender that pushes N patterned messages through a server
// and checks what comes back. Both are stepped from one loop on the main
// thread, so a test can run them side by side on one engine.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QV_NetClient;
class QV_NetDeviceStd;
class QV_NetServerTcp;
namespace qv_base {
class QvMemPacket;
}

using QvNetPrint = void (*)(const std::string& line);

struct QvNetServeOptions {
    int port = 0;
    std::optional<int32_t> seed;   // none: drawn per connection
    bool compress = true;
};

struct QvNetSendOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    int count = 1;
    int size = 1;
    bool compress = true;
    uint32_t timeoutMs = 30000;
};

// Parses "serve"/"send" argument lists (without the command word); false with
// a reason on a bad or missing value.
bool qvNetParseServe(const std::vector<std::string>& args, QvNetServeOptions& out, std::string& error);
bool qvNetParseSend(const std::vector<std::string>& args, QvNetSendOptions& out, std::string& error);

// Byte i of message n of the sender.
uint8_t qvNetPatternByte(int message, int index);
// Message n's bytes [0, size) into out; and the index of the first byte of
// data that differs from them (size when none). Both work a block at a time,
// so whatever makes and checks messages pays little per byte.
void qvNetFillPattern(int message, uint8_t* out, int size);
int qvNetCheckPattern(int message, const uint8_t* data, int size);

class QvNetEchoServer {
public:
    QvNetEchoServer(QV_NetDeviceStd& device, QvNetPrint print);
    ~QvNetEchoServer();
    QvNetEchoServer(const QvNetEchoServer&) = delete;
    QvNetEchoServer& operator=(const QvNetEchoServer&) = delete;

    // Listens on 127.0.0.1; prints "listening on 127.0.0.1:<port>".
    bool Start(const QvNetServeOptions& options);
    int GetPort() const;
    void Stop();

private:
    class Notify;
    QV_NetDeviceStd& m_device;
    QvNetPrint m_print;
    QV_NetServerTcp* m_pServer = nullptr;   // owned by the engine
    std::unique_ptr<Notify> m_pNotify;
};

class QvNetSender {
public:
    QvNetSender(QV_NetDeviceStd& device, QvNetPrint print);
    ~QvNetSender();
    QvNetSender(const QvNetSender&) = delete;
    QvNetSender& operator=(const QvNetSender&) = delete;

    bool Start(const QvNetSendOptions& options);
    // Sends what the window allows; answers true while the run goes on. Each
    // echo's room in the window is also used as the echo arrives, from the
    // receive notify, so the next message leaves with that update's flush.
    bool Step();
    // After the run: true when every message came back intact.
    bool Succeeded() const { return m_bDone && m_strFailure.empty(); }
    const std::string& GetFailure() const { return m_strFailure; }
    int GetEchoed() const { return m_iEchoed; }
    // True when echoes came back since the Step before the last, or the last
    // Step sent anything (the caller may then skip waiting).
    bool MadeProgress() const { return m_bProgress; }

private:
    class Notify;
    void Fail(const std::string& reason);
    // Sends messages while the window and the send ring have room.
    void Refill();

    QV_NetDeviceStd& m_device;
    QvNetPrint m_print;
    QvNetSendOptions m_options;
    QV_NetClient* m_pClient = nullptr;   // owned by the engine
    std::unique_ptr<Notify> m_pNotify;
    std::vector<uint8_t> m_message;
    std::unique_ptr<qv_base::QvMemPacket> m_pOutgoing;
    int m_iSent = 0;
    int m_iPrepared = -1;   // the message m_pOutgoing holds
    int m_iEchoed = 0;
    int m_iEchoedAtStep = 0;   // m_iEchoed when the last Step began
    int m_iWindow = 1;
    uint32_t m_dwStart = 0;
    bool m_bConnected = false;
    bool m_bDone = false;
    bool m_bProgress = false;
    std::string m_strFailure;
    friend class Notify;
};
