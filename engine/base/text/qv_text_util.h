#pragma once
// Small text tools: parameter strings (name=value;name;...), splitting lists,
// a line reader over an archive, language-token translation, CRC-32, hex
// encoders, and bounded zlib / LZO1X-1 wrappers. Stateless or per-object;
// safe from any thread unless noted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {

class QvArchive;

// Parses "name=value; name; name = \"quoted \"\"value\"\"\"". A malformed entry
// ends the parse (error flag); the entries before it stay usable.
class QvParamString {
public:
    QvParamString() = default;
    explicit QvParamString(const char* text) { (void)Parse(text); }
    ~QvParamString() { Clear(); }
    QvParamString(const QvParamString&) = delete;
    QvParamString& operator=(const QvParamString&) = delete;

    // False only for a null text.
    [[nodiscard]] bool Parse(const char* text);
    void Clear();
    // First entry of that name, ASCII case ignored; the value is "" when absent.
    [[nodiscard]] bool Find(const char* name, const char** value) const;
    [[nodiscard]] bool GetAt(int index, const char** name, const char** value) const;
    int GetCount() const { return m_nCount; }
    bool HasError() const { return m_bError; }

private:
    struct Entry {
        const char* name;
        const char* value;
    };
    bool ReadEntry(Entry* entry);

    char* m_pCursor = nullptr;
    bool m_bError = false;
    bool m_bNoValue = false;
    std::vector<char> m_vecCopy;     // the parsed text, cut in place
    std::vector<Entry> m_vecEntries;
    int m_nCount = 0;
};

// Re-joins the program arguments after argv[0] into one parameter string:
// each argument is taken as written (it may hold several entries, as a
// launcher passes them) and arguments are separated by ";". Empty ones are
// dropped.
std::string qvJoinCommandLine(int argc, const char* const* argv);

// Appends the pieces of text between separator characters; answers how many.
int qvSplitString(const std::string& text, const char* separators, std::vector<std::string>& out,
                  bool skipEmpty);
int qvSplitInt(const std::string& text, const char* separators, std::vector<int>& out, bool skipEmpty);
int qvSplitFloat(const std::string& text, const char* separators, std::vector<float>& out,
                 bool skipEmpty);

// Reads lines from an archive or a text; empty lines are skipped.
class QvLexical {
public:
    explicit QvLexical(QvArchive* archive = nullptr) : m_pArchive(archive), m_bValid(archive != nullptr) {}
    explicit QvLexical(const char* text) { (void)SetText(text); }
    virtual ~QvLexical() = default;

    void SetArchive(QvArchive* archive);
    [[nodiscard]] bool SetText(const char* text);
    QvArchive* GetArchive() const { return m_pArchive; }
    bool IsEnd() const { return m_bEnd; }
    // Stores at most size - 1 bytes (the rest of a long line is dropped),
    // always terminates; false when no line with bytes was left.
    [[nodiscard]] bool ReadLine(char* buffer, int size, int* length);
    std::string ReadLine();

private:
    bool ReadByte(char* out);

    QvArchive* m_pArchive = nullptr;
    bool m_bValid = false;
    bool m_bEnd = false;
    const char* m_pTextStart = nullptr;
    const char* m_pTextEnd = nullptr;
    const char* m_pTextCursor = nullptr;
};

// Replaces every "$L:key$" by lookup(key) (or lookup(prefix + "_" + key)).
// Writes the result and a NUL to out when out is not null (out must hold the
// answer + 1 bytes: call once with null to learn it). Answers the length, or
// -1 when there is no lookup, the prefix is over 20 bytes, a token is not
// closed, a key is over 200 bytes, or a key has no text.
using QvTranslateLookup = const char* (*)(const char* key);
int qvTranslateText(const char* text, char* out, QvTranslateLookup lookup, const char* prefix);

// CRC-32 (IEEE 802.3, as zlib).
uint32_t qvCrc32(const void* data, size_t length);
void qvCrc32Init(uint32_t* state);
void qvCrc32Byte(uint32_t* state, uint8_t byte);
void qvCrc32Update(uint32_t* state, const void* data, size_t length);
uint32_t qvCrc32Final(uint32_t* state);

// 16 bytes as 32 lower-case hex digits and a NUL; nothing when size < 33.
void qvDigestToHex(const uint8_t digest[16], char* buffer, size_t size);
std::string qvDigestToHexString(const uint8_t digest[16]);

// Fixed-width upper-case hex encoders answer the characters written; decoders
// read the same width (either case) and answer the characters consumed, or 0
// when a digit is missing or not hex (the value is then left unchanged).
int qvHexEncode8(char* out, uint8_t value);
int qvHexEncode16(char* out, uint16_t value);
int qvHexEncode32(char* out, uint32_t value);
int qvHexDecode8(const char* in, uint8_t* value);
int qvHexDecode16(const char* in, uint16_t* value);
int qvHexDecode32(const char* in, uint32_t* value);
// 4 hex digits of the length (below 60000) then the bytes unchanged; answers
// the characters written, 0 when the text is too long.
int qvHexEncodeText(char* out, const char* text, size_t length);
// Copies at most outSize - 1 bytes and terminates; answers 4 + length, or 0
// for a malformed length or a text that does not fit.
int qvHexDecodeText(const char* in, size_t inLength, char* out, size_t outSize);
int qvHexDecodeText(const char* in, size_t inLength, std::string* out);

// zlib one-call compression at the default level. *dstLength holds the
// capacity on entry and the produced length on success.
[[nodiscard]] bool qvZlibCompress(const void* src, int srcLength, void* dst, int* dstLength);
// Bounded: fails when the result would not fit the capacity in *dstLength.
[[nodiscard]] bool qvZlibUncompress(const void* src, int srcLength, void* dst, int* dstLength);

// Space LZO1X-1 may need for incompressible input of that length.
constexpr int qvLzoCompressBound(int length) { return length + length / 16 + 64 + 3; }
// LZO1X-1 of one block; answers the output length, or -1 when the capacity is
// below qvLzoCompressBound(length) or compression fails.
int qvLzoCompress(const void* src, int length, void* dst, int dstCapacity);
// Bounded decompression: answers the output length, or -1 for corrupt or
// truncated input or output that would exceed the capacity.
int qvLzoDecompress(const void* src, int length, void* dst, int dstCapacity);

}  // namespace qv_base
