/*
 * Turns a password, or its MD5 digest, into the words that go over the wire. Proof only hashes the
 * text and leaves the mixing to ProofOfDigest, so a side that holds just the digest arrives at the
 * same words. SetWords combines such a proof with the masked digest of a new text.
 */
#include "bank_password.h"

#include "qv_md5.h"
#include "qv_sys_secret.h"

#include <cstring>

namespace bank_password {

namespace {

void Words(const uint8_t digest[16], uint32_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = digest + i * 4;
        // Each byte is widened before its shift, as p[3] << 24 could overflow a signed int.
        out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

}  // namespace

void Proof(const char* text, size_t length, uint32_t key, uint32_t out[4]) {
    uint8_t inner[16];
    // A null text counts as empty whatever length was passed.
    qv_base::qvMD5Buffer(text, text != nullptr ? length : 0, inner);
    ProofOfDigest(inner, key, out);
    qvSysWipe(inner, sizeof inner);
}

void ProofOfDigest(const uint8_t inner[16], uint32_t key, uint32_t out[4]) {
    static constexpr char HEX[] = "0123456789abcdef";
    // key16, the 32 hex digits, key32: 38 bytes hashed in one piece.
    uint8_t mixed[2 + 32 + 4];
    // Key 0x12345678 puts 78 56 in front of the digits and 78 56 34 12 behind them.
    mixed[0] = uint8_t(key), mixed[1] = uint8_t(key >> 8);
    for (int i = 0; i < 16; ++i) {
        mixed[2 + i * 2] = uint8_t(HEX[inner[i] >> 4]);
        mixed[3 + i * 2] = uint8_t(HEX[inner[i] & 0x0F]);
    }
    for (int i = 0; i < 4; ++i) mixed[34 + i] = uint8_t(key >> (8 * i));
    uint8_t outer[16];
    qv_base::qvMD5Buffer(mixed, sizeof mixed, outer);
    Words(outer, out);
    qvSysWipe(mixed, sizeof mixed);
    qvSysWipe(outer, sizeof outer);
}

void SetWords(const std::string& oldText, const std::string& newText, uint32_t key, uint32_t out[6]) {
    // Zeroed first, so an empty text simply leaves its words at 0.
    std::memset(out, 0, 6 * sizeof(uint32_t));
    if (!oldText.empty()) {
        uint32_t proof[4];
        Proof(oldText, key, proof);
        out[0] = proof[0];
        out[1] = proof[3];
        qvSysWipe(proof, sizeof proof);
    }
    if (!newText.empty()) {
        uint8_t digest[16];
        qv_base::qvMD5Buffer(newText.data(), newText.size(), digest);
        uint32_t words[4];
        Words(digest, words);
        // XOR with the same key restores the digest word.
        for (int i = 0; i < 4; ++i) out[2 + i] = words[i] ^ key;
        qvSysWipe(digest, sizeof digest);
        qvSysWipe(words, sizeof words);
    }
}

}  // namespace bank_password
