#pragma once
// Events: declared once as global QvEventDef objects (a name, a format of at
// most eight argument letters, flags and, for network events, the QvEventSet
// that numbers them), raised with QvArg values checked against the format,
// dispatched to objects through their class's table or to every listener of
// the engine-wide QvEventBroadcast, queued until due (QvEvent), and carried
// over the network by remote id. Definitions are made before the program entry
// and never after the event system has started. Main thread only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace qv_base {

class QvObject;
class QvClassType;
class QvMemPacket;
class QvEventSet;
class QvEventDef;
class QvEventBroadcast;
class QvEventRemoteSender;
class QvEvent;

// One argument word as handlers receive it: wide enough for a pointer.
using QvArgWord = uintptr_t;

constexpr int QV_EVENT_MAX_EVENTS = 2048;
constexpr int QV_EVENT_MAX_SETS = 20;
constexpr int QV_EVENT_POOL_SIZE = 2048;
constexpr int QV_EVENT_OVERFLOW = 4096;
constexpr int QV_EVENT_TEMP_BUFFER = 65000;
constexpr int QV_EVENT_SHORT_TEXT = 128;   // slot of an 's' argument: 127 characters and a zero

// Event flags.
constexpr uint32_t ED_ALLOW_PACKET = 0x1;   // an 'm' argument on an event that is not a network event
constexpr uint32_t ED_COMMAND = 0x2;        // a player command raised by name
constexpr uint32_t ED_C2S = 0x100;          // network event, client to server
constexpr uint32_t ED_S2C = 0x200;          // network event, server to client
constexpr uint32_t ED_NETWORK = ED_C2S | ED_S2C;

// One argument as the raiser passes it: its format letter and its word. The
// constructors fix the letter from the type; letters that share a C++ type
// with another ('i', 'S', 'V', 'v', 'o') have named makers.
struct QvArg {
    static constexpr int MAX_ARG = 8;

    char m_cType = 0;
    QvArgWord m_word = 0;

    constexpr QvArg() = default;
    constexpr QvArg(char type, QvArgWord word) : m_cType(type), m_word(word) {}

    // bool 'b', 8-bit 'c', 16-bit 'w', wider integers 'd'.
    template <class T>
        requires std::is_integral_v<T>
    constexpr QvArg(T value) : m_cType(LetterOfInteger<T>()), m_word(WordOfInteger(value)) {}
    QvArg(float value) : m_cType('f'), m_word(FloatWord(value)) {}
    QvArg(double value) : QvArg(float(value)) {}
    // char texts 's', packets 'm', 64-bit integers 'I', any other pointer 'p'
    // (objects too: local events pass them as plain pointers).
    template <class T>
    QvArg(T* pointer) : m_cType(LetterOfPointer<T>()), m_word(reinterpret_cast<QvArgWord>(pointer)) {}
    constexpr QvArg(std::nullptr_t) : m_cType('p') {}

    static QvArg Int(int32_t value) { return QvArg('i', WordOfInteger(value)); }
    static QvArg Text(const char* text) { return QvArg('S', reinterpret_cast<QvArgWord>(text)); }
    static QvArg Pair(const void* eightBytes) { return QvArg('V', reinterpret_cast<QvArgWord>(eightBytes)); }
    static QvArg Vector(const float* threeFloats) { return QvArg('v', reinterpret_cast<QvArgWord>(threeFloats)); }
    static QvArg Object(QvObject* object) { return QvArg('o', reinterpret_cast<QvArgWord>(object)); }

    static QvArgWord FloatWord(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }

private:
    template <class T>
    static constexpr char LetterOfInteger() {
        if constexpr (std::is_same_v<T, bool>) return 'b';
        else if constexpr (sizeof(T) == 1) return 'c';
        else if constexpr (sizeof(T) == 2) return 'w';
        else return 'd';
    }
    template <class T>
    static constexpr QvArgWord WordOfInteger(T value) {
        if constexpr (std::is_signed_v<T>) return QvArgWord(int64_t(value));
        else return QvArgWord(uint64_t(value));
    }
    template <class T>
    static constexpr char LetterOfPointer() {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, char>) return 's';
        else if constexpr (std::is_same_v<U, QvMemPacket>) return 'm';
        else if constexpr (std::is_same_v<U, int64_t> || std::is_same_v<U, uint64_t>) return 'I';
        else return 'p';
    }
};

// A handler as a class's event map or a listener holds it: a member function
// of the receiving class and the thunk that calls it with typed arguments
// made from the words (a float arrives as a float, a pointer as a pointer).
struct QvEventHandler {
    using Thunk = void (*)(QvObject* object, const QvEventHandler& handler, const QvArgWord* words);

    Thunk m_pThunk = nullptr;
    int32_t m_iArgs = 0;   // parameters the member function takes
    alignas(void*) unsigned char m_aFunction[2 * sizeof(void*)] = {};

    explicit operator bool() const { return m_pThunk != nullptr; }
    // words holds QvArg::MAX_ARG entries.
    void Call(QvObject* object, const QvArgWord* words) const { m_pThunk(object, *this, words); }
};

// A plain-function listener of the broadcast: receives the first two words.
using QvEventFunction = void (*)(QvArgWord word0, QvArgWord word1);

// The table of definitions that QvEventDef constructors enter. The engine has
// one (the global one); tests make their own to check definitions alone.
class QvEventDefTable {
public:
    static constexpr int MAX_DEFS = QV_EVENT_MAX_EVENTS - 1;
    static constexpr int ERROR_SIZE = 128;

    int GetCount() const { return m_iCount; }
    QvEventDef* Get(int id) const { return id >= 0 && id < m_iCount ? m_apDefs[id] : nullptr; }
    QvEventDef* Find(const char* name) const;
    bool HasError() const { return m_bError; }
    const char* GetErrorText() const { return m_szError; }
    // Logs the last recorded definition error on the "Base" logger, if any.
    void ReportErrors() const;

private:
    friend class QvEventDef;
    [[gnu::format(printf, 2, 3)]] void RecordError(const char* format, ...);

    QvEventDef* m_apDefs[MAX_DEFS] = {};
    int m_iCount = 0;
    bool m_bError = false;
    char m_szError[ERROR_SIZE] = {};
};

class QvEventDef {
public:
    // Enters the event in the global table; only before the event system starts.
    QvEventDef(const char* name, const char* format, uint32_t flags = 0, QvEventSet* set = nullptr);
    QvEventDef(QvEventDefTable& table, const char* name, const char* format, uint32_t flags = 0,
               QvEventSet* set = nullptr);
    QvEventDef(const QvEventDef&) = delete;
    QvEventDef& operator=(const QvEventDef&) = delete;

    const char* GetName() const { return m_szName; }
    const char* GetFormat() const { return m_szFormat; }
    uint32_t GetFlags() const { return m_dwFlags; }
    int GetArgCount() const { return m_iNumArgs; }
    int GetArgSize() const { return m_iArgSize; }
    int GetArgOffset(int index) const { return m_aiArgOffsets[index]; }
    char GetArgType(int index) const { return m_szFormat[index]; }
    bool HasLongText() const { return m_bHasS; }
    bool HasPacket() const { return m_bHasM; }
    bool HasObject() const { return m_bHasO; }
    // Index in the definition table, or -1 for a definition that failed its
    // checks (it reaches nobody when raised).
    int GetEventID() const { return m_iEventID; }
    // A repeated declaration of an event follows the first one's numbering.
    uint16_t GetRemoteID() const { return m_pPrimary ? m_pPrimary->m_wRemoteID : m_wRemoteID; }
    void SetRemoteID(uint16_t id) { (m_pPrimary ? m_pPrimary : this)->m_wRemoteID = id; }
    QvEventSet* GetEventSet() const { return m_pEventSet; }
    bool IsNetwork() const { return (m_dwFlags & ED_NETWORK) != 0; }

    // Bytes a letter takes in a queued event's argument block; 0 outside the alphabet.
    static int ArgSize(char letter);
    // 'd' and 'i' are the same 32-bit integer, 's' and 'S' the same text
    // pointer: passing one for the other is no mistake.
    static bool SameArgKind(char given, char expected) {
        auto kind = [](char c) { return c == 'i' ? 'd' : c == 'S' ? 's' : c; };
        return kind(given) == kind(expected);
    }

private:
    void Define(QvEventDefTable& table);

    const char* m_szName;
    const char* m_szFormat;
    uint32_t m_dwFlags;
    int m_iNumArgs = 0;
    int m_iArgSize = 0;
    int m_aiArgOffsets[QvArg::MAX_ARG] = {};
    bool m_bHasS = false;
    bool m_bHasM = false;
    bool m_bHasO = false;
    int m_iEventID = -1;
    uint16_t m_wRemoteID = 0;
    QvEventSet* m_pEventSet = nullptr;
    QvEventDef* m_pPrimary = nullptr;   // the first declaration of the same name
};

// The numbering of network events for the wire: each event of the set gets a
// remote id from 1. Constant-initialised, so definitions in any file may join
// it before its own initialiser would have run; it enters the registered sets
// when its first event joins.
class QvEventSet {
public:
    explicit constexpr QvEventSet(const char* name) : m_szName(name) {}
    ~QvEventSet();
    QvEventSet(const QvEventSet&) = delete;
    QvEventSet& operator=(const QvEventSet&) = delete;

    const char* GetName() const { return m_szName; }
    // 0: client side (writes ED_C2S, reads ED_S2C); otherwise server side.
    void SetSide(uint8_t side) { m_bySide = side; }
    uint8_t GetSide() const { return m_bySide; }
    bool IsSorted() const { return m_bSorted; }
    // Events of the set (remote ids 1..count).
    int GetEventCount() const { return m_iRemoteCnt - 1; }
    // False once the set is sorted; events without a network flag are not entered.
    bool AddEvent(QvEventDef* event);
    // Orders the events by name (byte order) and numbers them 1..n; closes the set.
    void SortAndNumber();
    QvEventDef* GetEvent(int remoteId) const;
    // The event table indexed by remote id: QV_EVENT_MAX_EVENTS entries, null
    // where no event has that id (always at 0). A table read from a packet may
    // use ids above the set's count.
    QvEventDef* const* GetEvents() const { return m_apEvents; }
    bool WriteInitPacket(QvMemPacket* packet, bool withTable) const;
    bool ReadFromPacket(QvMemPacket* packet, bool withTable);
    // Decides which classes an object argument read from the wire may create;
    // without a filter none may.
    using ObjectFilter = bool (*)(const QvClassType* type);
    void SetObjectFilter(ObjectFilter filter) { m_pObjectFilter = filter; }
    bool AcceptsObjectClass(const QvClassType* type) const {
        return type != nullptr && m_pObjectFilter != nullptr && m_pObjectFilter(type);
    }
    void Register();

private:
    int m_iRemoteCnt = 1;
    uint8_t m_bySide = 0;
    bool m_bSorted = false;
    bool m_bRegistered = false;
    const char* m_szName;
    ObjectFilter m_pObjectFilter = nullptr;
    QvEventDef* m_apEvents[QV_EVENT_MAX_EVENTS] = {};
};

// What an object sends network events through; the client core supplies it.
class QvEventRemoteSender {
public:
    explicit QvEventRemoteSender(QvEventSet* set = nullptr) : m_pEventSet(set) {}
    virtual ~QvEventRemoteSender() = default;
    QvEventRemoteSender(const QvEventRemoteSender&) = delete;
    QvEventRemoteSender& operator=(const QvEventRemoteSender&) = delete;

    // A packet prepared for the event (after the sender's own header), or null.
    virtual QvMemPacket* GetPacket(QvArgWord target, const QvEventDef* event) = 0;
    virtual bool Send(QvArgWord target, const QvEventDef* event, QvMemPacket* packet) = 0;
    // Asked for every received event before delivery.
    virtual bool AcceptEvent(QvArgWord target, QvEvent* instance, QvMemPacket* packet);

    // Reads one event with the sender's set and delivers it at once, to the
    // target or to the engine-wide broadcast. False when none could be read.
    bool ReceiveEvent(QvMemPacket* packet, QvObject* target);
    QvEventSet* GetEventSet() const { return m_pEventSet; }
    void SetEventSet(QvEventSet* set) { m_pEventSet = set; }

private:
    QvEventSet* m_pEventSet;
};

// An intrusive list node of the event code. A head's owner is null; an
// unlinked node's links point to itself.
struct QvEventLink {
    QvEventLink* m_pList = this;
    QvEventLink* m_pNext = this;
    QvEventLink* m_pPrev = this;
    void* m_pOwner = nullptr;

    QvEventLink() = default;
    QvEventLink(const QvEventLink&) = delete;
    QvEventLink& operator=(const QvEventLink&) = delete;

    bool IsEmpty() const { return m_pNext == this; }
    bool IsLinked() const { return m_pNext != this; }
    void Reset() { m_pList = m_pNext = m_pPrev = this; }
    void AppendTo(QvEventLink& head) {
        m_pList = &head;
        m_pPrev = head.m_pPrev;
        m_pNext = &head;
        head.m_pPrev->m_pNext = this;
        head.m_pPrev = this;
    }
    void InsertBefore(QvEventLink& other) {
        m_pList = other.m_pList;
        m_pPrev = other.m_pPrev;
        m_pNext = &other;
        other.m_pPrev->m_pNext = this;
        other.m_pPrev = this;
    }
    void Unlink() {
        m_pPrev->m_pNext = m_pNext;
        m_pNext->m_pPrev = m_pPrev;
        Reset();
    }
};

// One subscription.
struct QvEventListener {
    QvObject* m_pObject = nullptr;   // null for a plain-function listener
    QvArgWord m_reserved = 0;
    QvEventHandler m_handler;
    QvEventFunction m_pFunction = nullptr;
    QvEventLink m_chain;             // in the event's chain
    QvEventLink m_objectLink;        // in the object's registration list
    QvEventBroadcast* m_pBroadcast = nullptr;
    QvEventListener* m_pNextFree = nullptr;
    // Grows each time the record is released, so a dispatch can tell that the
    // record it just called was released (and maybe reused) in the meantime.
    uint32_t m_dwSerial = 0;
};

// Listeners per event, called in subscription order.
class QvEventBroadcast {
public:
    static constexpr int BLOCK_RECORDS = 100;

    QvEventBroadcast() = default;
    virtual ~QvEventBroadcast();
    QvEventBroadcast(const QvEventBroadcast&) = delete;
    QvEventBroadcast& operator=(const QvEventBroadcast&) = delete;

    // One empty chain per defined event; after the object system has started.
    void Init();
    // Drops every subscription (unlinking it from its object) and frees the pool.
    void Shutdown();
    bool IsInitialized() const { return m_pChainMap != nullptr; }

    QvEventListener* AddListener(const QvEventDef* event, QvObject* object, const QvEventHandler& handler);
    template <class C, class R, class... A>
    QvEventListener* AddListener(const QvEventDef* event, C* object, R (C::*handler)(A...));
    QvEventListener* AddFunctionListener(const QvEventDef* event, QvEventFunction function);
    // Releases one subscription (the object's destructor releases all of its own).
    void RemoveListener(QvEventListener* listener);
    bool HasListeners(const QvEventDef* event) const;
    int GetListenerCount(const QvEventDef* event) const;
    int GetRecordsInUse() const { return m_iInUse; }
    int GetCapacity() const { return m_iCapacity; }

    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool SendEvent(const QvEventDef* event, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return SendEventArgs(event, int(sizeof...(T)), list);
    }
    bool SendEventArgs(const QvEventDef* event, int count, const QvArg* args);
    // Queues a broadcast event due after delay ms, only when the event has
    // listeners now; true also when nothing was queued for want of listeners.
    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool PostEvent(const QvEventDef* event, int delayMs, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return PostEventArgs(event, delayMs, int(sizeof...(T)), list);
    }
    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool PostEvent(const QvEventDef* event, float delaySeconds, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return PostEventArgs(event, SecondsToMs(delaySeconds), int(sizeof...(T)), list);
    }
    bool PostEventArgs(const QvEventDef* event, int delayMs, int count, const QvArg* args);
    // Calls every listener of the event; words holds QvArg::MAX_ARG entries.
    bool Dispatch(const QvEventDef* event, const QvArgWord* words);

    static int SecondsToMs(float seconds);
    void ReleaseRecord(QvEventListener* record);

private:
    QvEventListener* TakeRecord();
    QvEventLink* Chain(const QvEventDef* event) const;

    std::vector<std::unique_ptr<QvEventListener[]>> m_listBlocks;
    QvEventListener* m_pFree = nullptr;
    int m_iCapacity = 0;
    int m_iInUse = 0;
    std::unique_ptr<QvEventLink[]> m_pChainMap;
    int m_iChainCount = 0;
    int m_iDispatchDepth = 0;
};

// The broadcast the queue and the network deliver to; installed by its owner
// (the engine base), null when none.
void qvSetEngineBroadcast(QvEventBroadcast* broadcast);
QvEventBroadcast* qvGetEngineBroadcast();

// The event system: the global definitions, the started flag, the queue.
void qvEventSystemStartup();
void qvEventSystemShutdown();
bool qvEventSystemStarted();

// A queued (or received) event instance, and the operations of the event
// system that work on definitions and instances.
class QvEvent {
public:
    static int GetEventDefCount();
    static QvEventDef* GetEventDef(int id);
    static QvEventDef* FindEventDef(const char* name);
    static QvEventDef* FindCommandEvent(const char* name);
    static QvEventSet* FindEventSet(const char* name);
    static QvEventDefTable& GetDefTable();

    // Checks the arguments against the format (logging mismatches) and copies
    // the words of the given ones into out[0..7]; the rest are zero.
    static void CopyArgs(const QvEventDef* event, int count, const QvArg* args, QvArgWord* out);

    // Queue.
    static QvEvent* Alloc(const QvEventDef* event, int count, const QvArg* args);
    static void Schedule(QvEvent* instance, QvObject* target, const QvClassType* type, int delayMs,
                         bool broadcast, bool remote);
    // Delivers the events due on the engine clock that were queued before
    // this call began; what handlers post now waits for the next call.
    static void ServiceEvents();
    static void CancelEvents(QvObject* object, const QvEventDef* event);
    static bool GetEventArgs(QvEvent* instance, QvArgWord* words, const QvEventDef** event = nullptr);
    static void Free(QvEvent* instance);
    static void ResetQueue();
    static int GetQueuedCount();
    static int GetFreeCount();

    // Network.
    static bool WriteToPacket(QvMemPacket* packet, const QvEventDef* event, int count, const QvArg* args);
    static QvEvent* ReadFromPacket(QvMemPacket* packet, QvEventSet* set);
    static bool WriteInitPacket(QvEventSet* set, QvMemPacket* packet, bool withTable);
    static bool ReadInitPacket(QvMemPacket* packet, bool withTable);

    const QvEventDef* GetDef() const { return m_pDef; }
    QvObject* GetTarget() const { return m_pTarget; }
    bool IsReceived() const { return m_bReceived; }
    int32_t GetDueSeconds() const { return m_iDueSeconds; }
    int32_t GetDueMilliseconds() const { return m_iDueMs; }

    QvEvent();
    ~QvEvent();
    QvEvent(const QvEvent&) = delete;
    QvEvent& operator=(const QvEvent&) = delete;

private:
    friend struct QvEventQueue;
    static QvEvent* TakeFree();
    bool Prepare(const QvEventDef* event);
    void StoreArg(int index, const QvArg& arg);
    void Release();

    const QvEventDef* m_pDef = nullptr;
    uint8_t* m_pArgs = nullptr;
    int32_t m_iDueSeconds = 0;
    int32_t m_iDueMs = 0;
    QvObject* m_pTarget = nullptr;
    QvObject* m_pObject2 = nullptr;
    const QvClassType* m_pClassType = nullptr;
    bool m_bBroadcast = false;
    bool m_bRemote = false;
    bool m_bReceived = false;
    std::string m_strText;
    std::unique_ptr<QvMemPacket> m_pPacket;
    uint64_t m_qwSequence = 0;   // order of scheduling
    bool m_bFree = false;        // on the free list
    QvEventLink m_link;
};

}  // namespace qv_base
