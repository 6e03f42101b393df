/*
 * Tests the byte form of data objects, the checked field stream and the instance list. Expected
 * bytes are built by hand from a class header and a body, then compared with what Write gives or
 * fed to Read. Some of the refusal cases also check the captured log, so that bad input must both
 * give no object and report a reason.
 */
#include "qv_object_data.h"

#include "qv_actor.h"
#include "qv_actor_io.h"
#include "qv_actor_test_util.h"
#include "qv_effect.h"
#include "qv_memory_archive.h"
#include "qv_skin.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

using namespace qv_base;
using namespace qv_actor_test;

namespace {

// A bare data object body: the properties marker -1 and the end byte.
Bytes PlainBody() { return {0xFF, 0xFF, 0xFF, 0xFF, 1}; }

// Each header is followed by the same valid body, so only the header decides the outcome. QV_Skin
// is registered but abstract, so the name is known and still no object is made.
TEST(QV_ObjectData, ClassHeaderCases) {
    struct Case {
        const char* label;
        Bytes bytes;
        bool made;
        const char* logged;
    };
    Bytes longName = {0, 0, 64};
    longName.insert(longName.end(), 64, 'A');
    Bytes abstractSkin = Header("QV_Skin");
    Bytes plain = Header("QV_ObjectData");
    Bytes unknown = Header("QV_NoSuchClass");
    for (Bytes* b : {&longName, &abstractSkin, &plain, &unknown}) {
        const Bytes body = PlainBody();
        b->insert(b->end(), body.begin(), body.end());
    }
    const Case cases[] = {
        {"name of 64 bytes", longName, false, "Warning: Cannot call ReadObject.\n"},
        {"abstract skin", abstractSkin, false, "Cannot instanciate abstract class QV_Skin."},
        {"plain data object", plain, true, nullptr},
        {"unknown class", unknown, false, "Warning: Cannot call ReadObject.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qv_test::ScopedLogCapture capture;
        std::unique_ptr<QV_ObjectData> object = Read<QV_ObjectData>(c.bytes);
        EXPECT_EQ(object != nullptr, c.made);
        // The case that succeeds has no expected text, and its log is not checked.
        if (c.logged) {
            EXPECT_EQ(capture.Messages().size(), 1u) << capture.Text();
            EXPECT_TRUE(capture.Contains(c.logged)) << capture.Text();
        }
    }
}

TEST(QV_ObjectData, WritesClassHeaderOfItsClass) {
    QV_SkelSkin skin;
    const Bytes bytes = Write(skin);
    // Three bytes before the name and the 11 letters of QV_SkelSkin, with no terminator, make 14.
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), Header("QV_SkelSkin"));
}

TEST(QV_ObjectData, EmptyPropertiesAreTheMarkerAlone) {
    QV_ObjectData data;
    const Bytes bytes = Write(data);
    const Bytes header = Header("QV_ObjectData");
    Bytes expected = header;
    const Bytes body = PlainBody();
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(bytes, expected);
}

// The keys go in as speed, author, weight and are written sorted as author, speed, weight. The
// second write must equal the first whatever order the loaded dictionary walks them in. The string
// holds bytes outside ASCII, which must come back unchanged.
TEST(QV_ObjectData, PropertiesSurviveASave) {
    QV_EffectBlur blur;
    blur.m_dictProperties.GetOrAdd("speed")->SetInt(7);
    blur.m_dictProperties.GetOrAdd("author")->SetString("\xC4\xE3\xBA\xC3");
    blur.m_dictProperties.GetOrAdd("weight")->SetFloat(0.25f);
    const Bytes bytes = Write(blur);
    std::unique_ptr<QV_EffectBlur> back = Read<QV_EffectBlur>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_dictProperties.GetCount(), 3);
    EXPECT_EQ(back->m_dictProperties.Get("speed")->GetInt(), 7);
    ASSERT_NE(back->m_dictProperties.Get("author")->GetString(), nullptr);
    EXPECT_EQ(*back->m_dictProperties.Get("author")->GetString(), "\xC4\xE3\xBA\xC3");
    EXPECT_FLOAT_EQ(back->m_dictProperties.Get("weight")->GetFloat(), 0.25f);
    EXPECT_EQ(Write(*back), bytes);
}

// Marker 1 with count 0 is a form SerializeBase does not write itself, since an empty dictionary
// gets -1, but loading must take it.
TEST(QV_ObjectData, MarkerOneWithNoEntriesReadsEmpty) {
    Bytes bytes = Header("QV_ObjectData");
    const Bytes body = {1, 0, 0, 0, 0, 0, 0, 0, 1};
    bytes.insert(bytes.end(), body.begin(), body.end());
    std::unique_ptr<QV_ObjectData> object = Read<QV_ObjectData>(bytes);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->m_dictProperties.GetCount(), 0);
}

// A string is a 4 byte length and its bytes without a terminator, so 5000 characters take 5004
// bytes and outgrow the first buffer of 16. The text with a zero inside is written with length 5,
// yet reading it gives only the part before the zero.
TEST(QvActorIo, StringLengths) {
    struct Case {
        std::string text;
        std::string readBack;
    };
    const Case cases[] = {
        {"", ""},
        {"QV", "QV"},
        {std::string(1000, 'x'), std::string(1000, 'x')},
        {std::string(5000, 'y'), std::string(5000, 'y')},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        QvMemoryArchive out;
        ASSERT_TRUE(out.BeginWrite(16));
        QvActorIo writer(out);
        std::string text = c.text;
        writer.String(text);
        ASSERT_EQ(out.GetSize(), int32_t(4 + c.text.size()));
        EXPECT_EQ(ReadI32(Bytes(out.GetStart(), out.GetStart() + 4), 0), int32_t(c.text.size()));
        QvMemoryArchive in(out.GetStart(), out.GetSize());
        QvActorIo reader(in);
        std::string back = "old";
        reader.String(back);
        EXPECT_TRUE(reader.Ok());
        EXPECT_EQ(back, c.readBack);
    }
}

// Lengths are checked against the bytes that remain: 3 entries of at least 4 bytes need 12, and
// only 5 follow. A refused read must leave the caller's variable alone, hence the 77 and the kept
// text.
TEST(QvActorIo, RefusesLyingLengthsAndCounts) {
    qv_test::ScopedLogCapture capture;
    struct Case {
        const char* label;
        Bytes bytes;
        bool asCount;
    };
    const Case cases[] = {
        {"negative text length", {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"text past the end", {9, 0, 0, 0, 'a', 'b'}, false},
        {"negative count", {0xFE, 0xFF, 0xFF, 0xFF}, true},
        {"count past the end", {3, 0, 0, 0, 1, 2, 3, 4, 5}, true},
        {"short count", {3, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QvMemoryArchive in(c.bytes.data(), int32_t(c.bytes.size()));
        QvActorIo io(in);
        if (c.asCount) {
            int32_t count = 77;
            EXPECT_FALSE(io.Count(count, 4, "test"));
            EXPECT_EQ(count, 77);
        } else {
            std::string text = "kept";
            io.String(text);
            EXPECT_EQ(text, "kept");
        }
        EXPECT_FALSE(io.Ok());
    }
    EXPECT_TRUE(capture.Contains("actor data:"));
}

// Writes its calls into a log shared by several instances, so their order can be compared. The log
// is held by reference and must outlive the instance.
class RecordingInstance final : public QV_ObjectInst {
public:
    RecordingInstance(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    void OnDataChange(int code, int index) override {
        m_log.push_back(m_name + ":" + std::to_string(code) + "," + std::to_string(index));
    }
    std::vector<std::string>& m_log;
    std::string m_name;
};

// The instance named b is attached first and so is told first, whatever the order of construction.
// After its removal only a adds an entry, which makes three.
TEST(QV_ObjectData, NotifyInstancesInAttachOrder) {
    QV_Actor actor;
    actor.NotifyInstances(1, 0);   // no instances: nothing happens
    std::vector<std::string> log;
    RecordingInstance first(log, "a");
    RecordingInstance second(log, "b");
    actor.AddInstance(&second);
    actor.AddInstance(&first);
    actor.NotifyInstances(3, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"b:3,2", "a:3,2"}));
    actor.RemoveInstance(&second);
    actor.NotifyInstances(5, 0);
    EXPECT_EQ(log.back(), "a:5,0");
    EXPECT_EQ(log.size(), 3u);
}

// The copy takes the pool key but not the attached instance. For QV_Actor the clone is refused and
// null comes back.
TEST(QV_ObjectData, CloneOnlyWhereCopyFromAnswers) {
    QV_EffectBlur blur;
    blur.m_strName = "trail";
    blur.m_param.m_iLife = 900;
    blur.m_strPoolKey = "trail.qvf";
    std::vector<std::string> log;
    RecordingInstance instance(log, "i");
    blur.AddInstance(&instance);
    std::unique_ptr<QV_ObjectData> copy(qvCloneObjectData(blur));
    ASSERT_TRUE(copy);
    auto* typed = dynamic_cast<QV_EffectBlur*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->m_strName, "trail");
    EXPECT_EQ(typed->m_param.m_iLife, 900);
    EXPECT_EQ(typed->m_strPoolKey, "trail.qvf");
    EXPECT_TRUE(typed->m_listInstances.empty());

    QV_Actor actor;
    EXPECT_EQ(qvCloneObjectData(actor), nullptr);
}

TEST(QV_ObjectData, RefusesObjectsNestedWithoutEnd) {
    // A material library whose "material" is another library, and so on: the
    // reader stops at a fixed depth instead of running out of stack.
    Bytes bytes;
    // Forty levels are far above the limit of 8, so the refusal comes from the depth long before
    // the bytes run out. Each level is a header, an empty properties prefix and a 32 bit 1.
    for (int i = 0; i < 40; ++i) {
        const Bytes header = Header("QV_MaterialLib");
        bytes.insert(bytes.end(), header.begin(), header.end());
        const Bytes prefix = {0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0, 0, 0};
        bytes.insert(bytes.end(), prefix.begin(), prefix.end());
    }
    qv_test::ScopedLogCapture capture;
    EXPECT_EQ(Read<QV_ObjectData>(bytes), nullptr);
}

}  // namespace
