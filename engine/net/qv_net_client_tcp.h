#pragma once
// QV_NetClientTcp: one framed TCP connection, on the client side (connect,
// wait for the server's seed, then exchange messages) or accepted by a server
// (connected at once). Frames go out through a growable send ring and come in
// through a fixed buffer of two largest frames; frames are built and read in
// the owning engine's shared buffers, so a message allocates nothing. The
// engine owns and ticks the connection; owners close it, never delete it.
// Main thread only; an engine with a send thread lends it a ring's unsent
// bytes and the socket for one send at a time (see the PumpPrepare for it).
#include "qv_net_client.h"
#include "qv_net_packet.h"
#include "qv_net_socket.h"

#include <cstdint>
#include <memory>
#include <string>

class QV_NetDeviceStd;

enum : int32_t {
    QV_NET_STATE_IDLE = 0,
    QV_NET_STATE_CONNECTING = 1,
    QV_NET_STATE_WAIT_SEED = 2,
    QV_NET_STATE_CONNECTED = 3,
    QV_NET_STATE_BROKEN = 4,
    QV_NET_STATE_RECONNECT = 5,
};

constexpr uint32_t QV_NET_PING_INTERVAL_MS = 30000;
constexpr uint32_t QV_NET_SILENCE_LIMIT_MS = 90000;
constexpr uint32_t QV_NET_CONNECT_TIMEOUT_MS = 30000;
constexpr int QV_NET_SEND_RING_START = QV_NET_MAX_FRAME;
// Two largest frames: one read takes a burst of a little over 64 KB (a window
// of small messages with their headers) behind the rest of a frame already
// begun, where a buffer of one frame needed a second read for its tail. Every
// connection, idle or not, holds it: 64 KB more each than one frame would.
constexpr int QV_NET_RECV_BUFFER_SIZE = 2 * QV_NET_MAX_FRAME;
constexpr int QV_NET_SEND_RING_MAX = 96256;

class QV_NetClientTcp final : public QV_NetClientStd {
public:
    QV_NetClientTcp();
    // On the engine's device, with buffers the device kept from closed connections where it has them.
    explicit QV_NetClientTcp(QV_NetDeviceStd* device);
    ~QV_NetClientTcp() override;
    QV_NetClientTcp(const QV_NetClientTcp&) = delete;
    QV_NetClientTcp& operator=(const QV_NetClientTcp&) = delete;

    // Non-blocking socket bound to the local host and port ("localhost" or
    // none: any address). notify is borrowed and must outlive the connection's
    // last tick (until it is closed); it may be null.
    [[nodiscard]] bool Open(const char* localHost, int localPort, QV_NetClientNotify* notify) override;
    // Starts a non-blocking connect (dotted address, else a name look-up).
    [[nodiscard]] bool Connect(const char* host, int port) override;
    void Reconnect(int delayMs) override;
    // The engine stops ticking the connection and deletes it once the delay has passed.
    void Close(int delayMs) override;
    // One ordinary message, queued in the send ring and flushed with every
    // other frame of the tick in one send call at the tick's end (or at the
    // owner's Flush, or at Close). False when not connected, closing, or the
    // send ring cannot take it even after a flush.
    bool Send(const qv_base::QvMemPacket& packet) override;
    // A message framed once for many connections (frames' index), queued as
    // Send queues one: with this connection's sequence number and scrambling,
    // and compressed when this connection compresses and that makes it
    // smaller. The same frame goes on the wire as Send of the message would make.
    bool SendShared(QV_NetSharedFrames& frames, int index);
    void SetName(int kindId, const char* text) override;
    void GetStatistics(QV_NetClientStats& out) const override;
    // Positive arguments set the send ring's maximum and the socket's send buffer, in KB.
    void SetBufferSizes(int maxSendRingKB, int socketSendBufferKB) override;
    // text needs 128 bytes; each output optional.
    bool GetPeerAddress(char* text, uint32_t* address, int* port) const override;

    // Client side: the pump, then the work of the current state.
    void Tick() override;
    int GetState() const override { return m_iState; }
    void ReleaseBuffers() override;
    bool IsCloseDue() const override;
    bool IsClosing() const override { return m_bClosing; }
    QV_NetDeviceStd* GetDevice() const override { return m_pDevice; }
    void SetDevice(QV_NetDeviceStd* device) override { m_pDevice = device; }

    // Server side: takes an accepted handle; connected at once.
    bool Attach(int handle);
    // Client side over a handle whose connect already completed: waits for the seed.
    bool AttachClient(int handle, QV_NetClientNotify* notify);
    // Server side: reads only when the engine's readiness set saw news for
    // the socket (or a read has not yet found it empty), instead of one read
    // per update whatever came. The engine must take the news before each
    // Pump (its Update does). False when the engine cannot watch: every
    // update reads, as before.
    bool WatchReads();
    bool IsReadWatched() const { return m_bReadWatched; }
    // Socket reads made so far (tests: an idle watched connection makes none).
    uint32_t GetSocketReads() const { return m_dwSocketReads; }
    // Server side: sends the seed frame, then derives the session key from it.
    bool SendSeed(int32_t seed);
    // A peer that sends no ordinary message within ms of the connect (for an
    // accepted connection, its accept) is cut off as a silent one is after
    // QV_NET_SILENCE_LIMIT_MS; pings do not count. 0 (the default): only that
    // limit. Meant for servers, whose peers speak as soon as they are greeted.
    void SetFirstMessageLimit(uint32_t ms) { m_dwFirstMessageLimit = ms; }
    // The connection broke because that limit passed.
    bool IsFirstMessageMissed() const { return m_bFirstMessageMissed; }
    // Keep-alive, silence limits, flush and one socket read (every tick's first step).
    void Pump();
    // Pump in two halves around socket calls made elsewhere (a server makes
    // all its connections' calls in one batch): the checks and the keep-alive,
    // then this connection's send of what its ring holds and its read, added
    // to calls (room for two more) instead of made; then, once they were made,
    // their results taken as Pump takes them. Nothing else may touch the
    // connection between the halves.
    void PumpPrepare(QvSysSocketCall* calls, int& count);
    void PumpFinish(const QvSysSocketCall* calls);
    // PumpPrepare for an engine with a send thread: the send goes to sends
    // (room for one more) instead, and the connection is the engine's in
    // flight until the engine's settle gives it the result
    // (TakeSendResult, then FlushRestOfSend). Until then the ring's unsent
    // bytes and the socket are the thread's: every step that would touch
    // them settles first, and a flush due at the update's end is left to the
    // next update's pump (frames queued meanwhile keep their order behind).
    void PumpPrepare(QvSysSocketCall* calls, int& count, QvSysSocketCall* sends, int& sendCount);
    void TakeSendResult(const QvSysSocketCall* sends);
    void FlushRestOfSend();
    bool IsSendInFlight() const { return m_bSendInFlight; }
    // Sends what the send ring holds, in as few calls as the socket allows; a
    // partial send keeps the rest for the next flush.
    void Flush();
    // Flushes when a frame was queued since the last flush (every tick's last step).
    void FlushIfDue();
    // One more socket read after the buffered messages were read: false when
    // the socket would block, the buffer holds a whole frame, or the
    // connection broke or is not receiving.
    bool ReceiveMore();
    // The next ordinary message into packet, handling system frames on the way.
    // False when no complete message is buffered or the connection broke.
    bool ReadMessage(qv_base::QvMemPacket& packet);
    bool HasError() const { return m_iErrorFlag != 0; }

    uint32_t GetRoundTripMs() const { return m_stats.m_dwRoundTripMs; }
    uint32_t GetWireBytesSent() const { return m_stats.m_dwWireBytesSent; }
    uint32_t GetWireBytesReceived() const { return m_stats.m_dwWireBytesReceived; }
    bool IsBroken() const { return m_iState == QV_NET_STATE_BROKEN; }
    const char* GetName() const { return m_szName; }
    int GetHandle() const { return m_socket.GetHandle(); }   // -1 when closed
    int GetSendPending() const { return m_iSendPending; }
    int GetSendCapacity() const { return m_iSendCapacity; }
    uint16_t GetSendSequence() const { return m_wSendSeq; }
    uint16_t GetExpectedSequence() const { return m_wRecvSeq; }
    bool IsScrambling() const { return m_bScramble && m_iKeyLength > 0; }
    // What the engine waits on before the next update: the socket (-1: none,
    // only time moves this connection on), whether its being writable matters
    // (a connect under way, bytes left in the send ring), and whether the
    // next update has work without any socket event (a whole frame already
    // buffered, a broken connection to report).
    struct WaitInfo {
        int handle = -1;
        bool write = false;
        bool ready = false;
    };
    WaitInfo GetWaitInfo() const;

private:
    enum class FrameResult { None, Frame, Dropped, Broken };

    bool SendMessage(const qv_base::QvMemPacket& packet, bool flush, bool system);
    bool SendSystem(uint16_t type, uint32_t first, uint32_t second, int fieldCount);
    // Queues a frame: its header word (sizes and flags; the sequence number
    // is set here) and payload in up to two pieces, scrambled unless system.
    bool QueueFrame(uint64_t header, const uint8_t* first, int firstLength, const uint8_t* second, int secondLength,
                    int rawLength, bool flush, bool system);
    // Room for length more bytes: grows the ring below its maximum, else flushes first.
    bool ReserveRing(int length);
    // Copies bytes in at the write offset, wrapping; scrambled with the key
    // from key byte phase on when a key is given.
    void WriteToRing(const uint8_t* data, int length, const uint8_t* key, int phase);
    // A header word's 7 bytes at the write offset, wrapping.
    void WriteHeaderToRing(uint64_t header);
    // socketFull: the queue grew because the socket would not take it (an
    // error to log), not to send a busy tick in one piece.
    bool GrowRing(int needed, bool socketFull);
    void FlushBeforeRelease();
    // Waits for a send of this connection on the engine's send thread to end (see PumpPrepare).
    void SettleSend();
    void UnwatchReads();
    bool RecvFromSocket();
    // A read's start: the buffer's bytes moved to its front; the room to read
    // into (0: no read, the socket is drained or a whole frame waits).
    int PrepareRecv();
    // A read's result (bytes, 0 would block, -1 closed or failed): true when bytes came.
    bool TakeReceived(int got, int space);
    // A send's result: true when all of chunk went and more waits past the ring's end.
    bool TakeSent(int sent, int chunk);
    FrameResult ReceiveFrame();
    void HandleSystem(qv_base::QvMemPacket& packet);
    void FrameError();
    void FailConnect(int result, const char* message);
    void EnterConnected(uint32_t now);
    void UpdateRates(uint32_t now);
    bool Usable() const;
    // The engine's clock; the platform tick for a connection without an engine.
    uint32_t Now() const;

    QV_NetDeviceStd* m_pDevice = nullptr;
    int m_iKindId = 1;
    std::string m_strRemoteHost;
    std::string m_strLocalHost;
    int m_iRemotePort = 0;
    int m_iLocalPort = 0;
    uint32_t m_dwCloseTime = 0;
    bool m_bClosing = false;
    uint32_t m_dwReconnectTime = 0;
    QV_NetClientNotify* m_pNotify = nullptr;
    QV_NetSocket m_socket;
    int32_t m_iState = QV_NET_STATE_IDLE;
    bool m_bAccepted = false;

    uint32_t m_dwConnectedTime = 0;
    uint32_t m_dwLastRecvTime = 0;
    uint32_t m_dwLastPingTime = 0;
    uint32_t m_dwConnectStart = 0;
    uint32_t m_dwSeedWaitStart = 0;
    uint32_t m_dwFirstMessageLimit = 0;
    bool m_bMessageReceived = false;   // an ordinary message came since the connect
    bool m_bFirstMessageMissed = false;

    std::unique_ptr<uint8_t[]> m_pRecvBuffer;
    int m_iRecvOffset = 0;
    int m_iRecvAvail = 0;
    bool m_bRecvDrained = false;   // this update's last read came back short
    bool m_bReadWatched = false;   // in the engine's readiness set
    // Something may wait in the socket: raised by the readiness set, lowered
    // by a read that came back short, unless the peer has ended its side:
    // then only the read that sees the end empties it. Unwatched, it does
    // not matter.
    QvSysPollNews m_readNews{true, false};
    uint32_t m_dwSocketReads = 0;
    // Between PumpPrepare and PumpFinish: the index of each call in the
    // batch, PUMP_NO_CALL, or PUMP_NO_SOCKET (answered 0 without a call).
    static constexpr int PUMP_NO_CALL = -1;
    static constexpr int PUMP_NO_SOCKET = -2;
    int m_iPumpSend = PUMP_NO_CALL;
    int m_iPumpSendChunk = 0;
    int m_iPumpRecv = PUMP_NO_CALL;
    int m_iPumpRecvSpace = 0;
    // A send on the engine's send thread: its index there, its length, and
    // whether the ring holds more past its end for a flush once it is taken.
    bool m_bSendInFlight = false;
    int m_iInFlightSend = 0;
    int m_iInFlightChunk = 0;
    bool m_bRestDue = false;

    std::unique_ptr<uint8_t[]> m_pSendRing;
    int m_iSendCapacity = 0;
    int m_iSendMax = QV_NET_SEND_RING_MAX;
    int m_iSendPending = 0;
    int m_iSendRead = 0;
    int m_iSendWrite = 0;
    bool m_bFlushDue = false;

    uint8_t m_key[QV_NET_KEY_SIZE] = {};
    int m_iKeyLength = 0;
    bool m_bScramble = true;
    uint16_t m_wSendSeq = 0;
    uint16_t m_wRecvSeq = 0;

    QV_NetClientStats m_stats;
    uint64_t m_qwBytesSentRaw = 0;   // before compression
    uint64_t m_qwBytesRecvRaw = 0;   // after decompression
    uint32_t m_dwWindowSent = 0;
    uint32_t m_dwWindowRecv = 0;
    uint32_t m_dwWindowStart = 0;

    char m_szName[QV_NET_NAME_SIZE] = "QvNet";
    int32_t m_iCompressCountdown = 3;
    int32_t m_iErrorFlag = 0;
};
