#pragma once
// QvTime, a local point in time (seconds since 1970 compared as unsigned,
// milliseconds 0-1000 and a carried tag), and QvTimeSpan. Texts use Chinese
// month and weekday names in the engine code page. Field conversions are
// local time. Plain values; any thread.
#include <cstdint>
#include <string>

namespace qv_base {

class QvTimeSpan {
public:
    QvTimeSpan() = default;
    QvTimeSpan(int32_t seconds, int32_t milliseconds);   // normalised
    QvTimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds);

    int32_t GetDays() const { return m_iSeconds / 86400; }
    int32_t GetHours() const { return m_iSeconds % 86400 / 3600; }
    int32_t GetMinutes() const { return m_iSeconds % 3600 / 60; }
    int32_t GetSeconds() const { return m_iSeconds % 60; }
    int32_t GetMilliseconds() const { return m_iMilliseconds; }
    int32_t GetRawSeconds() const { return m_iSeconds; }
    float GetTotalDays() const;
    float GetTotalHours() const;
    float GetTotalMinutes() const;
    float GetTotalSeconds() const;
    double GetTotalMilliseconds() const;
    QvTimeSpan Add(int32_t seconds, int32_t milliseconds) const;
    QvTimeSpan Subtract(int32_t seconds, int32_t milliseconds) const;
    QvTimeSpan Duration() const;
    QvTimeSpan Negate() const;
    int32_t Compare(int32_t seconds, int32_t milliseconds) const;

private:
    void Normalize();
    int32_t m_iSeconds = 0;
    int32_t m_iMilliseconds = 0;   // 0-1000 after normalising
};

class QvTime {
public:
    QvTime() = default;
    QvTime(uint32_t seconds, int32_t milliseconds, uint16_t tag = 0);
    explicit QvTime(uint32_t seconds) : m_dwSeconds(seconds) {}
    // Local date and time, normalised by the C library (month 1-12).
    QvTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
           int32_t milliseconds, uint16_t tag);

    static QvTime Now();     // qvNowSeconds
    static QvTime Today();   // local midnight of qvNowSeconds
    // 1 January 1900 local: seconds -1, the answer of failed parsing.
    static QvTime Invalid();

    uint32_t GetSecondsRaw() const { return m_dwSeconds; }
    int32_t GetMillisecondsRaw() const { return m_iMilliseconds; }
    uint16_t GetTag() const { return m_wTag; }

    int32_t GetYear() const;
    int32_t GetMonth() const;
    int32_t GetDay() const;
    int32_t GetHour() const;
    int32_t GetMinute() const;
    int32_t GetSecond() const;
    int32_t GetDayOfYear() const;   // 1-366
    int32_t GetDayOfWeek() const;   // 0 Sunday
    QvTime GetDate() const;
    QvTimeSpan GetTimeOfDay() const;

    QvTime AddYears(int32_t n) const;
    QvTime AddMonths(int32_t n) const;
    QvTime AddDays(float x) const;
    QvTime AddHours(float x) const;
    QvTime AddMinutes(float x) const;
    QvTime AddSeconds(float x) const;
    QvTime AddMilliseconds(float x) const;
    QvTime operator+(const QvTimeSpan& span) const;
    QvTime Subtract(int32_t seconds, int32_t milliseconds) const;
    QvTimeSpan operator-(const QvTime& other) const;
    int32_t Compare(uint32_t seconds, int32_t milliseconds) const;
    int32_t Compare(const QvTime& other) const { return Compare(other.m_dwSeconds, other.m_iMilliseconds); }
    bool operator==(const QvTime& other) const { return Compare(other) == 0; }
    uint32_t GetHashCode() const;
    int64_t ToInt64() const;
    static QvTime FromInt64(int64_t value);

    // An empty format means "yyyy-MM-dd HH:mm:ss"; at most 255 characters.
    std::string Format(const char* format = "") const;
    // False (out untouched) on a missing digit, a field out of range, a text
    // that ends early, or a point that 32-bit seconds cannot hold.
    [[nodiscard]] static bool Parse(const char* text, const char* format, QvTime& out);
    static QvTime FromString(const char* text, const char* format);
    // "yyyy-MM-dd HH:mm:ss", then "yyyy-MM-dd HH:mm".
    [[nodiscard]] static bool TryParse(const char* text, QvTime& out);
    static QvTime FromString(const char* text);

private:
    QvTime AddFraction(double seconds) const;
    uint32_t m_dwSeconds = 0;
    int16_t m_iMilliseconds = 0;
    uint16_t m_wTag = 0;
};
static_assert(sizeof(QvTime) == 8);

int32_t qvDaysInMonth(int32_t year, int32_t month);
bool qvIsLeapYear(int32_t year);

}  // namespace qv_base
