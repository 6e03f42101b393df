// Renders the acceptance scenes on llvmpipe and compares them per channel with
// the reference images in testdata/golden (computed from the rules by
// qv_d3d8_golden; the test never writes them).
#include "qv_d3d8_golden.h"
#include "qv_d3d8_test_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The comparison is a strict greater-than, so a channel that is 2 away passes and one that is 3
// away counts.
constexpr int TOLERANCE = 2;   // per channel, for the rasteriser's 8-bit rounding

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failed load
// therefore marks the test as failed and still hands back whatever image the reader left.
QvD3DImage LoadReference(const std::string& name) {
    const std::string path = std::string(QV_TESTDATA_DIR) + "/golden/" + name + ".pam";
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration. A file that cannot be opened gives an empty vector, which the reader
    // refuses.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QvD3DImage image;
    std::string error;
    EXPECT_TRUE(qvD3DReadPam(bytes, image, error)) << path << ": " << error;
    return image;
}

// Number of pixels off by more than the tolerance; the first few are described.
int CountMismatches(const QvD3DImage& expected, const std::vector<uint32_t>& actual, std::string& report) {
    int bad = 0;
    // Stopping at the shorter of the two images keeps either from being read past its end.
    for (size_t i = 0; i < expected.argb.size() && i < actual.size(); ++i) {
        const uint32_t e = expected.argb[i], a = actual[i];
        bool off = false;
        // The four bytes are compared separately, alpha (shift 24) included, so an error in one
        // channel cannot carry into another.
        for (int shift = 0; shift < 32; shift += 8) {
            const int de = int((e >> shift) & 0xFF), da = int((a >> shift) & 0xFF);
            if (std::abs(de - da) > TOLERANCE) off = true;
        }
        if (!off) continue;
        // Each bad pixel is counted, but only the first eight are written to the report.
        if (++bad <= 8) {
            char line[96];
            std::snprintf(line, sizeof line, "  (%zu,%zu) expected %08X got %08X\n", i % expected.width,
                          i / expected.width, e, a);
            report += line;
        }
    }
    return bad;
}

// Reset comes first so that the back buffer has the scene's size, and the pixels are read only
// after EndScene.
std::vector<uint32_t> Render(QvD3DDevice& device, const QvD3DGoldenCase& c) {
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = c.width;
    pp.BackBufferHeight = c.height;
    EXPECT_EQ(device.Reset(pp), QVD3D_OK);
    EXPECT_EQ(device.BeginScene(), QVD3D_OK);
    EXPECT_TRUE(qvD3DGoldenDraw(c.name, device)) << c.name;
    EXPECT_EQ(device.EndScene(), QVD3D_OK);
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(device.ReadBackBuffer(pixels));
    return pixels;
}

}  // namespace

TEST(QvD3DGolden, ScenesMatchTheirReferenceImages) {
    QvD3DDevice* device = qv_test_d3d::Device();
    if (!device) GTEST_SKIP() << "no GL context can be made here";
    for (const QvD3DGoldenCase& c : qvD3DGoldenCases()) {
        SCOPED_TRACE(c.name);
        const QvD3DImage expected = LoadReference(c.name);
        // ASSERT ends the whole test on a wrong size, so the remaining scenes are not drawn
        // either.
        ASSERT_EQ(expected.width, c.width);
        ASSERT_EQ(expected.height, c.height);
        const std::vector<uint32_t> actual = Render(*device, c);
        std::string report;
        EXPECT_EQ(CountMismatches(expected, actual, report), 0) << report;
    }
}

TEST(QvD3DGolden, SameImagesWithEveryCacheBypassed) {
    QvD3DDevice* device = qv_test_d3d::Device();
    if (!device) GTEST_SKIP() << "no GL context can be made here";
    // Only EXPECT is used until caching is turned on again below; an ASSERT would return early and
    // leave the device uncached for later users.
    device->SetStateCaching(false);
    for (const QvD3DGoldenCase& c : qvD3DGoldenCases()) {
        SCOPED_TRACE(c.name);
        const QvD3DImage expected = LoadReference(c.name);
        const std::vector<uint32_t> actual = Render(*device, c);
        std::string report;
        EXPECT_EQ(CountMismatches(expected, actual, report), 0) << report;
    }
    device->SetStateCaching(true);
}

TEST(QvD3DGolden, GeneratorAgreesWithTheStoredImages) {
    // The stored files are the generator's output: a change to the rules shows here.
    for (const QvD3DGoldenCase& c : qvD3DGoldenCases()) {
        SCOPED_TRACE(c.name);
        const QvD3DImage stored = LoadReference(c.name);
        const QvD3DImage computed = qvD3DGoldenExpect(c.name);
        // Both sides are computed without a device, so the match must be exact and no tolerance
        // applies.
        EXPECT_EQ(stored.argb, computed.argb);
    }
}

TEST(QvD3DGolden, PamReaderRefusesMalformedFiles) {
    // A 1x1 image of depth 4 needs exactly four bytes after this header.
    const std::string good = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    struct Case { const char* what; std::string bytes; bool ok; };
    // The huge case would need 40,000,000,000 bytes of pixels, more than 32 bits can count.
    const Case cases[] = {
        {"valid", good + "abcd", true},
        {"short pixels", good + "abc", false},
        {"extra pixels", good + "abcde", false},
        {"no end", "P7\nWIDTH 1\nHEIGHT 1\n", false},
        {"three channels", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabc", false},
        {"huge", "P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", false},
        {"unknown line", "P7\nCOLOUR 1\nENDHDR\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvD3DImage image;
        std::string error;
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(qvD3DReadPam(bytes, image, error), c.ok) << error;
        if (c.ok) {
            // The file's bytes are R, G, B, A = 61, 62, 63, 64 in hex, and the image packs them
            // with alpha on top.
            EXPECT_EQ(image.argb[0], 0x64616263u);
        }
    }
}
