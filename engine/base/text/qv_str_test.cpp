/*
 * Checks the string class, its functions on plain texts and the block allocator behind long
 * strings, one topic to a test. Many checks walk a table of inputs and expected results, while
 * others carry one object through a chain of calls, so there each expectation depends on the calls
 * above it. Comparing a QvStr with a literal goes through its operator== and so compares
 * characters, not pointers. Log messages are part of the tested behaviour and are read back
 * through a capture object. The allocator tests build their own QvStrAllocator, which keeps their
 * block and byte counts independent of strings living elsewhere.
 */
#include "qv_str.h"

#include "qv_log.h"
#include "qv_str_allocator.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_base {
namespace {

TEST(QvStr, InlineUpToNineteenBytesThenPooled) {
    // Nineteen characters and the terminator fill the 20 inline bytes exactly.
    QvStr s("0123456789012345678");
    EXPECT_EQ(s.Length(), 19);
    EXPECT_TRUE(s.IsInline());
    // Twenty characters need 21 bytes, so the text leaves the inline buffer and the request is
    // rounded up to 32.
    s += 'x';
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 32);
    EXPECT_EQ(s, "0123456789012345678x");
    s.Append(std::string(40, 'y').c_str());
    // 60 characters need 61 bytes. Only the rounding to 32 is checked, so the growth policy may
    // change without breaking this line.
    EXPECT_EQ(s.Capacity() % 32, 0);
    EXPECT_EQ(s.Length(), 60);
    s.FreeBuffer();
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Length(), 0);
}

TEST(QvStr, AssignmentAppendAndSelfReferences) {
    // Longer than 19 characters, so the overlapping assignment below works on an allocated buffer,
    // not the inline one.
    QvStr s("hello world, this is long enough");
    s = s.c_str() + 6;   // a text inside its own buffer moves forward
    EXPECT_EQ(s, "world, this is long enough");
    // The first appended byte lands on the terminator of the source, so the length must be known
    // before copying; a copy that searched for the end as it went would not find it.
    s.Append(s.c_str());   // appending itself while growing
    EXPECT_EQ(s, "world, this is long enoughworld, this is long enough");
    s = nullptr;
    EXPECT_EQ(s.Length(), 0);
    // Three ways to append less than the whole argument: the count stops after "abc", the NUL
    // stops after "gh" although the count says 5, and a null text adds nothing.
    s.Append("abcdef", 3);
    s.Append("gh\0ij", 5);
    s.Append(nullptr);
    EXPECT_EQ(s, "abcgh");
    QvStr copy(s);
    copy += "!";
    EXPECT_EQ(s, "abcgh");
    EXPECT_EQ(copy + "?", "abcgh!?");
    // Index 5 equals the length and reads the terminator. Index 6 is the first one refused, with a
    // thrown C string, hence the type named below.
    EXPECT_EQ(s[5], 0);
    EXPECT_THROW(s[6], const char*);
}

TEST(QvStr, ReplaceAndSubstrings) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    };
    // Matches do not overlap: in "aaa" the pair at 0 becomes "b" and the search resumes at 2,
    // which leaves "ba". The other rows cover growth, an empty search text, removal of everything
    // and no match.
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},   {"a.b.c", ".", "::", "a::b::c"}, {"abc", "", "x", "abc"},
        {"abc", "abc", "", ""},     {"xyz", "q", "r", "xyz"},
    };
    for (const Case& c : cases) {
        QvStr s(c.text);
        s.Replace(c.from, c.to);
        EXPECT_EQ(s, c.result) << c.text;
    }
    QvStr s("abcdef");
    EXPECT_EQ(s.Mid(2, 3), "cde");
    // A count past the end is clipped, and a start equal to the length gives an empty text, not an
    // error.
    EXPECT_EQ(s.Mid(4, 10), "ef");
    EXPECT_EQ(s.Mid(6, 1), "");
    EXPECT_EQ(s.Mid(1, 0), "");
    EXPECT_EQ(s.Left(2), "ab");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Right(10), "abcdef");
}

TEST(QvStr, FormatAndBoundedCopies) {
    QvStr s;
    EXPECT_EQ(s.Format("%d-%s", 42, "x"), 4);
    EXPECT_EQ(s, "42-x");
    const std::string big(40000, 'b');
    EXPECT_EQ(s.Format("%s", big.c_str()), -1);
    // The cut text fills the 31999-byte format buffer: 31998 characters and the terminator.
    EXPECT_EQ(s.Length(), 31998);

    // Capturing begins after the oversized Format, so the single message expected below belongs to
    // snPrintf alone.
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    char dest[10];
    // On overflow the answer is the buffer size, 10, not the 12 characters wanted or the 9 stored.
    EXPECT_EQ(QvStr::snPrintf(dest, sizeof dest, "%s", "123456789012"), 10);
    EXPECT_STREQ(dest, "123456789");
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0], "QvStr::snPrintf: overflow of 12 in 10\n");

    capture.Clear();
    QvStr::Copynz(dest, nullptr, sizeof dest);
    QvStr::Copynz(dest, "x", 0);
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"QvStr::Copynz: NULL src", "QvStr::Copynz: destsize < 1"}));
    QvStr::Copynz(dest, "abc", sizeof dest);
    // Three characters are present and nine fit, so only "defghi" of the nine new ones is taken.
    QvStr::Append(dest, sizeof dest, "defghijkl");
    EXPECT_STREQ(dest, "abcdefghi");
    char full[4] = {'a', 'b', 'c', 'd'};   // no terminator inside the size
    capture.Clear();
    QvStr::Append(full, sizeof full, "x");
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"QvStr::Append: already overflowed"}));

    char small[4];
    va_list none{};
    (void)none;
    EXPECT_EQ(QvStr::snPrintf(small, sizeof small, "%d", 12), 2);
}

TEST(QvStr, PathOperations) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* base;
        const char* ext;
        const char* noExt;
    };
    // The base name ends at the first dot but the extension starts after the last, so
    // "main.form.xml" gives "main" and "xml". A dot in a directory, as in "dir.d/file", does not
    // count, and the extracted directory keeps its separator.
    const Case cases[] = {
        {"data\\ui/main.form.xml", "data\\ui/", "main.form.xml", "main", "xml", "data\\ui/main.form"},
        {"readme", "", "readme", "readme", "", "readme"},
        {"dir.d/file", "dir.d/", "file", "file", "", "dir.d/file"},
        {"/a.b", "/", "a.b", "a", "b", "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // One output string serves all four extractions, so each must replace what the previous
        // one left. Stripping comes last because it changes the source.
        QvStr s(c.path), out;
        s.ExtractFilePath(out);
        EXPECT_EQ(out, c.dir);
        s.ExtractFileName(out);
        EXPECT_EQ(out, c.name);
        s.ExtractFileBase(out);
        EXPECT_EQ(out, c.base);
        s.ExtractFileExtension(out);
        EXPECT_EQ(out, c.ext);
        s.StripFileExtension();
        EXPECT_EQ(s, c.noExt);
    }
    QvStr s("a/b.tar.gz");
    s.StripAbsoluteFileExtension();
    EXPECT_EQ(s, "a/b");
    s.SetFileExtension("txt");
    EXPECT_EQ(s, "a/b.txt");
    s.SetFileExtension(".ini");
    EXPECT_EQ(s, "a/b.ini");
    s.DefaultFileExtension("xml");
    EXPECT_EQ(s, "a/b.ini");
    // Unlike ExtractFilePath, this drops the separator too. AppendPath then has to join "a" and
    // "/x\\y" with a single slash and turn the backslash round.
    s.StripFilename();
    EXPECT_EQ(s, "a");
    s.AppendPath("/x\\y");
    EXPECT_EQ(s, "a/x/y");
    s.StripPath();
    EXPECT_EQ(s, "y");
    s.DefaultPath("base/");
    EXPECT_EQ(s, "base/y");
    // A path that begins with a slash counts as absolute and gets no base path.
    QvStr abs("/root");
    abs.DefaultPath("base/");
    EXPECT_EQ(abs, "/root");
    QvStr back("a\\b\\c");
    back.BackSlashesToSlashes();
    EXPECT_EQ(back, "a/b/c");
}

TEST(QvStr, Trimming) {
    QvStr s("xxabcxx");
    s.StripLeading('x');
    s.StripTrailing('x');
    EXPECT_EQ(s, "abc");
    s = "abc \t\r\n";
    s.StripTrailingWhitespace();
    EXPECT_EQ(s, "abc");
    s = "\"quoted\"";
    s.StripQuotes();
    EXPECT_EQ(s, "quoted");
    s = "ababX";
    // The single form takes one "ab" from "ababX"; the repeating form afterwards takes the rest.
    EXPECT_TRUE(s.StripLeadingOnce("ab"));
    EXPECT_EQ(s, "abX");
    s.StripLeading("ab");
    EXPECT_EQ(s, "X");
    s = "X.txt.txt";
    s.StripTrailing(".txt");
    EXPECT_EQ(s, "X");
    // A suffix longer than the text must be answered with false before any bytes are compared.
    EXPECT_FALSE(s.StripTrailingOnce("long text"));
    // A caret and the digit after it form a colour code and vanish together; the caret before the
    // blank is ordinary text and stays.
    s = "^1red^2green^ ";
    s.RemoveColors();
    EXPECT_EQ(s, "redgreen^ ");
}

TEST(QvStr, ComparisonsSearchesAndTests) {
    EXPECT_EQ(QvStr::Cmp("a", "b"), -1);
    EXPECT_EQ(QvStr::Cmp("\xD6", "a"), 1);   // bytes compare unsigned
    EXPECT_EQ(QvStr::Cmpn("abcX", "abcY", 3), 0);
    EXPECT_EQ(QvStr::Icmp("ABC", "abc"), 0);
    EXPECT_EQ(QvStr::Icmpn("ABCx", "abcy", 4), -1);
    EXPECT_EQ(QvStr::IcmpNoColor("^1Hello", "hel^2lo"), 0);
    EXPECT_EQ(QvStr::IcmpPath("Data\\UI", "data/ui"), 0);
    EXPECT_EQ(QvStr::IcmpPath("a/z/file", "a/b"), -1);   // the deeper name first
    EXPECT_EQ(QvStr::IcmpPath("a/b", "a/z/file"), 1);
    EXPECT_EQ(QvStr::IcmpPath("a/b", "a/c"), -1);
    EXPECT_EQ(QvStr::IcmpnPath("a/bX", "A\\bY", 3), 0);
    EXPECT_TRUE(QvStr::CheckExtension("model.QVA", ".qva"));
    EXPECT_FALSE(QvStr::CheckExtension("qva", "x.qva"));
    // The final caret has no character after it, so it counts as visible: "a", "b" and "^" make 3.
    EXPECT_EQ(QvStr::LengthWithoutColors("^1ab^"), 3);

    // The answer counts from the beginning of the text, not from the start position.
    EXPECT_EQ(QvStr::FindChar("abcabc", 'c', 3), 5);
    EXPECT_EQ(QvStr::FindChar("abcabc", 'c', 3, 4), -1);
    EXPECT_EQ(QvStr::FindText("Hello World", "WORLD", false), 6);
    EXPECT_EQ(QvStr::FindText("Hello World", "WORLD", true), -1);
    EXPECT_EQ(QvStr::FindText("abcabc", "bc", true, 2), 4);
    EXPECT_EQ(QvStr::FindText("abcabc", "bc", true, 2, 5), -1);   // must lie wholly inside
    EXPECT_EQ(QvStr("a.b.c").LastIndexOf('.'), 3);

    EXPECT_TRUE(QvStr::IsNumeric("-12.5"));
    EXPECT_FALSE(QvStr::IsNumeric("1.2.3"));
    EXPECT_FALSE(QvStr::IsNumeric("12a"));
    EXPECT_TRUE(QvStr::HasLower("ABc"));
    EXPECT_FALSE(QvStr::HasUpper("abc"));
}

TEST(QvStr, WildcardsTable) {
    struct Case {
        const char* pattern;
        const char* text;
        bool caseSensitive;
        bool match;
    };
    // A star must be able to retry: "*ab" on "aab_ab" has to pass over the first "ab" to end on
    // the last. A doubled "[" stands for the character itself, a set may contain "]", and an
    // unclosed set does not match.
    const Case cases[] = {
        {"*.txt", "readme.TXT", false, true}, {"*.txt", "readme.TXT", true, false},
        {"a?c", "abc", true, true},           {"a?c", "ac", true, false},
        {"[a-c]x", "bx", true, true},         {"[a-c]x", "dx", true, false},
        {"[[x", "[x", true, true},            {"[]]]", "]", true, true},
        {"*ab", "aab_ab", true, true},        {"a*b*c", "axxbyyc", true, true},
        {"a*b*c", "axxbyy", true, false},     {"*", "", true, true},
        {"[abc", "a", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvStr::MatchWildcard(c.pattern, c.text, c.caseSensitive), c.match) << c.pattern << " / " << c.text;
}

TEST(QvStr, HashSizesFloatsAndDates) {
    EXPECT_EQ(QvStr::FileNameHash("Data\\A.txt"), QvStr::FileNameHash("data/a.ini"));
    // Each character is weighted by 119 plus its position: 97*119 + 98*120 + 99*121 = 35282, and
    // the low ten bits give 466.
    int expected = 0;
    for (int i = 0; i < 3; ++i) expected += "abc"[i] * (119 + i);
    EXPECT_EQ(QvStr::FileNameHash("abc"), expected & 0x3FF);

    QvStr out;
    EXPECT_EQ(QvStr::FormatSize(out, "%.1f", 1536, 0), 1);
    EXPECT_EQ(out, "1.5 KB");
    // Exactly 1024 stays in the smaller unit; the next step needs a larger value. Kind 1 adds "/s"
    // to the unit.
    EXPECT_EQ(QvStr::FormatSize(out, "%.0f", 1024, 1), 0);
    EXPECT_EQ(out, "1024 B/s");
    QvStr::FormatSizeIn(out, "%.2f", 3 * 1048576.0, 2, 0);
    EXPECT_EQ(out, "3.00 MB");

    const float values[] = {1.5f, 2.0f, -0.25f};
    EXPECT_STREQ(qvFloatArrayToText(values, 3, 3), "1.5 2 -0.25");
    EXPECT_STREQ(qvFloatArrayToText(values, 2, 0), "2 2");
    // 5000 values of six digits and a blank would need about 35000 bytes, so the result must be
    // cut to fit its 16 KB buffer.
    std::vector<float> many(5000, 123456.0f);
    EXPECT_LT(std::strlen(qvFloatArrayToText(many.data(), int(many.size()), 6)), 16384u);

    qvExpandDateTokensAt(out, "log[D]_[T][m][d][Y][M][x]", 2008, 3, 5, 7, 8, 9);
    EXPECT_EQ(out, "log080305_07080903050808" "03[x]");
}

TEST(QvStrAllocator, BuffersAre16ByteAligned) {
    QvStrAllocator allocator;
    std::vector<void*> taken;
    // Sizes on both sides of a multiple of 16, then a full base block, which cannot share one, and
    // a small request after it.
    for (int32_t bytes : {1, 15, 16, 17, 100, 333, 4096, QvStrAllocator::BASE_BLOCK_SIZE, 20}) {
        void* p = allocator.Alloc(bytes);
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << bytes;
        taken.push_back(p);
    }
    for (void* p : taken) allocator.Free(p);
    // Only wholly free base blocks are released, so reaching zero shows that every block was given
    // back.
    allocator.FreeEmptyBaseBlocks();
    EXPECT_EQ(allocator.GetStats().baseBlocks, 0);
}

TEST(QvStrAllocator, SplitsMergesAndReleasesBaseBlocks) {
    QvStrAllocator allocator;
    constexpr int32_t H = QvStrAllocator::HEADER_SIZE;
    constexpr int32_t BASE = QvStrAllocator::BASE_BLOCK_SIZE;
    void* a = allocator.Alloc(100);
    ASSERT_NE(a, nullptr);
    auto s = allocator.GetStats();
    EXPECT_EQ(s.baseBlocks, 1);
    EXPECT_EQ(s.baseBytes, BASE);
    // 100 bytes are rounded up to 112, the next multiple of 16. The free remainder then loses two
    // headers, one for each block.
    EXPECT_EQ(s.usedBytes, 112);
    EXPECT_EQ(s.freeBlocks, 1);
    EXPECT_EQ(s.freeBytes, BASE - H - 112 - H);
    // Best fit, and neighbours merge in any order of frees.
    void* b = allocator.Alloc(200);
    void* c = allocator.Alloc(300);
    allocator.Free(b);
    void* d = allocator.Alloc(150);   // fits in b's hole
    EXPECT_EQ(d, b);
    // These frees meet different neighbours: a has d still in use behind it, c can join the free
    // tail, and d finally closes the gap between them.
    allocator.Free(a);
    allocator.Free(c);
    allocator.Free(d);
    s = allocator.GetStats();
    EXPECT_EQ(s.usedBlocks, 0);
    EXPECT_EQ(s.freeBlocks, 1);
    EXPECT_EQ(s.freeBytes, BASE - H);
    EXPECT_EQ(allocator.CountEmptyBaseBlocks(), 1);
    allocator.FreeEmptyBaseBlocks();
    s = allocator.GetStats();
    EXPECT_EQ(s.baseBlocks, 0);
    EXPECT_EQ(s.freeBlocks, 0);

    // A request beyond one base block gets a base block of its own.
    void* huge = allocator.Alloc(BASE);
    ASSERT_NE(huge, nullptr);
    s = allocator.GetStats();
    EXPECT_EQ(s.baseBytes, BASE + H);
    EXPECT_EQ(s.freeBlocks, 0);
    allocator.Free(huge);
    allocator.FreeEmptyBaseBlocks();
    EXPECT_EQ(allocator.Alloc(0), nullptr);

    // A small remainder stays with the block instead of being split off.
    void* big = allocator.Alloc(BASE - H - 100);
    s = allocator.GetStats();
    // The unused tail of roughly 100 bytes is counted as used, because the block keeps the whole
    // base block apart from its header.
    EXPECT_EQ(s.usedBytes, BASE - H);
    allocator.Free(big);

    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    void* e = allocator.Alloc(64);
    allocator.Free(e);
    // The repeated free is reported once and must leave the allocator usable for the next request.
    allocator.Free(e);
    EXPECT_EQ(capture.Messages().size(), 1u);

    void* kept = allocator.Alloc(64);
    // Shutdown takes the memory back even with a block still out. Requests then give null until
    // Init is called again.
    allocator.Shutdown();
    EXPECT_EQ(allocator.Alloc(10), nullptr);
    allocator.Free(kept);   // its memory is gone: ignored
    allocator.Init();
    void* again = allocator.Alloc(10);
    EXPECT_NE(again, nullptr);
    allocator.Free(again);
}

}  // namespace
}  // namespace qv_base
