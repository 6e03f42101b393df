// The warehouse password's wire words against fixed vectors: the proof's
// mixing of the key, the setting request's old and new parts, and the empty
// passwords.
#include "bank_password.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BankPassword, ProofVectorsMixTheKeyIntoTheLowercaseHexDigest) {
    const struct {
        const char* text;
        uint32_t key;
        uint32_t words[4];
    } cases[] = {
        {"abc", 0x12345678, {0xbcd202f1, 0x5c94af13, 0x65f6309e, 0xa041a510}},
        {"abc", 0, {0x643d7580, 0x72ed5da1, 0x6a23dd7f, 0x38edf21c}},
    };
    for (const auto& c : cases) {
        uint32_t out[4] = {};
        bank_password::Proof(std::string(c.text), c.key, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.words[i]) << c.text << " key " << c.key << " word " << i;
    }
}

TEST(BankPassword, SetWordsTakeProofWordsZeroAndThreeThenTheMaskedNewDigest) {
    uint32_t out[6] = {};
    bank_password::SetWords("abc", "abc", 0x12345678, out);
    const uint32_t expected[6] = {0xbcd202f1, 0xa041a510, 0x8a6457e8, 0xa27b8444, 0x6f0bc0ae, 0x604bb750};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << "word " << i;

    // A first password: no old proof; clearing it: no new digest.
    bank_password::SetWords("", "abc", 0x12345678, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0x8a6457e8u);
    bank_password::SetWords("abc", "", 0x12345678, out);
    EXPECT_EQ(out[0], 0xbcd202f1u);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(out[i], 0u);
}

}  // namespace
