#pragma once
// CGameObject: the base of every object of the shared game logic. It carries
// the world-assigned id, per-object millisecond timers driven from one
// process-wide list of objects that have timers, a one-shot delayed call
// (timer 1), two keyed records and the two creation parameters. The world
// creates, ticks and deletes objects (game_world.h). Main thread only.
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class CGameWorld;

struct SGameTimer {
    uint8_t m_bAlive = 1;     // 0: killed, removed at the object's next timer tick
    uint8_t m_bRunning = 1;   // 0: paused, skipped
    int32_t m_nId = 0;
    int32_t m_nInterval = 0;  // ms
    int32_t m_nRemaining = 0; // ms until the next firing
};

class CGameObject : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CGameObject)

public:
    static constexpr uint32_t FLAG_TIMER_LINKED = 0x1;
    static constexpr uint32_t FLAG_DESTROYED = 0x2;
    static constexpr uint32_t FLAG_DELETED = 0x10;
    static constexpr int32_t TIMER_DELAY_CALL = 1;

    using DelayHandler = void (CGameObject::*)(int32_t, int32_t);

    CGameObject();
    ~CGameObject() override;

    // Timer 1 performs the delayed call; overrides call this first.
    virtual void OnTimer(int32_t timerId);
    // Stores the creation parameters; false makes the world delete the object.
    virtual bool OnCreate(int32_t p1, int32_t p2);
    virtual void OnDestroy() {}
    // Whole state, both directions by the packet's mode.
    virtual void SerializeFull(qv_base::QvMemPacket* packet, int32_t flags);
    virtual void Serialize(qv_base::QvMemPacket* packet);
    virtual bool Load(qv_base::QvDict* dict);
    virtual bool Save(qv_base::QvDict* dict);
    using qv_base::QvObject::Serialize;

    int32_t GetId() const { return m_nId; }
    void SetId(int32_t id) { m_nId = id; }
    uint32_t GetFlags() const { return m_dwFlags; }
    void SetFlags(uint32_t bits) { m_dwFlags |= bits; }
    bool IsDestroyed() const { return (m_dwFlags & FLAG_DESTROYED) != 0; }
    int32_t GetCreateParam1() const { return m_nParam1; }
    int32_t GetCreateParam2() const { return m_nParam2; }
    const std::string& GetName() const { return m_strName; }
    void SetName(std::string name) { m_strName = std::move(name); }
    qv_base::QvDict& GetDict() { return m_dict; }
    // Run-time values other parts attach ("LeaveWorldReason").
    qv_base::QvDict& GetRuntimeDict() { return m_runtime; }
    // The world that made the object; null for objects made outside a world.
    CGameWorld* GetWorld() const { return m_pWorld; }
    void SetWorld(CGameWorld* world) { m_pWorld = world; }

    // Interval 0 kills the timer; otherwise finds or appends it and (re)arms it.
    void SetTimer(int32_t timerId, int32_t intervalMs);
    bool KillTimer(int32_t timerId);
    bool EnableTimer(int32_t timerId, bool running);
    const SGameTimer* FindTimer(int32_t timerId) const;
    int32_t GetTimerCount() const { return int32_t(m_timers.size()); }
    // Calls handler(p1, p2) once after delayMs; a delay of 0 cancels instead.
    void SetDelayCall(DelayHandler handler, int32_t delayMs, int32_t p1, int32_t p2);
    template <class C>
    void SetDelayCall(void (C::*handler)(int32_t, int32_t), int32_t delayMs, int32_t p1, int32_t p2) {
        SetDelayCall(static_cast<DelayHandler>(handler), delayMs, p1, p2);
    }
    // Counts down the running timers; answers how many were counted down.
    int32_t TickTimers(int32_t ms);
    // Ticks every linked object that is not destroyed, in link order.
    static void TickAllTimers(int32_t ms);
    static int32_t GetLinkedObjectCount();
    void _ClearTimers();

private:
    struct STimerLink {
        CGameObject* m_pOwner = nullptr;
        STimerLink* m_pNext = nullptr;
        STimerLink* m_pPrev = nullptr;
    };
    SGameTimer* Find(int32_t timerId);
    void Link();
    void Unlink();
    static STimerLink& Head();

    std::vector<SGameTimer> m_timers;
    std::string m_strName;
    qv_base::QvDict m_dict;
    qv_base::QvDict m_runtime;
    int32_t m_nId = 0;
    uint32_t m_dwFlags = 0;
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    DelayHandler m_pDelayHandler = nullptr;
    int32_t m_nDelayP1 = 0;
    int32_t m_nDelayP2 = 0;
    STimerLink m_timerLink;
    CGameWorld* m_pWorld = nullptr;
    bool* m_pTickAlive = nullptr;   // set while TickTimers runs, cleared by the destructor
};
