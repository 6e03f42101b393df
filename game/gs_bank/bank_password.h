#pragma once
// The warehouse password's wire forms. The typed text never leaves the
// client: the entry window sends a proof of it mixed with the player's bank
// password key, the setting window a proof of the old text and the new
// text's digest masked with the key; the server checks a proof from the
// digest it keeps. Every buffer that held the text, its
// digest or its hex form is wiped before these return.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bank_password {

// The longest password the windows accept, in bytes.
inline constexpr size_t MAX_BYTES = 32;

// MD5(key16 ‖ lowercase hex of MD5(text) ‖ key32) as its four little-endian
// words (key16 and key32: the key's low two and all four bytes, little-endian).
void Proof(const char* text, size_t length, uint32_t key, uint32_t out[4]);
inline void Proof(const std::string& text, uint32_t key, uint32_t out[4]) { Proof(text.data(), text.size(), key, out); }

// The six words of a setting request: words 0 and 3 of the old text's proof
// (0 and 0 for an empty old text), then the four words of MD5(new text) each
// XOR the key (four 0 for an empty new text).
void SetWords(const std::string& oldText, const std::string& newText, uint32_t key, uint32_t out[6]);

// The proof of the text whose MD5 digest is given (the server's side).
void ProofOfDigest(const uint8_t digest[16], uint32_t key, uint32_t out[4]);

}  // namespace bank_password
