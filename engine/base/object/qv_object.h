#pragma once
// The object model: QvObject, the root of every class that receives events,
// is created by name or is written into an archive, and QvClassType, the one
// static record per class. Records register themselves before the program
// entry (QV_OBJECT_IMPLEMENT...); qvObjectSystemInit links them into a tree,
// numbers it so that derivation tests are two comparisons and builds each
// class's dispatch table indexed by event id. Objects are allocated through
// the debug heap. Main thread only.
#include "qv_event.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace qv_base {

class QvArchive;
class QvLog;
class QvVar;

// One handler of a class's event map; a map ends at the first entry without an event.
struct QvEventMapEntry {
    const QvEventDef* m_pEvent = nullptr;
    QvArgWord m_reserved = 0;
    QvEventHandler m_handler;
};

class QvClassType {
public:
    using Factory = QvObject* (*)();

    // Registers the class (kept in name order); call only with static records.
    QvClassType(const char* name, uint16_t id, int32_t size, Factory factory, QvClassType* base,
                const QvEventMapEntry* eventMap);
    ~QvClassType();
    QvClassType(const QvClassType&) = delete;
    QvClassType& operator=(const QvClassType&) = delete;

    const char* GetName() const { return m_szName; }
    uint16_t GetClassTypeID() const { return m_wClassTypeID; }
    int32_t GetObjectSize() const { return m_iObjectSize; }
    QvClassType* GetBase() const { return m_pBase; }
    int32_t GetNumber() const { return m_iNumber; }
    int32_t GetLast() const { return m_iLast; }
    const QvEventMapEntry* GetEventMap() const { return m_pEventMap; }
    bool OwnsDispatchTable() const { return m_bOwnsTable; }
    // The handler for an event id, or null.
    const QvEventHandler* GetHandler(const QvEventDef* event) const;
    QvVar*& GetMemberVars() { return m_pMemberVars; }
    QvVar* FindMemberVar(const char* name) const;

    static QvClassType* Find(const char* name);
    static QvClassType* FindById(uint16_t id);
    QvObject* CreateObject() const;
    static QvObject* CreateObjectByName(const char* name);
    static QvObject* CreateObjectById(uint16_t id);
    // True when this class is other or derives from it.
    bool IsDerivedFrom(const QvClassType* other) const {
        return other != nullptr && other->m_iNumber <= m_iNumber && m_iNumber <= other->m_iLast;
    }

    // The class reference in front of an object in an archive.
    void WriteToArchive(QvArchive* archive) const;
    static QvClassType* ReadFromArchive(QvArchive* archive);

    static QvClassType* GetFirst();   // the registry list, in name order
    QvClassType* GetNext() const { return m_pNext; }

private:
    friend void qvObjectSystemInit();
    friend void qvObjectSystemShutdown();
    friend void qvDumpClassTree(QvLog* log);
    void Attach(int eventCount);

    const char* m_szName;
    int32_t m_iObjectSize;
    uint16_t m_wClassTypeID;
    Factory m_pFactory;
    QvClassType* m_pBase;
    QvClassType* m_pNext = nullptr;
    QvClassType* m_pParent = nullptr;
    QvClassType* m_pNextSibling = nullptr;
    QvClassType* m_pFirstChild = nullptr;
    int32_t m_iNumber = 0;
    int32_t m_iLast = 0;
    const QvEventMapEntry* m_pEventMap;
    const QvEventHandler** m_pDispatch = nullptr;
    bool m_bOwnsTable = false;
    bool m_bAttached = false;
    QvVar* m_pMemberVars = nullptr;
};

class QvObject {
public:
    static QvClassType s_classType;
    static const QvEventMapEntry s_aEventMap[];

    QvObject();
    QvObject(const QvObject&) = delete;
    QvObject& operator=(const QvObject&) = delete;

    virtual QvClassType* GetClassType() const { return &s_classType; }
    // Cancels the object's queued events and drops its subscriptions.
    virtual ~QvObject();
    // Reads or writes the object in the archive; non-zero on success.
    virtual int Serialize(QvArchive* archive);
    // Called by every factory on the new object before it is returned.
    virtual void OnCreated() {}

    // Objects live in the debug heap, tagged with the object module.
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t align);
    static void operator delete(void* pointer);
    static void operator delete(void* pointer, std::align_val_t align);

    bool IsKindOf(const QvClassType* type) const { return GetClassType()->IsDerivedFrom(type); }

    // Immediate delivery through the class's handler; false when the class has none.
    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool SendEvent(const QvEventDef* event, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return SendEventArgs(event, int(sizeof...(T)), list);
    }
    bool SendEventArgs(const QvEventDef* event, int count, const QvArg* args);
    bool ProcessEvent(const QvEventDef* event, const QvArgWord* words);
    // Queues the event for this object when its class handles it.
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
        return PostEventArgs(event, QvEventBroadcast::SecondsToMs(delaySeconds), int(sizeof...(T)), list);
    }
    bool PostEventArgs(const QvEventDef* event, int delayMs, int count, const QvArg* args);
    void CancelEvents(const QvEventDef* event = nullptr);

    // Network events through the object's sender.
    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool SendRemoteEvent(QvArgWord target, const QvEventDef* event, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return ProcessRemoteEventArgs(target, event, int(sizeof...(T)), list);
    }
    bool ProcessRemoteEventArgs(QvArgWord target, const QvEventDef* event, int count, const QvArg* args);
    // Queues a network event that goes out through the object's sender, to
    // target, when due. False (nothing queued) without the event system or
    // for an event that does not travel.
    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool PostRemoteEvent(QvArgWord target, const QvEventDef* event, float delaySeconds, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return PostRemoteEventArgs(target, event, QvEventBroadcast::SecondsToMs(delaySeconds), int(sizeof...(T)),
                                   list);
    }
    bool PostRemoteEventArgs(QvArgWord target, const QvEventDef* event, int delayMs, int count, const QvArg* args);
    QvEventRemoteSender* GetRemoteSender() const { return m_pRemoteSender; }
    void SetRemoteSender(QvEventRemoteSender* sender) { m_pRemoteSender = sender; }

    // Member variables of the class, by name, refused above the caller's level.
    void SetVarFromString(const char* name, const char* text, int32_t level);
    bool SetVarString(const char* name, const char* value, int32_t level);
    bool SetVarBool(const char* name, bool value, int32_t level);
    bool SetVarInt(const char* name, int32_t value, int32_t level);
    bool SetVarFloat(const char* name, float value, int32_t level);
    bool HasVar(const char* name, int32_t level) const;
    QvVar* FindVar(const char* name, int32_t level) const;
    const char* GetVarString(const char* name, int32_t level) const;
    bool GetVarBool(const char* name, int32_t level) const;
    int32_t GetVarInt(const char* name, int32_t level) const;
    float GetVarFloat(const char* name, int32_t level) const;
    void* GetVarData(const char* name, int32_t level);
    int32_t GetVarWord(const char* name, int32_t level) const;

    // Handlers of the two events every class inherits.
    void DeleteSelf();
    void OnRemove();

    QvEventLink& GetRegistrations() { return m_registrations; }
    static int32_t GetLiveObjectCount();

private:
    QvEventLink m_registrations;
    QvEventRemoteSender* m_pRemoteSender = nullptr;
};

// The object module's own events.
extern QvEventDef g_evImmediateRemove;   // "<immediateremove>"
extern QvEventDef g_evRemove;            // "remove"

void qvObjectSystemInit();
void qvObjectSystemShutdown();
bool qvObjectSystemStarted();
void qvDumpClassTree(QvLog* log);
void qvPrintObjectStatus(QvLog* log);

// Calls a member function with typed arguments made from the words.
template <class T>
T qvArgFromWord(QvArgWord word) {
    if constexpr (std::is_same_v<T, bool>) {
        return word != 0;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        static_assert(sizeof(T) <= 4, "event words carry at most 32-bit integers");
        return static_cast<T>(word);
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(static_cast<uint32_t>(word));
    } else {
        static_assert(std::is_pointer_v<T>, "handler parameters are integers, floats or pointers");
        return reinterpret_cast<T>(word);
    }
}

template <class C, class R, class... A>
struct QvEventHandlerThunk {
    using Function = R (C::*)(A...);
    static void Call(QvObject* object, const QvEventHandler& handler, const QvArgWord* words) {
        Function function;
        std::memcpy(&function, handler.m_aFunction, sizeof(function));
        Invoke(static_cast<C*>(object), function, words, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static void Invoke(C* object, Function function, const QvArgWord* words, std::index_sequence<I...>) {
        (object->*function)(qvArgFromWord<std::remove_cvref_t<A>>(words[I])...);
    }
};

template <class C, class R, class... A>
QvEventHandler qvMakeHandler(R (C::*function)(A...)) {
    static_assert(std::is_base_of_v<QvObject, C>, "handlers are members of QvObject classes");
    static_assert(sizeof...(A) <= QvArg::MAX_ARG, "events have at most eight arguments");
    QvEventHandler handler;
    static_assert(sizeof(function) <= sizeof(handler.m_aFunction));
    std::memcpy(handler.m_aFunction, &function, sizeof(function));
    handler.m_pThunk = &QvEventHandlerThunk<C, R, A...>::Call;
    handler.m_iArgs = int32_t(sizeof...(A));
    return handler;
}

template <class C, class R, class... A>
QvEventListener* QvEventBroadcast::AddListener(const QvEventDef* event, C* object, R (C::*handler)(A...)) {
    return AddListener(event, static_cast<QvObject*>(object), qvMakeHandler(handler));
}

// Factories behind the registration macros.
template <class C>
QvObject* qvCreateObjectOf() {
    C* object = new C();
    object->OnCreated();
    return object;
}
QvObject* qvRefuseAbstract(const char* className);
template <class C>
QvObject* qvCreateAbstractOf() {
    return qvRefuseAbstract(C::s_classType.GetName());
}

}  // namespace qv_base

// In the class body: the class record, its type query and its event map.
#define QV_OBJECT_DECLARE(Class)                                                   \
public:                                                                            \
    static ::qv_base::QvClassType s_classType;                                     \
    static const ::qv_base::QvEventMapEntry s_aEventMap[];                         \
    ::qv_base::QvClassType* GetClassType() const override { return &s_classType; } \
                                                                                   \
private:

// In one source: the record of a class that can be created by name.
#define QV_OBJECT_IMPLEMENT(Class, Base, id)                                                     \
    ::qv_base::QvClassType Class::s_classType(#Class, (id), int32_t(sizeof(Class)),             \
                                              &::qv_base::qvCreateObjectOf<Class>,               \
                                              &Base::s_classType, Class::s_aEventMap)
// The record of a class whose factory refuses.
#define QV_OBJECT_IMPLEMENT_ABSTRACT(Class, Base, id)                                            \
    ::qv_base::QvClassType Class::s_classType(#Class, (id), int32_t(sizeof(Class)),             \
                                              &::qv_base::qvCreateAbstractOf<Class>,             \
                                              &Base::s_classType, Class::s_aEventMap)
// The event map: QV_EVENT_MAP_BEGIN(C) QV_EVENT_HANDLER(g_ev, &C::OnX) ... QV_EVENT_MAP_END()
#define QV_EVENT_MAP_BEGIN(Class) const ::qv_base::QvEventMapEntry Class::s_aEventMap[] = {
#define QV_EVENT_HANDLER(event, handler) {&(event), 0, ::qv_base::qvMakeHandler(handler)},
#define QV_EVENT_MAP_END() {nullptr, 0, {}}};
// A class without handlers of its own.
#define QV_EVENT_MAP_NONE(Class) QV_EVENT_MAP_BEGIN(Class) QV_EVENT_MAP_END()
