#pragma once
// MD5 digests (RFC 1321) of memory, texts and files read through the engine
// file system. Contexts are per caller; no shared state.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv_base {

struct QvMD5Context {
    uint32_t state[4];
    uint32_t count[2];   // bits hashed, low word first
    uint8_t buffer[64];
};

void qvMD5Init(QvMD5Context* context);
void qvMD5Update(QvMD5Context* context, const void* data, size_t length);
void qvMD5Final(QvMD5Context* context, uint8_t digest[16]);

void qvMD5Buffer(const void* data, size_t length, uint8_t digest[16]);
void qvMD5String(const char* text, uint8_t digest[16]);
// XOR of the digest's four little-endian words.
uint32_t qvMD5Hash32(const void* data, size_t length);
// False when the file cannot be opened or a read fails.
[[nodiscard]] bool qvMD5File(const char* path, uint8_t digest[16]);

class QvMD5 {
public:
    QvMD5() { Init(); }

    void Init();
    void Update(const void* data, size_t length);
    void Final();

    void HashBuffer(const void* data, size_t length);
    void HashString(const char* text);
    [[nodiscard]] bool HashFile(const char* path);

    // The stored digest, copied to out when out is not null.
    const uint8_t* GetDigest(uint8_t* out) const;
    void GetDigestHex(char* buffer, size_t size) const;
    std::string GetHexString() const;

private:
    QvMD5Context m_context{};
    uint8_t m_digest[16] = {};
};

}  // namespace qv_base
