#pragma once
// SGuid: the 64-bit identifier of item instances, and its generator. A guid
// packs a 17-bit serial, a flag bit, 29 bits of seconds since 2008-01-01
// (modulo 2^29: stored guids carry that base and width, so both stay), and a
// prefix of origin, group and kind that keeps processes apart. The generator
// never hands out two guids of one second with the same serial: before one
// would repeat, it waits for the next second. Main thread only.
#include <bitset>
#include <cstdint>
#include <memory>

struct SGuid {
    static constexpr uint32_t SERIAL_BITS = 17;
    static constexpr uint32_t TIME_BITS = 29;
    static constexpr uint32_t ORIGIN_BITS = 10;
    static constexpr uint32_t GROUP_BITS = 4;
    static constexpr uint32_t KIND_BITS = 3;
    static constexpr uint32_t FLAG_SHIFT = 17;
    static constexpr uint32_t TIME_SHIFT = 18;
    static constexpr uint32_t ORIGIN_SHIFT = 47;
    static constexpr uint32_t GROUP_SHIFT = 57;
    static constexpr uint32_t KIND_SHIFT = 61;
    // 2008-01-01 00:00:00; the field counts from 2^30 seconds before it, so
    // earlier times (taken as 0) give TIME_BEFORE_BASE.
    static constexpr uint32_t TIME_BASE = 1199116800u;
    static constexpr uint32_t TIME_OFFSET = 125374976u;
    static constexpr uint32_t TIME_BEFORE_BASE = 411495936u;

    uint32_t m_dwLow = 0;
    uint32_t m_dwHigh = 0;

    static SGuid From64(uint64_t value) { return {uint32_t(value), uint32_t(value >> 32)}; }
    uint64_t Get64() const { return (uint64_t(m_dwHigh) << 32) | m_dwLow; }

    uint32_t GetSerial() const { return uint32_t(Field(0, SERIAL_BITS)); }
    bool GetFlag() const { return Field(FLAG_SHIFT, 1) != 0; }
    uint32_t GetTime() const { return uint32_t(Field(TIME_SHIFT, TIME_BITS)); }
    uint32_t GetOrigin() const { return uint32_t(Field(ORIGIN_SHIFT, ORIGIN_BITS)); }
    uint32_t GetGroup() const { return uint32_t(Field(GROUP_SHIFT, GROUP_BITS)); }
    uint32_t GetKind() const { return uint32_t(Field(KIND_SHIFT, KIND_BITS)); }

    // Each replaces one field, the value masked to the field's width.
    void SetKind(uint32_t kind) { SetField(KIND_SHIFT, KIND_BITS, kind); }
    void SetGroup(uint32_t group) { SetField(GROUP_SHIFT, GROUP_BITS, group); }
    void SetOrigin(uint32_t origin) { SetField(ORIGIN_SHIFT, ORIGIN_BITS, origin); }
    void SetFlag(bool flag) { SetField(FLAG_SHIFT, 1, flag ? 1 : 0); }
    // Seconds since 1970; before 2008 counts as 0.
    void SetTime(uint32_t seconds) { SetField(TIME_SHIFT, TIME_BITS, TimeField(seconds)); }
    void SetSerial(uint32_t serial) { SetField(0, SERIAL_BITS, serial); }
    // The four fields, the time from the engine clock's current seconds.
    void Set(uint32_t kind, uint32_t group, uint32_t origin, uint32_t serial);
    void SetAll(uint32_t kind, uint32_t group, uint32_t origin, uint32_t seconds, uint32_t serial);
    // The time field to the before-2008 value and the serial to 0; the flag
    // and the prefix stay.
    void ClearTime();

    static uint32_t TimeField(uint32_t seconds) {
        const uint32_t t = seconds < TIME_BASE ? 0u : seconds;
        return (t - TIME_OFFSET) & ((1u << TIME_BITS) - 1);
    }
    bool operator==(const SGuid&) const = default;

private:
    uint64_t Field(uint32_t shift, uint32_t bits) const { return (Get64() >> shift) & ((1ull << bits) - 1); }
    void SetField(uint32_t shift, uint32_t bits, uint64_t value);
};
static_assert(sizeof(SGuid) == 8, "a guid is stored as two 32-bit words");

// The guid generator: a serial counter running 0..262000 (then 0 again) and
// the serials handed out in the current second. The clock and the wait for
// the next second are passed in so tests can step them.
class CGuidGenerator {
public:
    static constexpr uint32_t SERIAL_COUNTER_MAX = 262000;
    using SecondsClock = uint32_t (*)();
    using Waiter = void (*)();

    CGuidGenerator(SecondsClock clock, Waiter waitNextSecond);

    SGuid& Make(SGuid& out);
    // Flag, kind, group and origin of later guids come from the template.
    void SetPrefix(const SGuid& prefix);
    // Where the serial counter stands (a test seam; values above the top wrap to 0).
    void SetSerialCounter(uint32_t counter) { m_dwSerialCounter = counter; }
    uint32_t GetSerialCounter() const { return m_dwSerialCounter; }

private:
    SecondsClock m_clock;
    Waiter m_wait;
    uint64_t m_qwPrefix = 0;
    uint32_t m_dwLastSecond = 0;
    bool m_bStarted = false;
    uint32_t m_dwSerialCounter = 0;
    // The serials of the current second, so none repeats within it (the
    // counter outruns the 17-bit field, and wraps at 262000).
    std::unique_ptr<std::bitset<1u << SGuid::SERIAL_BITS>> m_pUsed;
};

// The process's generator: the engine clock, a real wait of 1100 ms.
SGuid& NewGuid(SGuid& out);
void SetGuidPrefix(const SGuid& prefix);
CGuidGenerator& GetGuidGenerator();
