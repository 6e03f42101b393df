#include "qv_md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qv_base {
namespace {

std::string Hex(const std::string& text) {
    QvMD5 md5;
    md5.HashString(text.c_str());
    return md5.GetHexString();
}

TEST(QvMD5, KnownDigests) {
    // The test suite of RFC 1321.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, hex] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Hex(text), hex);
        char buffer[33];
        QvMD5 md5;
        md5.HashBuffer(text.data(), text.size());
        md5.GetDigestHex(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, hex);
    }
}

TEST(QvMD5, IncrementalEqualsOneShotAcrossBlockEdges) {
    std::string data(300, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    uint8_t whole[16];
    qvMD5Buffer(data.data(), data.size(), whole);
    for (size_t split : {size_t(1), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(200)}) {
        SCOPED_TRACE(split);
        QvMD5 md5;
        md5.Update(data.data(), split);
        md5.Update(data.data() + split, data.size() - split);
        md5.Final();
        uint8_t copy[16] = {};
        EXPECT_EQ(md5.GetDigest(copy), md5.GetDigest(nullptr));
        EXPECT_EQ(0, std::memcmp(copy, whole, 16));
    }
    // The 32-bit hash folds the digest's little-endian words.
    uint32_t words = 0;
    for (int i = 0; i < 4; ++i)
        words ^= uint32_t(whole[4 * i]) | uint32_t(whole[4 * i + 1]) << 8 | uint32_t(whole[4 * i + 2]) << 16 |
                 uint32_t(whole[4 * i + 3]) << 24;
    EXPECT_EQ(qvMD5Hash32(data.data(), data.size()), words);
}

TEST(QvMD5, FilesAcrossTheReadChunk) {
    const std::string path = testing::TempDir() + "qv_md5_file.bin";
    for (size_t size : {size_t(0), size_t(10240), size_t(10241), size_t(25000)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i ^ (i >> 8));
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (size) std::fwrite(data.data(), 1, size, f);
        std::fclose(f);
        uint8_t fromFile[16], fromMemory[16];
        ASSERT_TRUE(qvMD5File(path.c_str(), fromFile));
        qvMD5Buffer(data.data(), size, fromMemory);
        EXPECT_EQ(0, std::memcmp(fromFile, fromMemory, 16));
    }
    std::remove(path.c_str());
    QvMD5 md5;
    EXPECT_FALSE(md5.HashFile((path + ".missing").c_str()));
}

}  // namespace
}  // namespace qv_base
