/*
 * Checks the object library's id lookups, its binary form and its XML form. Writer puts binary
 * files together value by value, OneEntryLibrary uses it to lay out one small library in any of
 * the versions 1 to 4, and Read hands such bytes to Serialize. The library writes version 4 only,
 * so the older forms can be tested only against these hand-made bytes. The two tests of refused
 * input set up a log capture and a KbxSceneMgr first. Each test builds its own libraries, so no
 * library state passes from one to the next.
 */
#include "kbx_object_library.h"

#include "kbxb_scene.h"
#include "qv_memory_archive.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qv_test::Bytes;

// Appends values in the layout of the binary form: integers low byte first whatever the byte order
// of the host, a float as its 32 bits, a string as a 32-bit length and then its bytes with no
// terminator. Each call returns the writer, so a chain of calls reads in file order.
class Writer {
public:
    Writer& U8(uint8_t v) { bytes.push_back(v); return *this; }
    Writer& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    // The low half goes first: U32(40) appends 28 00 00 00 in hex.
    Writer& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Writer& F32(float v) {
        uint32_t bits;
        // Copying the bits avoids reading a float through an integer pointer, which the language
        // does not allow.
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Writer& Str(const std::string& s) {
        U32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes bytes;
};

// A library of one category "trees" holding one entry, in the given version.
Bytes OneEntryLibrary(uint8_t version, float nearFactor, float farFactor, const std::string& farImage) {
    Writer w;
    w.U8(version).U32(0).U16(1).Str("").U16(0);           // root: id 0, one sub-category, no entries
    // The name of a sub-category stands in front of its id, while the root begins directly with
    // its id and has no name in the file.
    w.Str("trees").U32(7).U16(0).Str("tall").U16(1);       // category 7
    w.Str("pine").Str("model/pine.qva").U32(40).Str("a pine").Str(farImage);
    // The number of flag bytes depends on the version: one in version 1, two in version 2, none in
    // version 3 and three in version 4. The 9 of version 1 must not turn up in the shade or shared
    // flag.
    if (version == 1) w.U8(9);
    if (version == 2) w.U8(0).U8(1);
    if (version >= 4) w.U8(0).U8(1).U8(1);
    w.U8(4).U8(5).F32(nearFactor).F32(farFactor);
    for (int i = 0; i < 6; ++i) w.F32(float(i));
    w.U32(11).U32(12);
    w.U32(7).U32(30);                                      // maxcid, maxoid (smaller than the entry's id)
    return w.bytes;
}

bool Read(KbxObjectLibrary& library, const Bytes& bytes) {
    qv_base::QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
    return library.Serialize(&in);
}

// The root has id 0 and new ids count up from 1, with separate counters for categories and
// entries.
TEST(KbxObjectLibrary, BuildsTheTreeAndFindsByIds) {
    KbxObjectLibrary library;
    EXPECT_EQ(library.m_strName, "root");
    KbxObjectCategory* plants = library.AddCategory(0, "plants");
    KbxObjectCategory* trees = library.AddCategory(plants->m_dwId, "trees");
    KbxObjectCategory* stray = library.AddCategory(99, "stray");   // missing parent: the root
    EXPECT_EQ(stray->m_pParent, &library);
    KbxObjectEntry* pine = library.AddEntry(trees->m_dwId, "pine", "pine.qva");
    KbxObjectEntry* rock = library.AddEntry(12345, "rock", "rock.qva");
    EXPECT_EQ(pine->m_dwId, 1u);
    EXPECT_EQ(rock->m_dwId, 2u);
    EXPECT_EQ(pine->m_fNearFactor, 1.0f);
    EXPECT_EQ(pine->m_fFarFactor, 1.5f);
    EXPECT_EQ(pine->m_bRayTest, 1);
    EXPECT_EQ(library.Find(2), rock);
    EXPECT_EQ(library.FindCategory(trees->m_dwId), trees);
    EXPECT_EQ(library.FindEntryCategory(1), trees);
    EXPECT_EQ(library.FindEntryCategory(2), &library);
    // An entry of a sub-category is found only when no earlier category holds its id.
    KbxObjectEntry* shadow = library.AddEntry(plants->m_dwId, "other", "o.qva");
    // The search reaches plants before its child trees, so once both hold an entry with id 1 the
    // answer changes from trees to plants.
    shadow->m_dwId = 1;
    EXPECT_EQ(library.FindEntryCategory(1), plants);

    // plants still holds the category trees and the entry shadow, so it must stay.
    EXPECT_FALSE(library.RemoveCategory(plants->m_dwId));
    // The id is copied first because stray must not be read once its category has been removed.
    const uint32_t strayId = stray->m_dwId;
    EXPECT_TRUE(library.RemoveCategory(strayId));
    EXPECT_EQ(library.FindCategory(strayId), nullptr);
    EXPECT_EQ(library.m_listChildren.size(), 1u);
    EXPECT_TRUE(library.RemoveCategory(strayId));   // already gone
    library.RemoveEntry(2);
    EXPECT_EQ(library.Find(2), nullptr);
    EXPECT_EQ(rock->m_strName, "rock");   // still allocated for the models that point at it
    EXPECT_EQ(library.FindEntryCategory(2), nullptr);
}

TEST(KbxObjectLibrary, RoundTripsTheBinaryForm) {
    KbxObjectLibrary library;
    KbxObjectCategory* trees = library.AddCategory(0, "trees");
    trees->m_strDesc = "desc \"quoted\"";
    KbxObjectEntry* pine = library.AddEntry(trees->m_dwId, "pine", "pine.qva");
    pine->m_strFarImage = "far/pine.dds";
    pine->m_bTakeShade = 1;
    pine->m_fNearFactor = 2.0f;
    pine->m_adwExtra[1] = 77;
    library.AddEntry(0, "rock", "rock.qva");
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    ASSERT_TRUE(library.Serialize(&out));
    Bytes bytes(out.GetStart(), out.GetStart() + out.GetSize());
    EXPECT_EQ(bytes[0], 4);

    KbxObjectLibrary read;
    ASSERT_TRUE(Read(read, bytes));
    ASSERT_EQ(read.GetEntries().size(), 2u);
    const KbxObjectEntry* copy = read.Find(pine->m_dwId);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_strFile, "pine.qva");
    EXPECT_EQ(copy->m_strFarImage, "far/pine.dds");
    // The test never sets this flag on pine, so it has to follow from the far image path not being
    // empty.
    EXPECT_TRUE(copy->m_bHasFarImage);
    EXPECT_EQ(copy->m_bTakeShade, 1);
    EXPECT_EQ(copy->m_fNearFactor, 2.0f);
    EXPECT_EQ(copy->m_adwExtra[1], 77u);
    EXPECT_EQ(read.FindEntryCategory(copy->m_dwId)->m_strDesc, "desc \"quoted\"");
    // The counters are stored with the tree: pine took id 1 and rock id 2, while the root does not
    // count towards the category maximum of 1.
    EXPECT_EQ(read.m_iMaxOid, 2);
    EXPECT_EQ(read.m_iMaxCid, 1);
}

TEST(KbxObjectLibrary, ReadsOlderVersions) {
    struct Case {
        uint8_t version;
        uint8_t takeShade, shared;
        float nearFactor;
    };
    // All four files store 9 as the near factor. Versions 1 and 2 hold the square of the distance,
    // so 3 is expected there, and 9 from version 3 on. The shade and shared flags are 0 and 1 in
    // version 2 and both 1 in version 4; versions 1 and 3 leave them at 0.
    const Case cases[] = {{1, 0, 0, 3.0f}, {2, 0, 1, 3.0f}, {3, 0, 0, 9.0f}, {4, 1, 1, 9.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        KbxObjectLibrary library;
        ASSERT_TRUE(Read(library, OneEntryLibrary(c.version, 9.0f, 16.0f, "")));
        const KbxObjectEntry* pine = library.Find(40);
        ASSERT_NE(pine, nullptr);
        EXPECT_EQ(pine->m_bTakeShade, c.takeShade);
        EXPECT_EQ(pine->m_bSharedInstance, c.shared);
        EXPECT_EQ(pine->m_fNearFactor, c.nearFactor);   // squared before version 3
        EXPECT_EQ(pine->m_byFlag5, 5);
        EXPECT_FALSE(pine->m_bHasFarImage);
        EXPECT_EQ(pine->m_adwExtra[0], 11u);
        EXPECT_EQ(library.m_iMaxOid, 30);                // the stored value, not the largest id
        EXPECT_EQ(library.FindEntryCategory(40)->m_dwId, 7u);
        EXPECT_EQ(library.FindEntryCategory(40)->m_strName, "trees");
    }
}

TEST(KbxObjectLibrary, RefusesDamagedBinaryForms) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    // The cases below patch this file by offset: version at 0, root id at 1 to 4, sub-category
    // count at 5 and 6, length of the root's text at 7 to 10, entry count at 11 and 12. A change
    // to the head of OneEntryLibrary shifts these places.
    const Bytes good = OneEntryLibrary(4, 1.0f, 1.5f, "far.dds");
    auto with16 = [&](size_t at, uint16_t v) {
        Bytes b = good;
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        return b;
    };
    Bytes deep;
    {
        Writer w;
        w.U8(4);
        // Each round nests one more category, 100 in all against a MAX_DEPTH of 64. The chain has
        // no proper end, so the depth check has to stop the reading before the data runs out.
        for (int i = 0; i < 100; ++i) w.U32(0).U16(1).Str("").U16(0).Str("c");
        deep = w.bytes;
    }
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // The file is 142 bytes long, so neither 60000 sub-categories nor 9000 entries can fit, and a
    // text length of 65535 runs past the end. The "cut" case drops 5 of the last 8 bytes, which
    // hold the two maxima: the tree itself is complete by then, and the library must still end up
    // empty.
    const Case cases[] = {
        {"version 0", Bytes{0}, "version 0"},
        {"version 5", [&] { Bytes b = good; b[0] = 5; return b; }(), "version 5"},
        {"sub-category count", with16(5, 60000), "does not fit"},
        {"entry count", with16(11, 9000), "does not fit"},
        {"cut", Bytes(good.begin(), good.end() - 5), "cut short"},
        {"string length", [&] { Bytes b = good; b[7] = 0xFF; b[8] = 0xFF; return b; }(), "cut short"},
        {"deep nesting", deep, "at depth 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message left by an earlier case could satisfy the check, as several
        // cases expect the same text.
        capture.Clear();
        KbxObjectLibrary library;
        // The entry from before the read must be gone as well, since a failed read leaves the
        // library empty and does not bring back the old content.
        library.AddEntry(0, "old", "old.qva");
        EXPECT_FALSE(Read(library, c.bytes));
        EXPECT_TRUE(library.GetEntries().empty());
        EXPECT_TRUE(library.GetCategories().empty());
        EXPECT_TRUE(capture.Contains(c.message)) << capture.Text();
    }
    mgr.Shutdown();
}

TEST(KbxObjectLibrary, XmlFormRoundTripsEscapedTexts) {
    qv_test::ScratchDir dir("qv_scene");
    KbxObjectLibrary library;
    KbxObjectCategory* trees = library.AddCategory(0, "trees & <bushes>");
    // Quotes and bytes outside ASCII must come back unchanged, in descriptions as well as in
    // names.
    trees->m_strDesc = "say \"hi\" \xC4\xE3\xBA\xC3";
    KbxObjectEntry* pine = library.AddEntry(trees->m_dwId, "pine's", "model/pine.qva");
    pine->m_strDesc = "a<b";
    pine->m_fNearFactor = 3.0f;
    library.AddEntry(0, "rock", "rock.qva");
    const std::string path = dir / "objects.xml";
    ASSERT_TRUE(library.SaveXml(path.c_str()));
    const std::string text = qv_test::ReadFileText(path);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the text starts with this header.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<kbx_objects maxcid=\"1\" maxoid=\"2\">\n"
                         "<category idx=\"0\" name=\"root\" desc=\"\">\n",
                         0),
              0u);
    EXPECT_NE(text.find("<object idx=\"2\" name=\"rock\" file=\"rock.qva\" desc=\"\"/>\n</category>\n</kbx_objects>\n"),
              std::string::npos);

    KbxObjectLibrary read;
    ASSERT_TRUE(read.LoadXml(path.c_str()));
    // The file's root category is merged into the root that already exists, so only trees is
    // listed.
    ASSERT_EQ(read.GetCategories().size(), 1u);
    EXPECT_EQ(read.GetCategories()[0]->m_strName, "trees & <bushes>");
    EXPECT_EQ(read.GetCategories()[0]->m_strDesc, "say \"hi\" \xC4\xE3\xBA\xC3");
    const KbxObjectEntry* copy = read.Find(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_strName, "pine's");
    EXPECT_EQ(copy->m_strDesc, "a<b");
    EXPECT_EQ(copy->m_fNearFactor, 1.0f);   // the XML form carries no factors
    EXPECT_EQ(read.m_iMaxOid, 2);
    // Reading adds to what is there.
    ASSERT_TRUE(read.LoadXml(path.c_str()));
    // Two entries from the first read and two from the second: nothing is replaced or merged by
    // name.
    EXPECT_EQ(read.GetEntries().size(), 4u);
}

TEST(KbxObjectLibrary, XmlNeedsTheRootCategory) {
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    ASSERT_TRUE(mgr.Init(nullptr));
    qv_test::ScratchDir dir("qv_scene");
    // In order: a root category whose name differs in case, a wrong root element, a first child
    // that is no category, no child at all, and elements that are never closed.
    const char* texts[] = {
        "<kbx_objects><category idx=\"0\" name=\"Root\"/></kbx_objects>",
        "<objects><category idx=\"0\" name=\"root\"/></objects>",
        "<kbx_objects><object idx=\"1\" name=\"root\"/></kbx_objects>",
        "<kbx_objects/>",
        "<kbx_objects><category name=\"root\">",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(qv_test::WriteFile(dir / "bad.xml", std::string(text)));
        KbxObjectLibrary library;
        // Unlike a failed binary read, a refused XML file must leave this entry in place.
        library.AddEntry(0, "kept", "kept.qva");
        EXPECT_FALSE(library.LoadXml((dir / "bad.xml").c_str()));
        EXPECT_EQ(library.GetEntries().size(), 1u);
    }
    EXPECT_FALSE(KbxObjectLibrary().LoadXml((dir / "missing.xml").c_str()));
    mgr.Shutdown();
}

}  // namespace
