#pragma once
// Log outputs: each takes the records of the loggers it is attached to,
// filters them by per-priority flags and an optional filter, formats one line
// through its layout and writes it. Outputs run under the lock of the logger
// that writes; layouts keep no shared scratch, so two loggers may format at
// once on different threads.
#include "qv_log.h"
#include "qv_smart_ptr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {


constexpr int QV_LOG_LINE_MAX = 1224;   // line buffer of the file and console outputs

// "[%04d%02d%02d %02d:%02d:%02d %s %s %s:%d] %s": the line of an output
// without a layout. Returns the characters written (cut to size - 1).
int qvFormatLogRecord(const QvLogRecord& record, char* buffer, int size);

// The printf pattern of log-file names for a start time:
// "log/%s%s_YYMMDD_HHMMSS.log" (year minus 2000).
std::string qvMakeLogFilePattern(int year, int month, int day, int hour, int minute, int second);
// The pattern filled with the base name and a suffix: none for n = 0, "[n]"
// otherwise; at most 199 characters.
std::string qvMakeLogFileName(const std::string& pattern, const std::string& baseName, int n);

class QvLogOutput {
public:
    class Filter {
    public:
        virtual ~Filter() = default;
        // -1 drops the record; any other value lets it through.
        virtual int Decide(const QvLogRecord& record) = 0;
    };

    class Layout {
    public:
        virtual ~Layout() = default;
        // Writes a zero-terminated line into buffer (cut to fit) and returns
        // its length.
        virtual int Format(const QvLogRecord& record, char* buffer, int size) = 0;
    };

    // "[%04d%02d%02d %02d:%02d:%02d %s %s] %s": date, time, priority, category, message.
    class LayoutBase final : public Layout {
    public:
        int Format(const QvLogRecord& record, char* buffer, int size) override;
    };

    class LayoutPattern final : public Layout {
    public:
        class Component {
        public:
            virtual ~Component() = default;
            // The piece of the line; scratch is the caller's buffer of at
            // least SCRATCH_SIZE bytes for components that format.
            virtual const char* Format(const QvLogRecord& record, char* scratch) = 0;
            static constexpr int SCRATCH_SIZE = 128;
        };
        class ComponentDateTime;
        class ComponentDate;
        class ComponentTime;
        class ComponentSecond;
        class ComponentPriority;
        class ComponentCategory;
        class ComponentMsg;
        class ComponentPosition;
        class ComponentString;

        // %T date-time, %d date, %t time, %s seconds, %p priority, %c
        // category, %m message, %f file:line; any other "%x" gives ":(", a
        // final '%' stays literal.
        explicit LayoutPattern(const std::string& pattern);
        int Format(const QvLogRecord& record, char* buffer, int size) override;
        size_t GetComponentCount() const { return m_listComponents.size(); }
        // The text of component i (for inspection).
        std::string ComponentText(size_t index, const QvLogRecord& record) const;

    private:
        std::vector<SmartPtr<Component>> m_listComponents;
    };

    explicit QvLogOutput(std::string name);
    virtual ~QvLogOutput() = default;
    QvLogOutput(const QvLogOutput&) = delete;
    QvLogOutput& operator=(const QvLogOutput&) = delete;

    const std::string& GetName() const { return m_strName; }

    virtual void Append(const QvLogRecord& record);
    // Enables priorities 0..p; p outside 0..7 enables all eight.
    virtual void SetPriority(int32_t priority);
    virtual void Enable(int32_t priority);
    virtual void Disable(int32_t priority);
    // The number of consecutive enabled priorities from 0.
    virtual int32_t GetEnabledCount() const;
    virtual bool IsEnabled(int32_t priority) const;
    virtual void SetFilter(const SmartPtr<Filter>& filter);
    virtual SmartPtr<Filter> GetFilter() const;
    virtual void SetLayout(const SmartPtr<Layout>& layout);
    virtual void SetBasicLayout();
    virtual void SetLayoutPattern(const std::string& pattern);
    virtual SmartPtr<Layout> GetLayout() const;

protected:
    virtual void DoAppend(const QvLogRecord& record) = 0;
    // The record's line through the layout, or qvFormatLogRecord without one.
    int FormatLine(const QvLogRecord& record, char* buffer, int size);

    std::string m_strName;
    bool m_bEnabled[8] = {true, true, true, true, true, true, true, true};
    SmartPtr<Filter> m_spFilter;
    SmartPtr<Layout> m_spLayout;
};

class QvLogOutputConsole final : public QvLogOutput {
public:
    // colour is a console text attribute; 0 leaves the colours as they are.
    QvLogOutputConsole(std::string name, int32_t colour);

protected:
    void DoAppend(const QvLogRecord& record) override;

private:
    int32_t m_iColor;
};

}  // namespace qv_base
