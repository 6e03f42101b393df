#pragma once
// Event definitions: each event is declared once as a global QvEventDef (a
// name, a format of at most eight argument letters, flags and, for network
// events, the QvEventSet that numbers it) entered in a QvEventDefTable, and is
// raised with QvArg values checked against the format. Definitions are made
// before the program entry and never after the event system has started.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qv_base {

class QvObject;
class QvMemPacket;
class QvEventSet;
class QvEventDef;

namespace detail {
extern bool g_bEventSystemStarted;   // set by qvEventSystemStartup, cleared by its shutdown
}
// True between qvEventSystemStartup and qvEventSystemShutdown; in line, as
// every dispatch asks it.
inline bool qvEventSystemStarted() { return detail::g_bEventSystemStarted; }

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

}  // namespace qv_base
