#pragma once
// QvStr: the engine's small string. Texts up to 19 bytes live in a 20-byte
// inline buffer; longer ones in buffers from the global string allocator
// (qv_str_allocator.h). Also bounded C-string helpers and text functions on
// plain texts. A QvStr is not thread-safe; the allocator is main-thread only.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qv_base {

class QvStr {
public:
    static constexpr int INLINE_SIZE = 20;

    QvStr() { Init(); }
    QvStr(const char* text) {   // NOLINT: implicit from a text, like the texts it replaces
        Init();
        *this = text;
    }
    QvStr(const QvStr& other) {
        Init();
        *this = other.m_pData;
    }
    ~QvStr() { FreeBuffer(); }

    QvStr& operator=(const QvStr& other) { return *this = other.m_pData; }
    QvStr& operator=(const char* text);

    int Length() const { return m_iLen; }
    int Capacity() const { return m_iAlloced; }
    bool IsEmpty() const { return m_iLen == 0; }
    bool IsInline() const { return m_pData == m_baseBuffer; }
    const char* c_str() const { return m_pData ? m_pData : ""; }
    operator const char*() const { return c_str(); }   // NOLINT

    // 0 <= index <= length (the terminator may be read).
    char operator[](int index) const;
    char& operator[](int index);

    // Capacity becomes amount rounded up to 32; keep copies the text over.
    void Reserve(int amount, bool keep);
    void FreeBuffer();
    void Clear() {
        m_iLen = 0;
        if (m_pData) m_pData[0] = 0;
    }

    void Append(char ch);
    void Append(const char* text);
    void Append(const char* text, int n);   // stops early at a NUL
    QvStr& operator+=(const char* text) {
        Append(text);
        return *this;
    }
    QvStr& operator+=(char ch) {
        Append(ch);
        return *this;
    }
    friend QvStr operator+(const QvStr& a, const char* b) {
        QvStr r(a);
        r.Append(b);
        return r;
    }

    bool operator==(const char* text) const { return Cmp(c_str(), text ? text : "") == 0; }
    bool operator!=(const char* text) const { return !(*this == text); }

    // Every non-overlapping occurrence, left to right; an empty old text changes nothing.
    void Replace(const char* oldText, const char* newText);
    QvStr Mid(int start, int count) const;
    QvStr Left(int n) const { return Mid(0, n); }
    QvStr Right(int n) const;

    // Formats through a 31999-byte buffer; -1 when the text did not fit (it is cut).
    [[gnu::format(printf, 2, 3)]] int Format(const char* format, ...);
    int FormatV(const char* format, va_list args);

    // Paths: "/" and "\\" both separate.
    void StripFileExtension();           // at the last "." of the file name
    void StripAbsoluteFileExtension();   // at the first "." of the file name
    void StripFilename();                // keep the directory (empty without one)
    void StripPath();                    // keep the file name
    void SetFileExtension(const char* extension);
    void DefaultFileExtension(const char* extension);
    void AppendPath(const char* part);
    void ExtractFilePath(QvStr& out) const;
    void ExtractFileName(QvStr& out) const;
    void ExtractFileBase(QvStr& out) const;
    void ExtractFileExtension(QvStr& out) const;
    void BackSlashesToSlashes();
    void DefaultPath(const char* basePath);

    void StripLeading(char ch);
    void StripTrailing(char ch);
    void StripTrailingWhitespace();   // bytes up to 32
    void StripQuotes();
    void StripLeading(const char* text);        // repeatedly
    bool StripLeadingOnce(const char* text);
    void StripTrailing(const char* text);       // repeatedly
    bool StripTrailingOnce(const char* text);
    void RemoveColors();

    int FileNameHash() const;
    int LastIndexOf(char ch) const;

    // ---- plain texts ----
    static int FindChar(const char* text, char ch, int start = 0, int end = -1);
    static int FindText(const char* text, const char* pattern, bool caseSensitive = true, int start = 0,
                        int end = -1);
    static bool IsNumeric(const char* text);
    static bool HasLower(const char* text);
    static bool HasUpper(const char* text);
    static int Cmp(const char* a, const char* b);
    static int Cmpn(const char* a, const char* b, int n);
    static int Icmp(const char* a, const char* b);
    static int Icmpn(const char* a, const char* b, int n);
    static int IcmpNoColor(const char* a, const char* b);
    static int IcmpPath(const char* a, const char* b);
    static int IcmpnPath(const char* a, const char* b, int n);
    // Whether the text ends in the suffix, ASCII case ignored.
    static bool CheckExtension(const char* text, const char* suffix);
    static int LengthWithoutColors(const char* text);
    static char* RemoveColors(char* text);
    static bool MatchWildcard(const char* pattern, const char* text, bool caseSensitive);
    static int FileNameHash(const char* text);
    // The value over 1024^step with the unit name; FormatSize chooses the step and answers it.
    static int FormatSize(QvStr& out, const char* format, double value, int kind);
    static void FormatSizeIn(QvStr& out, const char* format, double value, int step, int kind);

    // Bounded C-string functions: never write past size, always terminate.
    static void Copynz(char* dest, const char* src, int destSize);
    static void Append(char* dest, int size, const char* src);
    [[gnu::format(printf, 3, 4)]] static int snPrintf(char* dest, int size, const char* format, ...);

private:
    void Init() {
        m_iLen = 0;
        m_pData = m_baseBuffer;
        m_iAlloced = INLINE_SIZE;
        m_baseBuffer[0] = 0;
    }
    bool EnsureAlloced(int amount, bool keep);

    int m_iLen;
    char* m_pData;
    int m_iAlloced;
    char m_baseBuffer[INLINE_SIZE];
};

// Formats at most size - 1 bytes and terminates; -1 when the text was cut.
int qvVsnPrintf(char* buffer, int size, const char* format, va_list args);

// "%.*f" per value, one blank between; with a precision above 0 trailing zeros
// and a trailing "." go. Answers one of four rotating 16 KB buffers.
const char* qvFloatArrayToText(const float* values, int count, int precision);

// Replaces "[Y]", "[M]", "[D]", "[m]", "[d]", "[T]" by parts of the local date
// and time ("%02d" each: [D] gives yymmdd).
void qvExpandDateTokens(QvStr& result, const char* pattern);
void qvExpandDateTokensAt(QvStr& result, const char* pattern, int year, int month, int day, int hour, int minute,
                          int second);

}  // namespace qv_base
