/*
 * Writes the fields of guids and makes new ones for the process. The generator keeps a prefix, a
 * counter and the set of serials used in its current second; Make turns the counter into a serial,
 * waits if that serial is taken, then joins prefix, time and serial.
 */
#include "gs_release_guid.h"

#include "qv_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

// Bit 17 and bits 47 to 63: the flag, origin, group and kind. Time and serial are left out, as
// Make sets them per guid.
constexpr uint64_t PREFIX_MASK = (1ull << SGuid::FLAG_SHIFT) | ~((1ull << SGuid::ORIGIN_SHIFT) - 1);

// The engine's seconds when they are set, else the system's: after the wait
// the engine clock (refreshed once a tick) has not moved yet.
uint32_t ProcessSeconds() {
    const auto now = uint32_t(std::time(nullptr));
    return qv_base::qvNowSeconds > now ? uint32_t(qv_base::qvNowSeconds) : now;
}

// Longer than a full second, so the system's whole seconds have moved on when it returns.
void WaitPastSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

}  // namespace

void SGuid::SetField(uint32_t shift, uint32_t bits, uint64_t value) {
    // The value is masked as well as the old field, so an oversized one loses its high bits and
    // the neighbouring fields stay: kind 9 is stored as 1.
    const uint64_t mask = ((1ull << bits) - 1) << shift;
    const uint64_t all = (Get64() & ~mask) | ((value << shift) & mask);
    *this = From64(all);
}

void SGuid::Set(uint32_t kind, uint32_t group, uint32_t origin, uint32_t serial) {
    SetAll(kind, group, origin, uint32_t(qv_base::qvNowSeconds), serial);
}

void SGuid::SetAll(uint32_t kind, uint32_t group, uint32_t origin, uint32_t seconds, uint32_t serial) {
    SetKind(kind);
    SetGroup(group);
    SetOrigin(origin);
    SetTime(seconds);
    SetSerial(serial);
}

void SGuid::ClearTime() {
    SetField(TIME_SHIFT, TIME_BITS, TIME_BEFORE_BASE);
    SetSerial(0);
}

CGuidGenerator::CGuidGenerator(SecondsClock clock, Waiter waitNextSecond)
    : m_clock(clock), m_wait(waitNextSecond), m_pUsed(std::make_unique<std::bitset<1u << SGuid::SERIAL_BITS>>()) {}

SGuid& CGuidGenerator::Make(SGuid& out) {
    uint32_t now = m_clock();
    if (!m_bStarted) {
        m_bStarted = true;
        m_dwLastSecond = now;
    }
    if (m_dwSerialCounter > SERIAL_COUNTER_MAX) m_dwSerialCounter = 0;
    // The counter outgrows the field: 131072 gives serial 0 again, and 262000 gives 130928.
    const uint32_t serial = m_dwSerialCounter & ((1u << SGuid::SERIAL_BITS) - 1);
    // A serial this second already carries: wait for the next second.
    while (now == m_dwLastSecond && m_pUsed->test(serial)) {
        m_wait();
        now = m_clock();
    }
    // After a wait the same serial is used in the new second, for which the set is emptied here.
    if (now != m_dwLastSecond) {
        m_dwLastSecond = now;
        m_pUsed->reset();
    }
    SGuid guid = SGuid::From64(m_qwPrefix);
    guid.SetTime(now);
    guid.SetSerial(serial);
    m_pUsed->set(serial);
    ++m_dwSerialCounter;
    out = guid;
    return out;
}

void CGuidGenerator::SetPrefix(const SGuid& prefix) { m_qwPrefix = prefix.Get64() & PREFIX_MASK; }

CGuidGenerator& GetGuidGenerator() {
    static CGuidGenerator generator(&ProcessSeconds, &WaitPastSecond);
    return generator;
}

SGuid& NewGuid(SGuid& out) { return GetGuidGenerator().Make(out); }

void SetGuidPrefix(const SGuid& prefix) { GetGuidGenerator().SetPrefix(prefix); }
