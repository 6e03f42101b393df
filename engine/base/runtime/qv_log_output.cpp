/*
 * Turns log records into text lines and decides which records an output writes. Append checks the
 * priority flags, then the optional filter, and hands what is left to the subclass's DoAppend; the
 * console subclass there calls FormatLine, which goes through the current layout. A pattern layout
 * is parsed once into a list of components, and formatting a record walks that list, with scratch
 * space on the caller's stack, not in the layout. The free functions build the line used without a
 * layout and the names of log files.
 */
#include "qv_log_output.h"

#include "qv_sys.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace qv_base {

namespace {

// The time goes through uint32_t before it is widened, so a negative m_iTime counts on past the
// signed 32-bit range: -1 becomes 4294967295 seconds, not one second before the epoch.
QvSysLocalTime LocalTimeOf(const QvLogRecord& record) {
    QvSysLocalTime t;
    qvSysLocalTimeOf(int64_t(uint32_t(record.m_iTime)), t);
    return t;
}

// snprintf's result clipped to what was really written.
int Clip(int written, int size) {
    if (written < 0) return 0;
    return written >= size ? size - 1 : written;
}

}  // namespace

int qvFormatLogRecord(const QvLogRecord& record, char* buffer, int size) {
    // With no buffer or no room even for the terminator nothing is written, and 0 comes back.
    if (!buffer || size <= 0) return 0;
    const QvSysLocalTime t = LocalTimeOf(record);
    return Clip(snprintf(buffer, size_t(size), "[%04d%02d%02d %02d:%02d:%02d %s %s %s:%d] %s", t.year, t.month, t.day,
                         t.hour, t.minute, t.second, qvLogPriorityName(record.m_iPriority),
                         record.m_strCategory.c_str(), record.m_strFile.c_str(), record.m_iLine,
                         record.m_strMessage.c_str()),
                size);
}

std::string qvMakeLogFilePattern(int year, int month, int day, int hour, int minute, int second) {
    char pattern[64];
    // "%%s" leaves a literal "%s" in the result for qvMakeLogFileName to fill later. Year 2008
    // gives "08" in the date part.
    snprintf(pattern, sizeof pattern, "log/%%s%%s_%02d%02d%02d_%02d%02d%02d.log", year - 2000, month, day, hour,
             minute, second);
    return pattern;
}

// The pattern is filled by hand instead of by printf, and inserted text is not scanned again, so a
// base name such as "%s%n" is copied as it stands. With base "base" and n = 2,
// "log/%s%s_081027_152622.log" becomes "log/base[2]_081027_152622.log".
std::string qvMakeLogFileName(const std::string& pattern, const std::string& baseName, int n) {
    // The pattern is ours (qvMakeLogFilePattern): exactly two %s, no other conversion.
    char suffix[16] = "";
    if (n != 0) snprintf(suffix, sizeof suffix, "[%d]", n);
    std::string out;
    for (size_t i = 0, arg = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            // The first "%s" takes the base name and a later one the suffix, which is empty for n
            // = 0.
            out += arg++ == 0 ? baseName : std::string(suffix);
            // Steps over the 's'; the loop's own ++i steps over the '%'.
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    // The cut takes the end of the name: a base of 300 letters leaves "log/" and 195 of them.
    if (out.size() > 199) out.resize(199);
    return out;
}

// Same line as qvFormatLogRecord but without file and line number, and with the same handling of a
// missing buffer and of text that is too long.
int QvLogOutput::LayoutBase::Format(const QvLogRecord& record, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const QvSysLocalTime t = LocalTimeOf(record);
    return Clip(snprintf(buffer, size_t(size), "[%04d%02d%02d %02d:%02d:%02d %s %s] %s", t.year, t.month, t.day,
                         t.hour, t.minute, t.second, qvLogPriorityName(record.m_iPriority),
                         record.m_strCategory.c_str(), record.m_strMessage.c_str()),
                size);
}

// ---- pattern components ----

class QvLogOutput::LayoutPattern::ComponentDateTime final : public Component {
public:
    // The returned text lives in the caller's scratch, so it must be copied out before the next
    // component formats into the same buffer. LayoutPattern::Format does that piece by piece.
    const char* Format(const QvLogRecord& record, char* scratch) override {
        const QvSysLocalTime t = LocalTimeOf(record);
        snprintf(scratch, 40, "%04d%02d%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
        return scratch;
    }
};

class QvLogOutput::LayoutPattern::ComponentDate final : public Component {
public:
    const char* Format(const QvLogRecord& record, char* scratch) override {
        const QvSysLocalTime t = LocalTimeOf(record);
        snprintf(scratch, 40, "%04d%02d%02d", t.year, t.month, t.day);
        return scratch;
    }
};

class QvLogOutput::LayoutPattern::ComponentTime final : public Component {
public:
    const char* Format(const QvLogRecord& record, char* scratch) override {
        const QvSysLocalTime t = LocalTimeOf(record);
        snprintf(scratch, 40, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return scratch;
    }
};

class QvLogOutput::LayoutPattern::ComponentSecond final : public Component {
public:
    const char* Format(const QvLogRecord& record, char* scratch) override {
        // The longest 32-bit value, "-2147483648", takes 11 characters and the terminator, so 20
        // bytes suffice.
        snprintf(scratch, 20, "%d", record.m_iTime);
        return scratch;
    }
};

class QvLogOutput::LayoutPattern::ComponentPriority final : public Component {
public:
    const char* Format(const QvLogRecord& record, char*) override { return qvLogPriorityName(record.m_iPriority); }
};

class QvLogOutput::LayoutPattern::ComponentCategory final : public Component {
public:
    const char* Format(const QvLogRecord& record, char*) override { return record.m_strCategory.c_str(); }
};

class QvLogOutput::LayoutPattern::ComponentMsg final : public Component {
public:
    // Points into the record and bypasses scratch, so SCRATCH_SIZE does not limit the message; the
    // pointer holds as long as the record is unchanged.
    const char* Format(const QvLogRecord& record, char*) override { return record.m_strMessage.c_str(); }
};

class QvLogOutput::LayoutPattern::ComponentPosition final : public Component {
public:
    const char* Format(const QvLogRecord& record, char* scratch) override {
        // The limit of 120 stays inside SCRATCH_SIZE; file and line together are cut to 119
        // characters.
        snprintf(scratch, 120, "%s:%d", record.m_strFile.c_str(), record.m_iLine);
        return scratch;
    }
};

// Owns fixed text: a literal run of the pattern, or the ":(" that stands for an unknown
// conversion.
class QvLogOutput::LayoutPattern::ComponentString final : public Component {
public:
    explicit ComponentString(std::string text) : m_strText(std::move(text)) {}
    const char* Format(const QvLogRecord&, char*) override { return m_strText.c_str(); }

private:
    std::string m_strText;
};

// Splits the pattern into components, with start marking the first literal character not yet
// stored. "[%t %p] %m" gives six: "[", time, " ", priority, "] ", message.
QvLogOutput::LayoutPattern::LayoutPattern(const std::string& pattern) {
    const size_t n = pattern.size();
    size_t start = 0;
    size_t i = 0;
    while (i < n) {
        // A '%' in last place has no letter after it, so it falls to the else branch and stays
        // part of the literal run.
        if (pattern[i] == '%' && i + 1 < n) {
            Component* component = nullptr;
            switch (pattern[i + 1]) {
                case 'T': component = new ComponentDateTime; break;
                case 'c': component = new ComponentCategory; break;
                case 'd': component = new ComponentDate; break;
                case 'f': component = new ComponentPosition; break;
                case 'm': component = new ComponentMsg; break;
                case 'p': component = new ComponentPriority; break;
                case 's': component = new ComponentSecond; break;
                case 't': component = new ComponentTime; break;
                // "%%" lands here too, since '%' has no case of its own: it gives ":(", not a
                // percent sign.
                default: component = new ComponentString(":("); break;
            }
            // The literal text before the conversion is stored first, to keep the order of the
            // pattern. No empty component is made when two conversions touch.
            if (i > start) m_listComponents.emplace_back(new ComponentString(pattern.substr(start, i - start)));
            m_listComponents.emplace_back(component);
            i += 2;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n) m_listComponents.emplace_back(new ComponentString(pattern.substr(start)));
}

int QvLogOutput::LayoutPattern::Format(const QvLogRecord& record, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    char scratch[Component::SCRATCH_SIZE];
    int used = 0;
    // Gives an empty pattern, which has no components, a terminated empty line.
    buffer[0] = 0;
    for (const auto& component : m_listComponents) {
        const char* text = component->Format(record, scratch);
        // One byte is kept for the terminator. For "%c:%m" with size 10 and category "Game", room
        // goes 9, 5, 4, so four characters of the message fit. The break below ends the loop once
        // the line is full, so room cannot wrap below zero.
        const size_t room = size_t(size - 1 - used);
        const size_t length = strnlen(text, room);
        memcpy(buffer + used, text, length);
        used += int(length);
        buffer[used] = 0;
        if (used >= size - 1) break;
    }
    return used;
}

std::string QvLogOutput::LayoutPattern::ComponentText(size_t index, const QvLogRecord& record) const {
    if (index >= m_listComponents.size()) return {};
    char scratch[Component::SCRATCH_SIZE];
    // The conversion to std::string copies the text before the local scratch goes out of scope.
    return m_listComponents[index]->Format(record, scratch);
}

// ---- QvLogOutput ----

QvLogOutput::QvLogOutput(std::string name) : m_strName(std::move(name)), m_spLayout(new LayoutBase) {}

// The flags come first, so the filter is not asked about a disabled priority, and DoAppend sees
// accepted records only.
void QvLogOutput::Append(const QvLogRecord& record) {
    if (!IsEnabled(record.m_iPriority)) return;
    if (!m_spFilter.IsNull() && m_spFilter->Decide(record) == -1) return;
    DoAppend(record);
}

void QvLogOutput::SetPriority(int32_t priority) {
    // Resets the eight flags, undoing earlier Enable and Disable calls. Priority 4 switches on 0
    // to 4 and switches off 5 to 7; -1 and 9 are both taken as 7.
    if (priority < 0 || priority > 7) priority = 7;
    for (int32_t i = 0; i < 8; ++i) m_bEnabled[i] = i <= priority;
}

// An out-of-range priority is ignored here and in Disable, whereas SetPriority takes it as 7.
void QvLogOutput::Enable(int32_t priority) {
    if (priority >= 0 && priority <= 7) m_bEnabled[priority] = true;
}

void QvLogOutput::Disable(int32_t priority) {
    if (priority >= 0 && priority <= 7) m_bEnabled[priority] = false;
}

// Counting stops at the first gap: with only priority 2 disabled the result is 2, though seven
// flags are set.
int32_t QvLogOutput::GetEnabledCount() const {
    int32_t count = 0;
    while (count < 8 && m_bEnabled[count]) ++count;
    return count;
}

// The range test must come before the array access. A record with priority 12 therefore counts as
// disabled, and Append drops it.
bool QvLogOutput::IsEnabled(int32_t priority) const { return priority >= 0 && priority <= 7 && m_bEnabled[priority]; }

void QvLogOutput::SetFilter(const SmartPtr<Filter>& filter) { m_spFilter = filter; }
SmartPtr<QvLogOutput::Filter> QvLogOutput::GetFilter() const { return m_spFilter; }
// A null layout is allowed; FormatLine then falls back to qvFormatLogRecord.
void QvLogOutput::SetLayout(const SmartPtr<Layout>& layout) { m_spLayout = layout; }
void QvLogOutput::SetBasicLayout() { m_spLayout.Reset(new LayoutBase); }
void QvLogOutput::SetLayoutPattern(const std::string& pattern) { m_spLayout.Reset(new LayoutPattern(pattern)); }
SmartPtr<QvLogOutput::Layout> QvLogOutput::GetLayout() const { return m_spLayout; }

int QvLogOutput::FormatLine(const QvLogRecord& record, char* buffer, int size) {
    if (m_spLayout.IsNull()) return qvFormatLogRecord(record, buffer, size);
    return m_spLayout->Format(record, buffer, size);
}

// ---- console output ----

QvLogOutputConsole::QvLogOutputConsole(std::string name, int32_t colour)
    : QvLogOutput(std::move(name)), m_iColor(colour) {}

void QvLogOutputConsole::DoAppend(const QvLogRecord& record) {
    char line[QV_LOG_LINE_MAX] = {};
    const int length = FormatLine(record, line, sizeof line);
    // The length is passed on unchecked, so a Layout must return the cut length, at most
    // QV_LOG_LINE_MAX - 1, and not the length it wanted.
    qvSysConsoleWrite(line, size_t(length), m_iColor);
}

}  // namespace qv_base
