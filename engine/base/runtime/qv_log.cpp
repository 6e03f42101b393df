/*
 * Implements the logger tree and the engine's assertion and text exceptions. The level methods and
 * generic forms first test the topmost ancestor's priority, then produce a bounded text and hand
 * it to Write. Write builds one record under the logger's lock, and Dispatch passes it to the
 * outputs and up the tree. Children are held by smart pointers but point back to their parent with
 * a raw pointer, which must be cleared whenever the two part. The root and base loggers sit in a
 * holder that is filled by qvLogSetRoot.
 */
#include "qv_log.h"

#include "qv_ascii.h"
#include "qv_log_output.h"
#include "qv_sys.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace qv_base {

namespace {

const char* const PRIORITY_NAMES[8] = {"FATAL", "ALERT", "CRIT", "ERRO", "WARN", "NOTICE", "INFO", "DEBUG"};
constexpr const char* NO_FILE = "test";

struct LogRoots {
    SmartPtr<QvLog> root;
    SmartPtr<QvLog> base;
};

LogRoots& Roots() {
    // Never destroyed: code that runs during static destruction may still log.
    static LogRoots* roots = new LogRoots;
    return *roots;
}

// The exceptions carry a pointer into these buffers, so they must outlive the unwinding; the next
// failure of the same kind overwrites the text.
char g_assertBuffer[512];
char g_throwBuffer[512];
QvSpinLock g_assertBoxLock;
char g_appName[64] = "base";

}  // namespace

// The mask keeps the index inside the table: 9 gives "ALERT".
const char* qvLogPriorityName(int32_t priority) { return PRIORITY_NAMES[priority & 7]; }

int32_t qvLogPriorityFromName(const char* name) {
    if (!name) return QV_LOG_DEBUG;
    for (int32_t i = 0; i < 8; ++i)
        if (strcmp(name, PRIORITY_NAMES[i]) == 0) return i;
    return QV_LOG_DEBUG;
}

QvLog::QvLog(std::string name) : m_strName(std::move(name)) {}

// A child may outlive this logger through another smart pointer, so its parent link is cleared
// before the list lets go of it.
QvLog::~QvLog() {
    m_pParent = nullptr;
    RemoveAllChildren();
    m_listOutputs.clear();
}

// A logger below the top does not filter by its own priority: with the top at WARN, Info on a
// child set to DEBUG is still dropped.
int32_t QvLog::GetEffectivePriority() const {
    const QvLog* top = this;
    while (top->m_pParent) top = top->m_pParent;
    return top->m_iPriority;
}

bool QvLog::HasChild(const std::string& name) const {
    for (const auto& child : m_listChildren)
        if (child->m_strName == name) return true;
    return false;
}

// Fails on a null child or a name already taken among the direct children; deeper levels are not
// searched.
bool QvLog::AddChild(const SmartPtr<QvLog>& child) {
    if (child.IsNull() || HasChild(child->m_strName)) return false;
    child->m_pParent = this;
    m_listChildren.push_back(child);
    return true;
}

SmartPtr<QvLog> QvLog::GetChild(const std::string& name) {
    for (const auto& child : m_listChildren)
        if (child->m_strName == name) return child;
    SmartPtr<QvLog> child(new QvLog(name));
    // Cannot fail on the name, since the loop above found no such child.
    AddChild(child);
    return child;
}

bool QvLog::RemoveChild(const std::string& name) {
    for (auto it = m_listChildren.begin(); it != m_listChildren.end(); ++it) {
        if ((*it)->m_strName == name) {
            (*it)->m_pParent = nullptr;
            // Erasing may release the last reference, so the parent link is cleared while the
            // child surely exists.
            m_listChildren.erase(it);
            return true;
        }
    }
    return false;
}

void QvLog::RemoveAllChildren() {
    for (auto& child : m_listChildren) child->m_pParent = nullptr;
    m_listChildren.clear();
}

SmartPtr<QvLogOutput> QvLog::FindOutput(const std::string& name) const {
    for (const auto& output : m_listOutputs)
        if (output->GetName() == name) return output;
    return {};
}

bool QvLog::AddOutput(const SmartPtr<QvLogOutput>& output) {
    if (output.IsNull()) return false;
    QvSpinLockGuard guard(m_iLock);
    // The lookup and the insertion share one lock, so two threads adding the same name cannot both
    // succeed. FindOutput itself takes no lock.
    if (!FindOutput(output->GetName()).IsNull()) return false;
    m_listOutputs.push_back(output);
    return true;
}

bool QvLog::AddConsoleOutput(const std::string& name, int32_t colour) {
    SmartPtr<QvLogOutput> console(new QvLogOutputConsole(name, colour));
    console->SetLayoutPattern("[%t %p] %m");
    // The result is ignored: a taken name keeps the existing output and still answers true.
    AddOutput(console);
    return true;
}

bool QvLog::RemoveOutput(const std::string& name) {
    QvSpinLockGuard guard(m_iLock);
    for (auto it = m_listOutputs.begin(); it != m_listOutputs.end(); ++it) {
        if ((*it)->GetName() == name) {
            m_listOutputs.erase(it);
            return true;
        }
    }
    return false;
}

void QvLog::RemoveAllOutputs() {
    QvSpinLockGuard guard(m_iLock);
    m_listOutputs.clear();
}

// Answers 1 when the record was dispatched and 0 when it was dropped.
int32_t QvLog::Write(int32_t priority, const char* text, const char* file, int32_t line) {
    // Waiting here would hang an output that logs into its own logger, because its thread already
    // holds this lock.
    if (!m_iLock.TryLock()) return 0;
    QvLogRecord record;
    record.m_strCategory = m_strName;
    record.m_strMessage = text ? text : "";
    record.m_strFile = file ? file : "";
    record.m_iLine = line;
    record.m_iPriority = priority;
    record.m_iTime = int32_t(uint32_t(uint64_t(qvSysTimeSeconds())));
    Dispatch(record);
    m_iLock.Unlock();
    return 1;
}

// The record is built once in Write, so ancestors' outputs see the category of the logger first
// written to. The climb ends at the first logger whose to-parent flag is off.
void QvLog::Dispatch(const QvLogRecord& record) {
    for (const auto& output : m_listOutputs) output->Append(record);
    if (m_bToParent && m_pParent) {
        const QvLogRecord copy = record;
        m_pParent->Dispatch(copy);
    }
}

// Uses up args, so the caller must not read them again. A null format gives an empty message.
int32_t QvLog::LogV(int32_t priority, const char* format, va_list args) {
    char buffer[QV_LOG_TEXT_MAX + 1];
    vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    return Write(priority, buffer, NO_FILE, 0);
}

// Lower numbers are more severe. With effective priority 4, Error (3) is written and Info (6)
// returns 4. A dropped message returns the effective priority and a passed one the result of
// Write, so a result of 1 can mean either.
int32_t QvLog::LogIfPasses(int32_t priority, const char* format, va_list args) {
    const int32_t effective = GetEffectivePriority();
    if (effective < priority) return effective;
    return LogV(priority, format, args);
}

// A variadic function cannot forward its "..." to another, so each level method needs its own
// va_list around LogIfPasses.
#define QV_LOG_LEVEL_FUNCTION(Name, priority)                 \
    int32_t QvLog::Name(const char* format, ...) {            \
        va_list args;                                         \
        va_start(args, format);                               \
        const int32_t result = LogIfPasses(priority, format, args); \
        va_end(args);                                         \
        return result;                                        \
    }
QV_LOG_LEVEL_FUNCTION(Fatal, QV_LOG_FATAL)
QV_LOG_LEVEL_FUNCTION(Alert, QV_LOG_ALERT)
QV_LOG_LEVEL_FUNCTION(Error, QV_LOG_ERRO)
QV_LOG_LEVEL_FUNCTION(Warn, QV_LOG_WARN)
QV_LOG_LEVEL_FUNCTION(Notice, QV_LOG_NOTICE)
QV_LOG_LEVEL_FUNCTION(Info, QV_LOG_INFO)
QV_LOG_LEVEL_FUNCTION(Debug, QV_LOG_DEBUG)
#undef QV_LOG_LEVEL_FUNCTION

int32_t QvLog::Log(int32_t priority, const char* format, ...) {
    const int32_t effective = GetEffectivePriority();
    // The given priority plays no part: at effective 3 a DEBUG record is written, at 2 even a
    // FATAL one is dropped.
    if (effective < QV_LOG_ERRO) return effective;
    va_list args;
    va_start(args, format);
    const int32_t result = LogV(priority, format, args);
    va_end(args);
    return result;
}

int32_t QvLog::LogText(int32_t priority, const char* text) {
    const int32_t effective = GetEffectivePriority();
    if (effective < QV_LOG_ERRO) return effective;
    char buffer[QV_LOG_TEXT_MAX + 1];
    // strnlen never reads past the limit: a text of 2000 characters is cut to 1023 and the
    // terminator lands in the buffer's last byte.
    const size_t length = text ? strnlen(text, QV_LOG_TEXT_MAX) : 0;
    if (length) memcpy(buffer, text, length);
    buffer[length] = 0;
    return Write(priority, buffer, NO_FILE, 0);
}

int32_t QvLog::LogString(int32_t priority, const std::string& text) { return LogText(priority, text.c_str()); }

int32_t QvLog::LogHex(int32_t priority, const void* data, size_t length) {
    const int32_t effective = GetEffectivePriority();
    if (effective < QV_LOG_ERRO) return effective;
    // Three characters per byte and a terminator make 1021, which stays within the longest
    // message. The bytes 0x0A 0xFF become "0A FF ", and null data gives an empty message.
    char buffer[QV_LOG_HEX_MAX * 3 + 1];
    const size_t count = data ? (length < size_t(QV_LOG_HEX_MAX) ? length : size_t(QV_LOG_HEX_MAX)) : 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) {
        buffer[i * 3] = QV_HEX_UPPER[bytes[i] >> 4];
        buffer[i * 3 + 1] = QV_HEX_UPPER[bytes[i] & 15];
        buffer[i * 3 + 2] = ' ';
    }
    buffer[count * 3] = 0;
    return Write(priority, buffer, NO_FILE, 0);
}

// The raw pointer holds no reference, so replacing the roots can end the logger's life under a
// caller that kept it.
QvLog* GetLogger() { return Roots().root.Get(); }
QvLog* GetBaseLogger() { return Roots().base.Get(); }

void qvLogSetRoot(const SmartPtr<QvLog>& root, const SmartPtr<QvLog>& base) {
    Roots().root = root;
    Roots().base = base;
}

void qvLogBaseError(const char* format, ...) {
    QvLog* log = GetBaseLogger();
    if (!log || log->GetEffectivePriority() < QV_LOG_ERRO) return;
    va_list args;
    va_start(args, format);
    // Goes straight to LogV, since the priority was tested above.
    log->LogV(QV_LOG_ERRO, format, args);
    va_end(args);
}

void qvAssertFailed(const char* expression, const char* file, int line) {
    if (expression) {
        if (file)
            snprintf(g_assertBuffer, sizeof g_assertBuffer, "File: '%s' Line: %d \nAssert: %s\n", file, line, expression);
        else
            snprintf(g_assertBuffer, sizeof g_assertBuffer, "File: Unknown. Line: %d \nAssert: %s\n", line, expression);
    } else if (file) {
        snprintf(g_assertBuffer, sizeof g_assertBuffer, "Unknown assert, File: '%s' Line: %d\n", file, line);
    } else {
        snprintf(g_assertBuffer, sizeof g_assertBuffer, "Unknown assert, File: Unknown Line: %d\n", line);
    }
    throw static_cast<char*>(g_assertBuffer);
}

void qvThrowError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The limit counts the terminator, so 600 characters are cut to 500.
    vsnprintf(g_throwBuffer, 501, format ? format : "", args);
    va_end(args);
    g_throwBuffer[500] = 0;
    throw static_cast<char*>(g_throwBuffer);
}

// Cut to 63 characters; a null name becomes an empty one.
void qvAssertSetAppName(const char* name) { snprintf(g_appName, sizeof g_appName, "%s", name ? name : ""); }

int qvAssertBox(const char* expression, const char* file, int line) {
    if (QvLog* base = GetBaseLogger()) {
        char text[780];
        snprintf(text, sizeof text, "assert Failed: [%s], File [%s], Line [%d]\n", expression ? expression : "",
                 file ? file : "", line);
        // The text goes in as an argument because the expression may itself contain "%", as in "a
        // % b".
        base->Error("%s", text);
    }
    // Taken after logging and held until return, so a second thread's assertion is still logged at
    // once but waits to show its box.
    QvSpinLockGuard guard(g_assertBoxLock);
    char text[1024];
    snprintf(text, sizeof text, "%s:\n[%s]\nFile [%s]\nLine [%d]", g_appName, expression ? expression : "",
             file ? file : "", line);
    qvSysMessageBox("assert Failed!", text, QvSysBoxKind::Error);
    // Without buttons to choose from, the box only informs: carry on as "Ignore",
    // or stop in the debugger when one is attached.
    qvSysDebugBreak();
    return 0;
}

}  // namespace qv_base
