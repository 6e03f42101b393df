#pragma once
// Frame statistics of the graphics device: the process-wide counters of the
// measured operations (count and performance-counter ticks, this frame and in
// total), the nine named switches of the "gstat" command with their master
// flag, and the list of statistics lines drawn in columns in the corner of the
// screen. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_graph {

struct QvgStatCounter {
    uint32_t dwFrameCount = 0;
    uint32_t dwTotalCount = 0;
    uint64_t qwFrameTicks = 0;
    uint64_t qwTotalTicks = 0;
    uint32_t dwLastCount = 0;   // the frame values as the last Roll found them
    uint64_t qwLastTicks = 0;

    // Adds the frame values to the totals, keeps them as the last frame's and clears them.
    void Roll();
    double FrameMilliseconds() const;
    double FrameSeconds() const;
    double LastMilliseconds() const;
};

enum QvgStatCounterId : int32_t {
    QVGSTAT_VB_LOCK, QVGSTAT_VB_UNLOCK, QVGSTAT_VB_SET,
    QVGSTAT_IB_LOCK, QVGSTAT_IB_UNLOCK, QVGSTAT_IB_SET,
    QVGSTAT_SET_STATE, QVGSTAT_SET_STATE_REAL, QVGSTAT_SET_SHADER, QVGSTAT_USE_TEXTURE,
    QVGSTAT_DRAW, QVGSTAT_DRAW_VB, QVGSTAT_DRAW_INDEXED, QVGSTAT_DRAW_INDEXED_VB,
    QVGSTAT_SET_LIGHT, QVGSTAT_SET_MATRIX, QVGSTAT_SET_MATERIAL,
    QVGSTAT_FONT, QVGSTAT_CLEAR, QVGSTAT_PRESENT, QVGSTAT_TICK,
    QVGSTAT_GRAPH, QVGSTAT_RENDER,
    QVGSTAT_COUNT
};

QvgStatCounter& qvgStatCounter(QvgStatCounterId id);
// Rolls every counter but Graph and Render (the start of a frame's Render).
void qvgStatRollFrame();
// Clears every counter (frame and total values); for tests.
void qvgStatResetAll();

// Whether the per-operation counters (all but Graph, Render, Tick and
// Present, which are timed once a frame) measure their ticks as well as their
// counts: on while a statistics line shows those ticks ("gstat render" or
// "vbuf"). Off by default: a frame makes thousands of these operations, and
// two clock reads each cost the frame more than the operations themselves.
void qvgStatSetOperationsTimed(bool on);
bool qvgStatOperationsTimed();

// Measures one operation: one more count and, when the counter is timed, the
// ticks from construction to destruction, also when the operation fails or
// raises.
class QvgStatTimer {
public:
    explicit QvgStatTimer(QvgStatCounterId id);
    ~QvgStatTimer();
    QvgStatTimer(const QvgStatTimer&) = delete;
    QvgStatTimer& operator=(const QvgStatTimer&) = delete;

private:
    static constexpr uint64_t UNTIMED = ~uint64_t(0);

    QvgStatCounter& m_counter;
    uint64_t m_qwStart;   // UNTIMED: counted only
};

// The switches of "gstat": read names and set names differ for the texture
// switch ("texture" is read, "tex" is set); "all" sets all nine.
class QvgStatSwitches {
public:
    bool Get(const char* name) const;
    bool Set(const char* name, bool on);
    bool Any() const { return m_bMaster; }

    enum : int32_t { FPS, VMEM, VBUF, RENDER, TEXTURE, COLL, MEM, FILE, ENGINE, COUNT };
    bool Is(int32_t which) const { return which >= 0 && which < COUNT && m_abOn[which]; }

private:
    bool m_abOn[COUNT] = {};
    bool m_bMaster = false;
};

// The lines of the statistics text, drawn and emptied each frame.
class QvgStatText {
public:
    static constexpr size_t MAX_LINE = 255;   // characters an entry holds

    // Lines longer than MAX_LINE are cut there.
    void Add(const char* text);
    void AddFirst(const char* text);
    void AddSeparator() { Add("--------------"); }
    // Adds a line made by printf-style formatting (cut at MAX_LINE).
    void AddFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& Lines() const { return m_lines; }
    bool Empty() const { return m_lines.empty(); }

    // Where each line goes on a back buffer `height` pixels high: columns of
    // lines 13 pixels apart from (5, 15); a new column starts when the next
    // line would pass height - 26, 8 pixels per character right of the widest
    // line, at y = 2. draw(x, y, text) is called twice per line: the black
    // shadow at (x + 1, y + 1), then the text at (x, y). The list is emptied.
    struct Placed {
        int32_t x, y;
        uint32_t color;
        const char* text;
    };
    template <typename Fn>
    void Draw(int32_t height, Fn&& draw) {
        int32_t x = 5, y = 15;
        size_t widest = 0;
        for (const std::string& line : m_lines) {
            draw(Placed{x + 1, y + 1, 0xFF000000u, line.c_str()});
            draw(Placed{x, y, 0xFFFF00FFu, line.c_str()});
            widest = line.size() > widest ? line.size() : widest;
            if (height >= y + 26) {
                y += 13;
            } else {
                x += int32_t(widest) * 8 + 8;
                y = 2;
                widest = 0;
            }
        }
        m_lines.clear();
    }

private:
    std::vector<std::string> m_lines;
};

// The decimal value with a comma every three digits ("1,234,567").
std::string qvgThousands(uint64_t value);

}  // namespace qv_graph
