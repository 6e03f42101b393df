/*
 * Checks the typed argument list through its public operators: values come back in order, while a
 * wrong type or an empty list prints one line and leaves the reader's variable alone. Reports go
 * to standard output, so the error tests capture it and compare the exact text, which ties them to
 * the type names and the wording in the list's code. The remaining tests cover sharing, where
 * copies hold handles to the same values and the handle count decides when a value is deleted.
 */
#include "gs_value_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using aide::CValueList;
using aide::CValueStdErr;
using ValueList = CValueList<CValueStdErr>;

// What the error policy printed while the function ran.
template <class F>
std::string ValueListOutput(F&& run) {
    // Capture is process-wide and cannot be nested, so run must not call this helper itself.
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

TEST(CValueList, ValuesComeBackInOrderWithTheirTypes) {
    ValueList list;
    // 1 << 40 needs more than 32 bits, so a value cut to 32 bits would come back as 0. The literal
    // "c" is stored as a std::string and is read back as one.
    list << 5 << true << uint32_t(7) << 2.5f << uint64_t(1) << (uint64_t(1) << 40) << std::string("text") << "c";
    int i = 0;
    bool b = false;
    uint32_t u = 0;
    float f = 0;
    uint64_t small = 0, big = 0;
    std::string s, c;
    const std::string out = ValueListOutput([&] { list >> i >> b >> u >> f >> small >> big >> s >> c; });
    EXPECT_EQ(out, "");
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(b);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(small, 1u);
    EXPECT_EQ(big, uint64_t(1) << 40);
    EXPECT_EQ(s, "text");
    EXPECT_EQ(c, "c");
    EXPECT_TRUE(list.IsEmpty());
}

TEST(CValueList, AMismatchIsReportedByTypeNamesAndSkipsTheValue) {
    struct Case {
        const char* name;
        void (*fill)(ValueList&);
        void (*read)(ValueList&);
        const char* report;
    };
    const Case cases[] = {
        {"int as bool", [](ValueList& l) { l << 5; },
         [](ValueList& l) { bool b = true; l >> b; EXPECT_TRUE(b); },
         "[Error: ][int] and [bool]is not match!!\n"},
        {"int as string", [](ValueList& l) { l << 5; },
         [](ValueList& l) { std::string s = "kept"; l >> s; EXPECT_EQ(s, "kept"); },
         "[Error: ][int] and [string]is not match!!\n"},
        {"unsigned long as int", [](ValueList& l) { l << uint32_t(9); },
         [](ValueList& l) { int i = 3; l >> i; EXPECT_EQ(i, 3); },
         "[Error: ][unsigned long] and [int]is not match!!\n"},
        {"channel as int", [](ValueList& l) { l << CHANNEL_SYSTEM; },
         [](ValueList& l) { int i = 3; l >> i; EXPECT_EQ(i, 3); },
         "[Error: ][EChannel] and [int]is not match!!\n"},
        {"uint64 as unsigned long", [](ValueList& l) { l << uint64_t(9); },
         [](ValueList& l) { uint32_t u = 3; l >> u; EXPECT_EQ(u, 3u); },
         "[Error: ][uint64] and [unsigned long]is not match!!\n"},
        {"float as bool", [](ValueList& l) { l << 1.0f; },
         [](ValueList& l) { bool b = false; l >> b; EXPECT_FALSE(b); },
         "[Error: ][float] and [bool]is not match!!\n"},
        {"empty", [](ValueList&) {}, [](ValueList& l) { int i = 3; l >> i; EXPECT_EQ(i, 3); },
         "[Error: ]Value list is empty,get value false.\n"},
    };
    for (const Case& c : cases) {
        // Names the row in failures, including those raised inside the read lambdas.
        SCOPED_TRACE(c.name);
        ValueList list;
        c.fill(list);
        EXPECT_EQ(ValueListOutput([&] { c.read(list); }), c.report);
        EXPECT_TRUE(list.IsEmpty());
    }
}

TEST(CValueList, TheReaderCarriesOnAfterAMismatch) {
    ValueList list;
    list << 5 << std::string("hello");
    std::string s = "before";
    // The failed read still removes the 5, which is why the same read succeeds next time.
    std::string first = ValueListOutput([&] { list >> s; });
    EXPECT_EQ(first, "[Error: ][int] and [string]is not match!!\n");
    EXPECT_EQ(s, "before");
    EXPECT_EQ(ValueListOutput([&] { list >> s; }), "");
    EXPECT_EQ(s, "hello");
    // Three reads of a two-value list: the third reports the empty list.
    list << 1 << 2;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(ValueListOutput([&] { list >> a >> b >> c; }), "[Error: ]Value list is empty,get value false.\n");
    // The third read leaves c at 0, so the sum is 1 + 2 + 0.
    EXPECT_EQ(a + b + c, 3);
}

TEST(CValueList, ACopySharesValuesAndReadingItLeavesTheOriginalWhole) {
    ValueList list;
    list << 1 << std::string("two") << CHANNEL_MEDIA;
    {
        // Copies the handles, not the values: each count goes from 1 to 2, and drops back as the
        // copy is read.
        ValueList copy = list;
        int one = 0;
        std::string two;
        uint32_t none = 0;
        // Reading the channel as uint32_t is a mismatch that still empties the copy; capturing
        // keeps its report out of the test output.
        ValueListOutput([&] { copy >> one >> two >> none; });
        EXPECT_TRUE(copy.IsEmpty());
    }
    ASSERT_EQ(list.GetCount(), 3u);
    int one = 0;
    std::string two;
    list >> one >> two;
    EXPECT_EQ(one, 1);
    EXPECT_EQ(two, "two");
}

TEST(CValueHandle, TheLastHandleDeletesTheValue) {
    aide::CValueHandle first(new aide::CValueImp<CValueStdErr, int>(4));
    EXPECT_EQ(first.GetCount(), 1);
    {
        aide::CValueHandle second = first;
        aide::CValueHandle third;
        third = second;
        aide::CValueHandle& same = third;
        // Both sides are one object here, so operator= returns before touching the count, which
        // stays at 3.
        third = same;   // assigning a handle of the same value keeps it
        EXPECT_EQ(first.GetCount(), 3);
        EXPECT_EQ(third.Get(), first.Get());
    }
    EXPECT_EQ(first.GetCount(), 1);
    aide::CValueHandle empty;
    // The count falls from 1 to 0, which deletes the value and the counter; first then takes the
    // null pointers of the empty handle.
    first = empty;   // released here; the sanitizer's leak check sees the rest
    EXPECT_EQ(first.GetCount(), 0);
    EXPECT_EQ(first.Get(), nullptr);
}

}  // namespace
