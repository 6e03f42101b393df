#pragma once
// QvArchive: the engine's two-way serialisation stream. One Serialize call
// reads when the archive is loading and writes when it is storing, so a class
// writes one routine for both directions. Values go little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace qv_base {

class QvObject;
class QvClassType;

class QvArchive {
public:
    enum : int32_t { FLAG_LOADING = 1 };
    enum : int32_t { ORIGIN_BEGIN = 0, ORIGIN_CURRENT = 1, ORIGIN_END = 2 };

    QvArchive() = default;
    QvArchive(const QvArchive&) = delete;
    QvArchive& operator=(const QvArchive&) = delete;
    // Leaves the count of opening files when it was in it.
    virtual ~QvArchive();

    // Moves (bits + 7) / 8 bytes; when loading a count that is not a multiple
    // of 8, the bits of the last byte above the count come out cleared.
    virtual void SerializeBits(void* buffer, int32_t bits);
    virtual int32_t Serialize(void* buffer, int32_t length) = 0;
    // A plain value in one transfer of its size in memory.
    template <class T>
        requires std::is_arithmetic_v<T>
    void Serialize(T& value) {
        Serialize(&value, int32_t(sizeof(T)));
    }
    virtual void Seek(int32_t offset, int32_t origin);
    virtual void Flush();
    virtual bool Close();
    virtual bool IsError() const;
    virtual int32_t Tell();
    virtual int32_t GetSize();
    virtual bool IsEof();

    // Text as i32 length and the characters (no terminator). A negative or
    // implausible length, or one past the known end, fails the archive.
    void SerializeString(std::string& text);
    static constexpr int32_t MAX_STRING = 16 * 1024 * 1024;

    // An object with its class reference in front (or of the given class
    // without one); null after a logged warning when it cannot be made or read.
    // The caller owns the object. Defined by the object model (qv_base_object).
    QvObject* ReadObject(const QvClassType* type);
    bool WriteObject(QvObject* object, bool withClass);
    // Lets the object read or write itself here.
    QvArchive& SerializeObject(QvObject& object);

    bool IsLoading() const { return (m_iFlags & FLAG_LOADING) != 0; }
    bool IsStoring() const { return !IsLoading(); }
    void SetError() { m_bError = true; }
    // Counts this archive among the opening files (qvGetOpeningFiles) until it
    // is destroyed; a second call does nothing. QvFile::OpenRead calls it.
    void CountAsOpeningFile();

protected:
    void SetLoading(bool loading) {
        m_iFlags = loading ? (m_iFlags | FLAG_LOADING) : (m_iFlags & ~FLAG_LOADING);
    }

    int32_t m_iFlags = 0;
    bool m_bError = false;

private:
    bool m_bOpeningFile = false;
};

// Reads the whole content from the start into out, followed by `zeros` zero
// bytes (a terminator for text parsers). False, with out empty, when the
// archive is not loading, its size is unknown, or the read comes short or
// fails.
[[nodiscard]] bool qvReadWhole(QvArchive& archive, std::vector<char>& out, size_t zeros = 0);
[[nodiscard]] bool qvReadWhole(QvArchive& archive, std::vector<uint8_t>& out);
[[nodiscard]] bool qvReadWhole(QvArchive& archive, std::string& out);

}  // namespace qv_base
