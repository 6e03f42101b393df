/*
 * Keeps per-operation counts and times for the graphics code, plus the switches and text lines for
 * showing them. A QvgStatTimer adds to its counter's frame fields when it goes out of scope, and a
 * roll moves those fields into the last-frame values and totals. Frame times must therefore be
 * read before the roll, last-frame times after it.
 */
#include "qvg_stat.h"

#include "qv_hardware.h"
#include "qv_table.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qv_graph {

namespace {

std::array<QvgStatCounter, QVGSTAT_COUNT> g_counters;
bool g_bOperationsTimed = false;

// The counters timed once a frame, whatever the switches.
bool IsFrameCounter(QvgStatCounterId id) {
    return id == QVGSTAT_GRAPH || id == QVGSTAT_RENDER || id == QVGSTAT_TICK || id == QVGSTAT_PRESENT;
}

// Get and Set match different names: the texture switch is read as "texture" but set as "tex". A
// row's position is its index in m_abOn.
struct SwitchName {
    const char* read;
    const char* set;
};
constexpr SwitchName SWITCH_NAMES[QvgStatSwitches::COUNT] = {
    {"fps", "fps"},   {"vmem", "vmem"}, {"vbuf", "vbuf"}, {"render", "render"}, {"texture", "tex"},
    {"coll", "coll"}, {"mem", "mem"},   {"file", "file"}, {"engine", "engine"},
};

// Null becomes an empty line, and strnlen stops the scan at MAX_LINE characters.
std::string Cut(const char* text) {
    if (!text) return std::string();
    return std::string(text, strnlen(text, QvgStatText::MAX_LINE));
}

}  // namespace

void QvgStatCounter::Roll() {
    dwTotalCount += dwFrameCount;
    qwTotalTicks += qwFrameTicks;
    dwLastCount = dwFrameCount;
    qwLastTicks = qwFrameTicks;
    dwFrameCount = 0;
    qwFrameTicks = 0;
}

double QvgStatCounter::FrameSeconds() const {
    const double frequency = qv_base::qvGetPerfFrequency();
    return frequency > 0.0 ? double(qwFrameTicks) / frequency : 0.0;
}

double QvgStatCounter::FrameMilliseconds() const { return FrameSeconds() * 1000.0; }

double QvgStatCounter::LastMilliseconds() const {
    const double frequency = qv_base::qvGetPerfFrequency();
    return frequency > 0.0 ? double(qwLastTicks) * 1000.0 / frequency : 0.0;
}

QvgStatCounter& qvgStatCounter(QvgStatCounterId id) {
    // An id out of range lands on the QVGSTAT_SET_LIGHT counter, so the reference is valid for any
    // id.
    return g_counters[size_t(id >= 0 && id < QVGSTAT_COUNT ? id : QVGSTAT_SET_LIGHT)];
}

// QVGSTAT_GRAPH and QVGSTAT_RENDER are left out and keep adding up until rolled on their own or
// reset.
void qvgStatRollFrame() {
    for (int32_t i = 0; i < QVGSTAT_COUNT; ++i)
        if (i != QVGSTAT_GRAPH && i != QVGSTAT_RENDER) g_counters[size_t(i)].Roll();
}

void qvgStatResetAll() { g_counters.fill(QvgStatCounter{}); }

void qvgStatSetOperationsTimed(bool on) { g_bOperationsTimed = on; }

bool qvgStatOperationsTimed() { return g_bOperationsTimed; }

// Whether to time is settled here, so flipping the switch during the scope changes nothing for
// this timer.
QvgStatTimer::QvgStatTimer(QvgStatCounterId id)
    : m_counter(qvgStatCounter(id)),
      m_qwStart(g_bOperationsTimed || IsFrameCounter(id) ? qv_base::qvGetPerfCounter() : UNTIMED) {}

QvgStatTimer::~QvgStatTimer() {
    ++m_counter.dwFrameCount;
    if (m_qwStart == UNTIMED) return;
    const uint64_t now = qv_base::qvGetPerfCounter();
    // A clock that reads earlier than the start adds 0 instead of wrapping to a huge unsigned
    // value.
    m_counter.qwFrameTicks += now >= m_qwStart ? now - m_qwStart : 0;
}

bool QvgStatSwitches::Get(const char* name) const {
    if (!name) return false;
    for (int32_t i = 0; i < COUNT; ++i)
        if (std::strcmp(name, SWITCH_NAMES[i].read) == 0) return m_abOn[i];
    return false;
}

bool QvgStatSwitches::Set(const char* name, bool on) {
    if (!name) return false;
    int32_t which = -1;
    for (int32_t i = 0; i < COUNT; ++i)
        if (std::strcmp(name, SWITCH_NAMES[i].set) == 0) which = i;
    // For "all", which stays -1 and the loop below sets every switch; an unknown name changes
    // nothing.
    if (which < 0 && std::strcmp(name, "all") != 0) return false;
    for (int32_t i = 0; i < COUNT; ++i)
        if (which < 0 || i == which) m_abOn[i] = on;
    m_bMaster = false;
    for (bool b : m_abOn) m_bMaster = m_bMaster || b;
    return true;
}

void QvgStatText::Add(const char* text) { m_lines.push_back(Cut(text)); }

void QvgStatText::AddFirst(const char* text) { m_lines.insert(m_lines.begin(), Cut(text)); }

void QvgStatText::AddFormat(const char* format, ...) {
    // One byte beyond MAX_LINE holds the terminator, so longer text is cut at the same length as
    // in Cut.
    char line[MAX_LINE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_lines.emplace_back(line);
}

std::string qvgThousands(uint64_t value) {
    if (value <= UINT32_MAX) {
        char buffer[32];
        return qv_base::qvFormatThousands(buffer, sizeof buffer, uint32_t(value));
    }
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of 3: 4294967296 becomes
        // 4,294,967,296.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace qv_graph
