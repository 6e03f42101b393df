#pragma once
// Loggers: a tree of named QvLog objects. A record goes to the logger's own
// outputs and, while each logger's to-parent flag holds, to its ancestors'.
// Filtering uses the priority of the topmost ancestor. A write that finds the
// logger busy (another thread, or an output logging into its own logger) is
// dropped. Also here: the engine's assertion failure and text exceptions.
#include "qv_smart_ptr.h"
#include "qv_spin_lock.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {

class QvLogOutput;

enum : int32_t {
    QV_LOG_FATAL = 0,
    QV_LOG_ALERT = 1,
    QV_LOG_CRIT = 2,
    QV_LOG_ERRO = 3,
    QV_LOG_WARN = 4,
    QV_LOG_NOTICE = 5,
    QV_LOG_INFO = 6,
    QV_LOG_DEBUG = 7,
};

constexpr int QV_LOG_TEXT_MAX = 1023;   // longest message of one record
constexpr int QV_LOG_HEX_MAX = 340;     // most bytes one LogHex call shows

// Name of a priority 0..7 (the caller keeps it in range).
const char* qvLogPriorityName(int32_t priority);
// Index of the exactly matching name; 7 when none matches.
int32_t qvLogPriorityFromName(const char* name);

struct QvLogRecord {
    std::string m_strCategory;
    std::string m_strMessage;
    std::string m_strFile;
    int32_t m_iLine = 0;
    int32_t m_iPriority = 0;
    int32_t m_iTime = 0;   // seconds since 1970, low 32 bits
};

class QvLog {
public:
    explicit QvLog(std::string name);
    ~QvLog();
    QvLog(const QvLog&) = delete;
    QvLog& operator=(const QvLog&) = delete;

    const std::string& GetName() const { return m_strName; }
    void SetPriority(int32_t priority) { m_iPriority = priority; }
    int32_t GetPriority() const { return m_iPriority; }
    int32_t GetEffectivePriority() const;
    void SetToParent(bool toParent) { m_bToParent = toParent; }
    bool GetToParent() const { return m_bToParent; }
    QvLog* GetParent() const { return m_pParent; }

    bool HasChild(const std::string& name) const;
    bool AddChild(const SmartPtr<QvLog>& child);
    // The child of that name, made and added when missing.
    SmartPtr<QvLog> GetChild(const std::string& name);
    bool RemoveChild(const std::string& name);
    void RemoveAllChildren();

    SmartPtr<QvLogOutput> FindOutput(const std::string& name) const;
    bool AddOutput(const SmartPtr<QvLogOutput>& output);
    // False only when the file cannot be opened (a taken name still answers true).
    // Defined with the file output, above the file layer (qv_base_io).
    bool AddFileOutput(const std::string& name, const std::string& fileName, bool append);
    bool AddConsoleOutput(const std::string& name, int32_t colour);
    bool RemoveOutput(const std::string& name);
    void RemoveAllOutputs();
    size_t GetOutputCount() const { return m_listOutputs.size(); }

    // The only writer that passes a real file and line. Dropped when the logger is busy.
    int32_t Write(int32_t priority, const char* text, const char* file, int32_t line);
    void Dispatch(const QvLogRecord& record);
    // Formats (cut at 1023 characters) and writes without a priority test.
    int32_t LogV(int32_t priority, const char* format, va_list args);

    [[gnu::format(printf, 2, 3)]] int32_t Fatal(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] int32_t Alert(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] int32_t Error(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] int32_t Warn(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] int32_t Notice(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] int32_t Info(const char* format, ...);
    [[gnu::format(printf, 2, 3)]] int32_t Debug(const char* format, ...);

    // The generic forms pass only when the effective priority is at least ERRO,
    // whatever priority they are given.
    [[gnu::format(printf, 3, 4)]] int32_t Log(int32_t priority, const char* format, ...);
    int32_t LogText(int32_t priority, const char* text);
    int32_t LogString(int32_t priority, const std::string& text);
    // "%02X " per byte, at most 340 bytes.
    int32_t LogHex(int32_t priority, const void* data, size_t length);

private:
    int32_t LogIfPasses(int32_t priority, const char* format, va_list args);

    QvSpinLock m_iLock;
    std::string m_strName;
    int32_t m_iPriority = QV_LOG_DEBUG;
    bool m_bToParent = true;
    QvLog* m_pParent = nullptr;
    std::vector<SmartPtr<QvLogOutput>> m_listOutputs;
    std::vector<SmartPtr<QvLog>> m_listChildren;
};

// The engine's root logger ("root") and its child "Base"; null until the
// engine base has made them (callers then print nothing).
QvLog* GetLogger();
QvLog* GetBaseLogger();
// Installed by the engine base at start-up; an empty pointer removes them.
void qvLogSetRoot(const SmartPtr<QvLog>& root, const SmartPtr<QvLog>& base);

// Error on the "Base" logger when it exists.
[[gnu::format(printf, 1, 2)]] void qvLogBaseError(const char* format, ...);

// Raises the text "File: '%s' Line: %d \nAssert: %s\n" (or its variants for a
// missing file or expression) as a char* exception. Never returns.
[[noreturn]] void qvAssertFailed(const char* expression, const char* file, int line);
// Raises a formatted text of at most 500 characters as a char* exception.
[[noreturn, gnu::format(printf, 1, 2)]] void qvThrowError(const char* format, ...);
// Logs the assertion, shows it in a box and answers 1 when the user asks to
// debug, 0 to ignore.
int qvAssertBox(const char* expression, const char* file, int line);
// The engine base's name for the assertion box; "base" until set.
void qvAssertSetAppName(const char* name);

}  // namespace qv_base

#define QV_ASSERT(cond)                                              \
    do {                                                             \
        if (!(cond)) ::qv_base::qvAssertFailed(#cond, __FILE__, __LINE__); \
    } while (0)
