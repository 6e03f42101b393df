/*
 * Drives the XML document, its nodes and the callback reader from outside, comparing what they
 * yield with expected strings. Most checks pass through a dump: the tree is turned into indented
 * lines, so one string comparison covers structure, order, names and values at once. Refused input
 * is judged by the error text, whose last part is the message. Written documents are read back
 * from text, a file or a packet and compared with their source. Spare memory blocks are shared by
 * the documents of the whole process, so the test that counts them empties the pool first and
 * joins its threads before reading totals.
 */
#include "qv_xml.h"

#include "qv_mem_packet.h"
#include "qv_memory_archive.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qv_base;

namespace {

// Ends in a slash so that tests can append a bare file name. Fixtures belong together by stem:
// good.xml is checked against good.expect, and mismatch.xml against mismatch.err.
const std::string XML_DIR = qv_test::FixturePath("xml/");

// GBK texts of the reader's messages.
constexpr char TOP_INVALID[] = "XML \xCE\xC4\xB5\xB5\xB5\xC4\xB6\xA5\xB2\xE3\xCE\xDE\xD0\xA7\xA1\xA3";
constexpr char TWO_ROOTS[] =
    "XML \xCE\xC4\xB5\xB5\xD6\xBB\xC4\xDC\xD3\xD0\xD2\xBB\xB8\xF6\xB6\xA5\xB2\xE3\xD4\xAA\xCB\xD8\xA1\xA3";
constexpr char END_TAG_HERE[] =
    "\xB8\xC3\xCE\xBB\xD6\xC3\xC9\xCF\xB2\xBB\xD3\xA6\xB4\xE6\xD4\xDA\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7\xA1\xA3";
constexpr char COMMENT_SYNTAX[] = "\xD7\xA2\xCA\xCD\xD6\xD0\xB4\xE6\xD4\xDA\xD3\xEF\xB7\xA8\xB4\xED\xCE\xF3\xA1\xA3";
constexpr char DECL_UNCLOSED[] = "\xC9\xF9\xC3\xF7\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char NO_SPACE_HERE[] =
    "\xB8\xC3\xCE\xBB\xD6\xC3\xC9\xCF\xB2\xBB\xD4\xCA\xD0\xED\xD3\xD0\xBF\xD5\xB0\xD7\xA1\xA3";
constexpr char NAME_BAD_START[] = "\xC3\xFB\xB3\xC6\xD2\xD4\xCE\xDE\xD0\xA7\xD7\xD6\xB7\xFB\xBF\xAA\xCD\xB7\xA1\xA3";
constexpr char NAME_BAD_CHAR[] = "\xC3\xFB\xB3\xC6\xB0\xFC\xBA\xAC\xCE\xDE\xD0\xA7\xD7\xD6\xB7\xFB\xA1\xA3";
// The literal is cut before 128 because a hex escape swallows each hex digit that follows it;
// joined up, the digits would become part of the last escape instead of plain text.
constexpr char TAG_TOO_LONG[] =
    "\xB1\xEA\xBC\xC7\xB5\xC4\xC3\xFB\xD7\xD6\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD0\xA1\xD3\xDA" "128\xA1\xA3";
constexpr char ATTR_TOO_LONG[] =
    "\xCA\xF4\xD0\xD4\xC3\xFB\xB5\xC4\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD0\xA1\xD3\xDA" "256\xA1\xA3";
constexpr char NO_EQUALS[] =
    "\xD4\xDA\xCA\xF4\xD0\xD4\xBA\xCD\xCA\xF4\xD0\xD4\xD6\xB5\xD6\xAE\xBC\xE4\xC8\xB1\xC9\xD9\xB5\xC8\xBA\xC5\xA1\xA3";
constexpr char NO_QUOTE[] =
    "\xD3\xA6\xD3\xD0\xD2\xBB\xB8\xF6\xD7\xD6\xB7\xFB\xB4\xAE\xCE\xC4\xD7\xD6, "
    "\xB5\xAB\xD5\xD2\xB2\xBB\xB5\xBD\xD7\xF3\xD2\xFD\xBA\xC5\xA1\xA3";
constexpr char EXPECT_GT[] = "\xB8\xC3\xCE\xBB\xD6\xC3\xC9\xCF\xD3\xA6\xD3\xD0\xD7\xD6\xB7\xFB '>'\xA1\xA3";
constexpr char DBCS_UNCLOSED[] = "\xD6\xD0\xCE\xC4\xCE\xC4\xD7\xD6\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char STRING_UNCLOSED[] = "\xD7\xD6\xB7\xFB\xB4\xAE\xCE\xC4\xD7\xD6\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char ELEMENT_UNCLOSED[] = "\xD4\xAA\xCB\xD8\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char END_TAG_EXTRA[] =
    "\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7\xD6\xD0\xB2\xBB\xC4\xDC\xB0\xFC\xBA\xAC\xB3\xFD\xC3\xFB\xB3\xC6\xCD\xE2\xB5\xC4"
    "\xC6\xE4\xCB\xFB\xD7\xD6\xB7\xFB\xA1\xA3";
constexpr char END_TAG_NO_GT[] = "End \xD4\xAA\xCB\xD8\xC8\xB1\xC9\xD9 '>' \xD7\xD6\xB7\xFB\xA1\xA3";
constexpr char END_TAG_TOO_LONG[] =
    "\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7\xB5\xC4\xC3\xFB\xD7\xD6\xB3\xA4\xB6\xC8\xB1\xD8\xD0\xEB\xD0\xA1\xD3\xDA"
    "128\xA1\xA3";
constexpr char MISMATCH_B_A[] =
    "\xBD\xE1\xCA\xF8\xB1\xEA\xBC\xC7 'b' \xD3\xEB\xBF\xAA\xCA\xBC\xB1\xEA\xBC\xC7 'a' \xB2\xBB\xC6\xA5\xC5\xE4\xA1\xA3";
constexpr char COMMENT_UNCLOSED[] = "\xD7\xA2\xCA\xCD\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char PI_UNCLOSED[] = "\xB4\xA6\xC0\xED\xD6\xB8\xC1\xEE\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
constexpr char DECL_UNFINISHED[] = "\xC9\xF9\xC3\xF7\xCE\xB4\xBD\xE1\xCA\xF8\xA1\xA3";
constexpr char OPEN_FAILED[] = "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC\xA1\xA3";
// Sits between the document's name and the line number in an error header. It opens with the quote
// that closes the name and ends in a blank, so a test can append the expected line number
// directly.
constexpr char HEAD_MID[] = "' \xCA\xB1\xB3\xF6\xB4\xED\xA1\xA3\xB5\xDA ";

using qv_test::ReadFileText;

// The running test's name is part of the file name, so tests do not overwrite each other's files.
// Call it only inside a test: outside one, current_test_info() is null.
std::string XmlTempName(const char* name) {
    return testing::TempDir() + "qvxml_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// The size test must come first: with a tail longer than the text the subtraction would wrap and
// compare would throw. An empty tail matches any text.
bool XmlEndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One line per node, two blanks per level: elements with their attributes in
// name order, texts between bars.
void DumpNode(const QvXmlNode* node, int depth, std::string& out) {
    // Siblings are walked in the loop and only children recurse, so the call depth is the depth of
    // the tree, not its size. Do not dump the very deep document below. A null node, as from a
    // document without a root, adds nothing.
    for (; node; node = node->GetNextSibling()) {
        out.append(size_t(depth) * 2, ' ');
        // For a text node GetName returns the text itself. Texts have no attributes or children to
        // show, so the rest is skipped.
        if (node->IsText()) {
            out += std::string("|") + node->GetName() + "|\n";
            continue;
        }
        out += std::string("<") + node->GetName();
        // Values are printed raw, without escaping: a value x"y appears as v="x"y". That way a
        // dump shows whether a reference or a doubled quote was resolved on reading.
        for (const auto& [name, value] : node->GetAttributes()) out += " " + name + "=\"" + value + "\"";
        out += ">\n";
        DumpNode(node->GetFirstChild(), depth + 1, out);
    }
}

// The declaration line is written even when there is no root, so a test that cares only about the
// tree can cut the dump after its first line break.
std::string Dump(const QvXmlDoc& doc) {
    std::string out = "decl=[" + doc.GetDeclaration() + "]\n";
    DumpNode(doc.GetRoot(), 0, out);
    return out;
}

// A refused text comes back as an error string instead of an assertion, so the caller's comparison
// fails and prints the reason.
std::string DumpOf(const char* text) {
    QvXmlDoc doc;
    if (!doc.LoadFromString(text)) return std::string("error: ") + doc.GetErrorText();
    return Dump(doc);
}

}  // namespace

TEST(QvXmlDoc, LoadsTheFixtureDocument) {
    QvXmlDoc doc;
    ASSERT_TRUE(doc.LoadFromFile((XML_DIR + "good.xml").c_str())) << doc.GetErrorText();
    EXPECT_EQ(Dump(doc), ReadFileText(XML_DIR + "good.expect"));
    EXPECT_STREQ(doc.GetDocName(), (XML_DIR + "good.xml").c_str());
    EXPECT_TRUE(doc.GetLastResult());
}

TEST(QvXmlDoc, ErrorTextsGiveLineColumnExcerptAndCaret) {
    // The .err files hold the complete error text, not just its message. The input goes in as a
    // string because the error header names the document, and a fixture path there would tie the
    // expected text to one directory.
    for (const char* name : {"mismatch", "unclosed_comment"}) {
        SCOPED_TRACE(name);
        QvXmlDoc doc;
        EXPECT_FALSE(doc.LoadFromString(ReadFileText(XML_DIR + name + ".xml").c_str()));
        EXPECT_FALSE(doc.GetLastResult());
        EXPECT_EQ(std::string(doc.GetErrorText()), ReadFileText(XML_DIR + name + ".err"));
    }
    // The first line is line 1; a text at the top is refused where it ends.
    QvXmlDoc doc;
    EXPECT_FALSE(doc.LoadFromString("hello"));
    EXPECT_NE(std::string(doc.GetErrorText()).find(HEAD_MID + std::string("1 ")), std::string::npos);
    // The excerpt and the caret line are both indented by four blanks. Four dashes put the caret
    // under the fifth character, the last of "hello", which is where the text ends.
    EXPECT_TRUE(XmlEndsWith(doc.GetErrorText(), std::string("\n    hello\n    ----^\n") + TOP_INVALID));
}

TEST(QvXmlDoc, RefusesMalformedText) {
    // The names have exactly 128 and 256 characters and must already be refused, so the longest
    // names accepted are shorter than that.
    const std::string longName(128, 'n');
    const std::string longAttr(256, 'a');
    const std::string tagTooLong = "<" + longName + "/>";
    const std::string endTooLong = "<a></" + longName + ">";
    const std::string attrTooLong = "<a " + longAttr + "=\"1\"/>";
    struct Case {
        std::string text;
        const char* message;
    };
    // Pairs of near-identical inputs pin down which message wins. After a slash in a start tag a
    // blank is reported differently from another character, and a value cut off after the lead
    // byte of a two-byte character differs from one cut off after plain text. Names take neither a
    // dash, a dot nor a colon.
    const Case cases[] = {
        {"hello", TOP_INVALID},
        {"\xEF\xBB\xBF<a/>", TOP_INVALID},   // a byte-order mark is text at the top
        {"<a/><b/>", TWO_ROOTS},
        {"</a>", END_TAG_HERE},
        {"<!DOCTYPE a><a/>", COMMENT_SYNTAX},
        {"<a><![CDATA[x]]></a>", COMMENT_SYNTAX},
        {"<", DECL_UNCLOSED},
        {"< a/>", NO_SPACE_HERE},
        {"<1a/>", NAME_BAD_START},
        {"<a-b/>", NAME_BAD_CHAR},
        {"<a.b/>", NAME_BAD_CHAR},
        {"<x:y/>", NAME_BAD_CHAR},
        {"<\xD6\xD0/>", NAME_BAD_START},
        {tagTooLong, TAG_TOO_LONG},
        {endTooLong, END_TAG_TOO_LONG},
        {attrTooLong, ATTR_TOO_LONG},
        {"<a b/>", NO_EQUALS},
        {"<a b \"1\"/>", NO_EQUALS},
        {"<a b='1'/>", NO_QUOTE},
        {"<a b=1/>", NO_QUOTE},
        {"<a / >", NO_SPACE_HERE},
        {"<a /x>", EXPECT_GT},
        {"<a b=\"\xD6", DBCS_UNCLOSED},
        {"<a b=\"12/>", STRING_UNCLOSED},
        {"<a", ELEMENT_UNCLOSED},
        {"<a b=\"1\"", ELEMENT_UNCLOSED},
        {"<a><b>", ELEMENT_UNCLOSED},
        {"<a>text", ELEMENT_UNCLOSED},
        {"<a></a x>", END_TAG_EXTRA},
        {"<a></a/>", END_TAG_EXTRA},
        {"<a></a", END_TAG_NO_GT},
        {"<a></b>", MISMATCH_B_A},
        {"<a><!-- x - y -- z -", COMMENT_UNCLOSED},
        {"<?xml version=\"1.0\" <a/>", PI_UNCLOSED},
        {"<a =\"1\"/>", NAME_BAD_START},
        {"<a b=\"1\" \"2\"/>", NAME_BAD_START},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvXmlDoc doc;
        EXPECT_FALSE(doc.LoadFromString(c.text.c_str()));
        // Only the tail is compared, because the header, excerpt and caret before it vary with the
        // input; positions have a test of their own.
        EXPECT_TRUE(XmlEndsWith(doc.GetErrorText(), c.message)) << doc.GetErrorText();
    }
    (void)DECL_UNFINISHED;   // unreachable from text: a start tag always ends in its element
}

TEST(QvXmlDoc, ErrorsOfCommentsValuesAndElementsPointAtTheirStart) {
    struct Case {
        const char* text;
        // Split like the messages above, so that the column digit is not absorbed by the hex
        // escape in front of it.
        const char* position;   // "line N" and column
        const char* message;
    };
    const Case cases[] = {
        {"<a>\n  <!-- open\n\n", "2 \xD0\xD0\xA3\xAC\xCE\xBB\xD6\xC3\xA3\xBA" "3\n", COMMENT_UNCLOSED},
        {"<a b=\"x\n\n", "1 \xD0\xD0\xA3\xAC\xCE\xBB\xD6\xC3\xA3\xBA" "6\n", STRING_UNCLOSED},
        {"<r>\n <a>\n", "2 \xD0\xD0\xA3\xAC\xCE\xBB\xD6\xC3\xA3\xBA" "2\n", ELEMENT_UNCLOSED},
        {"<a>\n<a-b/>", "2 \xD0\xD0\xA3\xAC\xCE\xBB\xD6\xC3\xA3\xBA" "3\n", NAME_BAD_CHAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvXmlDoc doc;
        EXPECT_FALSE(doc.LoadFromString(c.text));
        const std::string error = doc.GetErrorText();
        // The match is exact at both ends: the line number follows the fixed header part directly,
        // so 2 cannot match 12, and the line break after the column keeps 3 from matching 30.
        EXPECT_NE(error.find(HEAD_MID + std::string(c.position)), std::string::npos) << error;
        EXPECT_TRUE(XmlEndsWith(error, c.message)) << error;
    }
}

TEST(QvXmlDoc, ReadsTheGrammarsEdgeForms) {
    struct Case {
        const char* text;
        const char* dump;   // after the declaration line
    };
    // Within a value two quotes in a row read as one. Only "&lt;" is resolved in the reference
    // case: the numeric form, the one without a semicolon and the upper-case one stay as written.
    // Texts lose their outer blanks but keep inner ones, a text of blanks only makes no node, and
    // of two attributes with the same name the last wins.
    const Case cases[] = {
        {"", ""},
        {" \r\n\t<!-- only a comment --> <?xml version=\"2\"?>\n", ""},
        {"<a v=\"x\"\"y\"/>", "<a v=\"x\"y\">\n"},
        {"<a v=\"&#65; &amp &lt;&GT;\"/>", "<a v=\"&#65; &amp <&GT;\">\n"},
        {"<a>  one  two  </a>", "<a>\n  |one  two|\n"},
        {"<a>\r\n</a>", "<a>\n"},
        {"<a v=\"line\nbreak\" v=\"last\"/>", "<a v=\"last\">\n"},
        {"<a><!----><!-- - -- --->--></a>", "<a>\n"},
        {"<a>x<b/>y&apos;&quot;</a>", "<a>\n  |x|\n  <b>\n  |y'\"|\n"},
        {"<a\tb = \"1\"\nc=\"2\"  ></a  >", "<a b=\"1\" c=\"2\">\n"},
        {"<_a9 {b}=\"1\"/>", "<_a9 {b}=\"1\">\n"},
        {"<a v=\"\xD6\"/>", "<a v=\"\xD6\">\n"},             // a broken character ends at its quote
        {"<a v=\"\xD6\xD0\xB5\"/>", "<a v=\"\xD6\xD0\xB5\">\n"},
        {"<a v=\"\x81\x5C\"/>", "<a v=\"\x81\x5C\">\n"},       // trail byte "\" kept with its lead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string dump = DumpOf(c.text);
        // The declaration line is cut off because the cases list only the tree, and one of them
        // changes the declaration through its instruction.
        const size_t line = dump.find('\n');
        EXPECT_EQ(line == std::string::npos ? dump : dump.substr(line + 1), c.dump);
    }
    // A long value is delivered whole.
    const std::string value(5000, 'v');
    QvXmlDoc doc;
    ASSERT_TRUE(doc.LoadFromString(("<a v=\"" + value + "\"/>").c_str()));
    EXPECT_EQ(std::string(doc.GetRoot()->GetAttribute("v")), value);
}

TEST(QvXmlDoc, InstructionsSetTheDeclaration) {
    QvXmlDoc doc;
    EXPECT_EQ(doc.GetDeclaration(), " version=\"1.0\" encoding=\"gb2312\"");
    ASSERT_TRUE(doc.LoadFromString("<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"));
    // The blank after "xml" is taken as a separator and does not enter the declaration, so this
    // one starts without the blank that the default declaration has.
    EXPECT_EQ(doc.GetDeclaration(), "version=\"1.0\" encoding=\"utf-8\"");
    // What is written reads back the same, the new document's form included.
    for (const char* declaration : {QvXmlDoc::DEFAULT_DECLARATION, "version=\"1.0\"", "\tv"}) {
        QvXmlDoc written;
        written.CreateRoot("a");
        // The writer puts one blank after "xml" and the reader takes one away, so a declaration
        // that begins with a blank or a tab survives. This is why the default one is written with
        // two blanks after "xml".
        written.SetDeclaration(declaration);
        std::string text;
        ASSERT_TRUE(written.SaveToString(text, false));
        QvXmlDoc back;
        ASSERT_TRUE(back.LoadFromString(text.c_str()));
        EXPECT_EQ(back.GetDeclaration(), declaration);
    }
    // Any instruction replaces it, with its name; a lone "?" inside is dropped.
    doc.Clear();
    ASSERT_TRUE(doc.LoadFromString("<a><?tool a?b?></a>"));
    // Two blanks stand between the name and the rest although the text has one. For an instruction
    // named xml the name itself is left out instead.
    EXPECT_EQ(doc.GetDeclaration(), "tool  ab");
    // An instruction the text ends in ends the text, unread.
    QvXmlDoc open;
    // The root is already closed when the unfinished instruction begins, so the load succeeds and
    // the declaration keeps its default value.
    EXPECT_TRUE(open.LoadFromString("<a/><?xml version"));
    EXPECT_EQ(open.GetDeclaration(), QvXmlDoc::DEFAULT_DECLARATION);
}

TEST(QvXmlDoc, CallbacksArriveInDocumentOrder) {
    // Writes each callback as a short mark into one string, so that a single comparison checks the
    // order of the calls as well as their arguments.
    class Recorder final : public QvXml {
    public:
        void OnDeclaration(const char* text) override { log += std::string("D(") + text + ")"; }
        void OnBeginElement(const char* name) override { log += std::string("B(") + name + ")"; }
        void OnEndStartTag() override { log += ">"; }
        void OnEndEmptyElement() override { log += "/>"; }
        void OnAttribute(const char* name, const char* value) override {
            log += std::string("A(") + name + "=" + value + ")";
        }
        void OnEndElement(const char* name) override { log += std::string("E(") + name + ")"; }
        void OnText(const char* text) override { log += std::string("T(") + text + ")"; }
        void OnComment(const char*) override { log += "C"; }
        std::string log;
    };
    Recorder xml;
    ASSERT_TRUE(xml.Parse("<?p x?><!--c--><a k=\"v\"><b/>t<!--d--></a>"));
    // A start tag raises its begin call first, then its attributes, then either the end of the
    // start tag or the end of an empty element. An empty element gets no separate end call: "/>"
    // closes b, while a ends with E(a). The text t is delivered before the comment that interrupts
    // it.
    EXPECT_EQ(xml.log, "D(p  x)CB(a)A(k=v)>B(b)/>T(t)CE(a)");
    EXPECT_TRUE(xml.GetLastResult());
}

TEST(QvXmlNode, TypedAttributeGetters) {
    struct Case {
        const char* value;
        int32_t asInt;
        int32_t asHex;
        float asFloat;
        bool asBool;
    };
    // The getters differ on the same string. "0x1G" is 0 as an integer, since one bad digit voids
    // the whole hex number, but 1.0 as a float, since strtod keeps the part it could read. "12abc"
    // is 0 as hex because the prefix is required. The bool getter reads decimal only, so "0x1F"
    // stops at the x, gives 0 and is false.
    const Case cases[] = {
        {"0x1F", 31, 31, 31.0f, false},
        {"0X1f", 31, 31, 31.0f, false},
        {"0x1G", 0, 0, 1.0f, false},
        {"0x", 0, 0, 0.0f, false},
        {"12abc", 12, 0, 12.0f, true},
        {"-7", -7, 0, -7.0f, true},
        {"0xFFFFFFFF", -1, -1, 4294967295.0f, false},
        {"TRUE", 0, 0, 0.0f, true},
        {"False", 0, 0, 0.0f, false},
        {"2", 2, 0, 2.0f, true},
        {"yes", 0, 0, 0.0f, false},
        {"1.5", 1, 0, 1.5f, true},
        {"", 0, 0, 0.0f, false},
    };
    QvXmlDoc doc;
    QvXmlNode* node = doc.CreateRoot("a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // One attribute is set again for each case, which also covers value storage: the first
        // value reserves four bytes, the next three cases are written over it, and "12abc" needs
        // new storage.
        node->SetAttribute("v", c.value);
        EXPECT_EQ(node->GetAttributeInt("v"), c.asInt);
        // Both integer getters return the same 32 bits: -7 is read as 4294967289 unsigned.
        EXPECT_EQ(node->GetAttributeUInt("v"), uint32_t(c.asInt));
        EXPECT_EQ(node->GetAttributeHex("v"), c.asHex);
        EXPECT_FLOAT_EQ(node->GetAttributeFloat("v"), c.asFloat);
        EXPECT_EQ(node->GetAttributeBool("v"), c.asBool);
    }
    // FindAttribute tells a missing attribute from an empty one by returning null; GetAttribute
    // turns both into an empty string.
    EXPECT_EQ(node->FindAttribute("missing"), nullptr);
    EXPECT_STREQ(node->GetAttribute("missing"), "");
    EXPECT_EQ(node->GetAttributeInt("missing"), 0);
    EXPECT_FALSE(node->GetAttributeBool("missing"));
}

TEST(QvXmlNode, TypedSettersAndAttributeWalk) {
    QvXmlDoc doc;
    QvXmlNode* node = doc.CreateRoot("a");
    // A document has one root. A second CreateRoot returns null and leaves the first in place, so
    // node can still be used below.
    EXPECT_EQ(doc.CreateRoot("b"), nullptr);
    node->SetAttributeInt("i", -5);
    node->SetAttributeInt("h", 255, false);
    // This value is above the largest int32_t, so it comes out right only if it is formatted as
    // unsigned.
    node->SetAttributeUInt("u", 4000000000u);
    node->SetAttributeFloat("f", 1.0f / 3);
    node->SetAttributeBool("b", true);
    std::string walk;
    const char* name = nullptr;
    const char* value = nullptr;
    for (bool more = node->FirstAttribute(&name, &value); more; more = node->NextAttribute(&name, &value)) {
        walk += std::string(name) + "=" + value + ";";
        // When f, at index 1, is handed out the cursor already stands at 2. Removing f shifts h
        // down to index 1 and the cursor steps back with it; otherwise h would be skipped.
        if (std::string(name) == "f") {
            EXPECT_TRUE(node->RemoveAttribute("f"));   // removal during a walk
        }
    }
    EXPECT_EQ(walk, "b=true;f=0.333;h=0xFF;i=-5;u=4000000000;");
    EXPECT_FALSE(node->RemoveAttribute("f"));
    EXPECT_EQ(node->GetAttributes().size(), 4u);
}

TEST(QvXmlNode, ChildrenAreAddedFoundAndRemoved) {
    QvXmlDoc doc;
    QvXmlNode* root = doc.CreateRoot("r");
    // AddElement returns the new child, so the calls nest: deep lies under x and the text under
    // deep. Removing x later therefore takes a whole subtree with it.
    root->AddElement("x")->AddElement("deep")->AddText("t");
    root->AddText("one");
    root->AddElement("y");
    root->AddElement("x");
    root->AddText("one");
    EXPECT_EQ(root->FindElement("x"), root->GetFirstChild());
    EXPECT_EQ(root->FindElement("one"), nullptr);   // texts are not elements
    // Only the first match goes, the one before y. The later text of the same content is still
    // there in the dump below.
    EXPECT_TRUE(root->RemoveText("one"));
    EXPECT_FALSE(root->RemoveText("two"));
    EXPECT_TRUE(root->RemoveElement("x"));
    EXPECT_EQ(Dump(doc).substr(Dump(doc).find('\n') + 1), "<r>\n  <y>\n  <x>\n  |one|\n");
    EXPECT_TRUE(root->RemoveElement("x", true));
    // When asked to remove all matches the call returns true even if there were none; without that
    // flag, as on the next line, the result tells whether something was removed.
    EXPECT_TRUE(root->RemoveElement("none", true));
    EXPECT_FALSE(root->RemoveElement("none"));
    // The last child was removed: appending still goes to the end.
    EXPECT_TRUE(root->RemoveText("one"));
    // Removing the last child must move the parent's last-child pointer back to y. Were it left
    // alone, this text would be linked behind a node already given back to the arena.
    root->AddText("tail");
    EXPECT_EQ(Dump(doc).substr(Dump(doc).find('\n') + 1), "<r>\n  <y>\n  |tail|\n");
}

TEST(QvXmlNode, NullNamesAreAssertionFailures) {
    QvXmlDoc doc;
    QvXmlNode* root = doc.CreateRoot("r");
    // Relies on the assertion handler throwing a C string that contains the failed expression. An
    // exception of another type is not caught here and fails the test.
    auto failsWith = [](auto call, const char* expression) {
        try {
            call();
        } catch (const char* text) {
            return std::string(text).find(expression) != std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(failsWith([&] { root->AddElement(nullptr); }, "szTagName"));
    EXPECT_TRUE(failsWith([&] { root->AddText(nullptr); }, "szItemContent"));
    EXPECT_TRUE(failsWith([&] { (void)doc.LoadFromArchive(nullptr); }, "pArc!=NULL"));
}

TEST(QvXmlDoc, WritesIndentedAndPlainText) {
    QvXmlDoc doc;
    QvXmlNode* root = doc.CreateRoot("ui");
    // Set in the order z, a but written as a, z, because a node keeps its attributes sorted by
    // name.
    root->SetAttribute("z", "1");
    root->SetAttribute("a", "2");
    root->AddElement("empty");
    root->AddElement("label")->AddText("caption");
    QvXmlNode* list = root->AddElement("list");
    list->AddElement("item")->SetAttribute("id", "1");
    list->AddText("loose");
    std::string text;
    ASSERT_TRUE(doc.SaveToString(text, true));
    // Each level is indented by three blanks. An element whose only child is a text stays on one
    // line, while in mixed content the text gets a line of its own; the reader trims the blanks
    // this adds.
    EXPECT_EQ(text,
              "<?xml  version=\"1.0\" encoding=\"gb2312\"?>\n"
              "<ui a=\"2\" z=\"1\">\n"
              "   <empty/>\n"
              "   <label>caption</label>\n"
              "   <list>\n"
              "      <item id=\"1\"/>\n"
              "      loose\n"
              "   </list>\n"
              "</ui>\n");
    // With an empty declaration the writer leaves out the whole instruction, so the text starts at
    // the root element.
    doc.SetDeclaration("");
    ASSERT_TRUE(doc.SaveToString(text, false));
    EXPECT_EQ(text,
              "<ui a=\"2\" z=\"1\"><empty/><label>caption</label><list><item id=\"1\"/>loose</list></ui>");
    // A document without a root is not written.
    QvXmlDoc empty;
    EXPECT_FALSE(empty.SaveToString(text, true));
    EXPECT_FALSE(empty.SaveToFile(XmlTempName("empty.xml").c_str()));
}

TEST(QvXmlDoc, HostileValuesAndTextsReadBackUnchanged) {
    // The values imitate quotes, tags, references, and comment and instruction ends, and put bytes
    // from 0x81 up in front of markup characters, where the writer and the reader must agree on
    // what belongs together. None begins or ends in a blank, since the reader trims the ends of
    // texts.
    const std::vector<std::string> values = {
        "a\"b", "\"\"", "<tag>", "&amp;", "&", "x</a><b>", "\\", "end\\", "--> <!--", "?>", "\xD6\xD0\xCE\xC4",
        "\xD6", "\xD6\"", "\x81<", "\x81&lt;", "tab\there", "two\nlines", "\x81\x5C\x22", std::string(600, 'L'),
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        QvXmlDoc doc;
        QvXmlNode* root = doc.CreateRoot("r");
        root->SetAttribute("v", value.c_str());
        // The same value is stored a second time as a text, because attribute values and texts are
        // delimited differently and so have different characters to protect.
        root->AddElement("t")->AddText(value.c_str());
        // Both layouts are tried so that indentation cannot leak into a text unnoticed.
        for (const bool indent : {true, false}) {
            std::string text;
            ASSERT_TRUE(doc.SaveToString(text, indent));
            QvXmlDoc back;
            ASSERT_TRUE(back.LoadFromString(text.c_str())) << back.GetErrorText();
            EXPECT_EQ(std::string(back.GetRoot()->GetAttribute("v")), value);
            const QvXmlNode* t = back.GetRoot()->FindElement("t");
            ASSERT_NE(t, nullptr);
            ASSERT_NE(t->GetFirstChild(), nullptr);
            EXPECT_EQ(std::string(t->GetFirstChild()->GetName()), value);
        }
    }
}

TEST(QvXmlDoc, SavesAndLoadsThroughAFile) {
    const std::string path = XmlTempName("doc.xml");
    QvXmlDoc doc;
    ASSERT_TRUE(doc.LoadFromFile((XML_DIR + "good.xml").c_str()));
    ASSERT_TRUE(doc.SaveToFile(path.c_str()));
    QvXmlDoc back;
    ASSERT_TRUE(back.LoadFromFile(path.c_str())) << back.GetErrorText();
    EXPECT_EQ(Dump(back), Dump(doc));
    std::remove(path.c_str());

    // A missing file: the header with line 0 and position 0, the message on the next line.
    const std::string missing = XmlTempName("missing.xml");
    QvXmlDoc none;
    EXPECT_FALSE(none.LoadFromFile(missing.c_str()));
    // A file that did not open has no text to quote, so the excerpt and caret lines are absent and
    // the message follows the header directly, indented by four blanks.
    EXPECT_EQ(std::string(none.GetErrorText()), "\xB4\xA6\xC0\xED" "XML '" + missing + HEAD_MID +
                                                     "0 \xD0\xD0\xA3\xAC\xCE\xBB\xD6\xC3\xA3\xBA" "0\n    " +
                                                     OPEN_FAILED);
    EXPECT_FALSE(none.GetLastResult());
}

TEST(QvXmlDoc, LoadsFromAnArchiveAndTranslates) {
    const std::string text = "<a t=\"$L:title$\">$L:body$</a>";
    QvMemoryArchive archive(text.data(), int32_t(text.size()));
    // The prefix and the name in the marker are joined by an underscore: "$L:title$" with "ui"
    // asks for "ui_title". Unknown keys give null, which counts as a failed translation.
    auto lookup = [](const char* key) -> const char* {
        return std::string(key) == "ui_title" ? "Hi &amp; bye" : std::string(key) == "ui_body" ? "B" : nullptr;
    };
    QvXmlDoc doc;
    ASSERT_TRUE(doc.LoadFromArchive(&archive, lookup, "ui"));
    // An archive brings no path, so the document gets this fixed name.
    EXPECT_STREQ(doc.GetDocName(), "arc");
    // Translation comes before parsing: references in the texts are read.
    EXPECT_EQ(Dump(doc), "decl=[ version=\"1.0\" encoding=\"gb2312\"]\n<a t=\"Hi & bye\">\n  |B|\n");
    // A failed translation reads the text untranslated.
    QvXmlDoc plain;
    ASSERT_TRUE(plain.LoadFromString(text.c_str(), [](const char*) -> const char* { return nullptr; }, nullptr));
    EXPECT_STREQ(plain.GetRoot()->GetAttribute("t"), "$L:title$");
}

TEST(QvXmlDoc, BinaryFormRoundTripsAndRefusesDamage) {
    QvXmlDoc doc;
    ASSERT_TRUE(doc.LoadFromFile((XML_DIR + "good.xml").c_str()));
    doc.SetDeclaration(" version=\"1.0\"");
    QvMemPacket packet;
    packet.BeginWrite();
    ASSERT_TRUE(doc.Serialize(packet, true));
    // A packet holds two separate parts, whole bytes and single bits, each with its own length.
    // Both must be carried over to rebuild it.
    const int32_t bytes = packet.GetContentBytes();
    const int32_t bits = packet.GetContentBits();
    std::vector<uint8_t> byteCopy(packet.GetBuffer(), packet.GetBuffer() + bytes);
    // The bit count is rounded up to whole bytes: 9 bits take (9 + 7) / 8 = 2 bytes.
    std::vector<uint8_t> bitCopy(packet.GetBitBuffer(), packet.GetBitBuffer() + (bits + 7) / 8);

    QvMemPacket in;
    ASSERT_TRUE(in.LoadData(byteCopy.data(), bytes, bitCopy.data(), bits));
    QvXmlDoc back;
    // The target already has a root, so the comparison below also shows that reading replaces the
    // old tree instead of adding to it.
    back.CreateRoot("old");
    ASSERT_TRUE(back.Serialize(in, true));
    EXPECT_EQ(Dump(back), Dump(doc));

    // Every truncation of either part is refused and leaves the document empty.
    for (int32_t cut = 0; cut < bytes; cut += 7) {
        // The byte part is shortened to 0, 7, 14 and so on bytes while the bit part stays whole,
        // so the reader must notice that the two no longer fit together.
        QvMemPacket damaged;
        ASSERT_TRUE(damaged.LoadData(byteCopy.data(), cut, bitCopy.data(), bits));
        EXPECT_FALSE(back.Serialize(damaged, true)) << cut;
        EXPECT_EQ(back.GetRoot(), nullptr);
    }
    // Here the bytes are complete and the bits are cut at each possible length, since a single
    // missing flag must already be refused.
    for (int32_t cut = 0; cut < bits; ++cut) {
        QvMemPacket damaged;
        ASSERT_TRUE(damaged.LoadData(byteCopy.data(), bytes, bitCopy.data(), cut));
        EXPECT_FALSE(back.Serialize(damaged, true)) << cut;
        EXPECT_EQ(back.GetRoot(), nullptr);
    }
    // A stored text in the root's place is refused.
    QvMemPacket textRoot;
    textRoot.BeginWrite();
    uint32_t bit = 0;
    textRoot.SerializeBits(&bit, 1);   // no declaration
    textRoot.SerializeBits(&bit, 1);   // a text node
    textRoot.WriteString("loose");
    // The packet just written is turned around and read in place. The stored order matters: the
    // declaration flag first, then the node's kind, then its text.
    textRoot.BeginRead();
    EXPECT_FALSE(back.Serialize(textRoot, false));
}

TEST(QvXmlDoc, DeepDocumentsNeedNoRecursion) {
    // Deep enough that a reader or writer using one call per level would risk exhausting the
    // stack. The tree is not dumped here, because the dump helper recurses.
    constexpr int DEPTH = 200000;
    std::string text;
    for (int i = 0; i < DEPTH; ++i) text += "<a>";
    for (int i = 0; i < DEPTH; ++i) text += "</a>";
    QvXmlDoc doc;
    ASSERT_TRUE(doc.LoadFromString(text.c_str())) << doc.GetErrorText();
    std::string written;
    doc.SetDeclaration("");
    // Written without indentation: at three blanks per level the output would grow with the square
    // of the depth.
    ASSERT_TRUE(doc.SaveToString(written, false));
    // Each outer element takes 7 characters, "<a>" and "</a>", and the innermost 4: 199999 * 7 + 4
    // = 1399997.
    EXPECT_EQ(written.size(), size_t(DEPTH - 1) * 7 + 4);   // the innermost is written "<a/>"
    QvMemPacket packet;
    packet.BeginWrite();
    EXPECT_FALSE(doc.Serialize(packet, false));   // too big for a packet, refused
    doc.Clear();
    EXPECT_EQ(doc.GetRoot(), nullptr);
}

// Attributes live in a sorted array of the document's: order by bytes (as
// std::string compares, so lead bytes of the code page sort last), values
// replaced longer, shorter and from their own text, arrays that grow past
// their first room, and a walk that goes on while attributes are added.
TEST(QvXmlNode, AttributeArraysKeepNameOrderThroughChanges) {
    QvXmlDoc doc;
    QvXmlNode* node = doc.CreateRoot("n");
    // Nine names make the array grow twice: it starts with room for 4, moves to 8 at the fifth
    // name and to 16 at the ninth.
    const char* names[] = {"z", "\xB0\xA1", "a", "m", "B", "b", "aa", "y", "c"};
    for (const char* name : names) ASSERT_TRUE(node->SetAttribute(name, name));
    std::string order;
    for (const auto& [name, value] : node->GetAttributes()) {
        order += std::string(name) + "=" + value + ";";
        // The stored length must agree with the terminating zero, since callers may use either
        // form of the name.
        EXPECT_EQ(name.size(), std::strlen(name.c_str()));
    }
    EXPECT_EQ(order, "B=B;a=a;aa=aa;b=b;c=c;m=m;y=y;z=z;\xB0\xA1=\xB0\xA1;");
    ASSERT_TRUE(node->SetAttribute("m", "a much longer value than before"));
    EXPECT_STREQ(node->GetAttribute("m"), "a much longer value than before");
    // The storage made for the long value is reused, as this one fits into it. The capacity kept
    // in front of the value stays that of the long one.
    ASSERT_TRUE(node->SetAttribute("m", "short"));
    EXPECT_STREQ(node->GetAttribute("m"), "short");
    // Source and destination overlap here: the four characters of "hort" move down by one within
    // the same storage, so the copy has to be a memmove.
    ASSERT_TRUE(node->SetAttribute("m", node->GetAttribute("m") + 1));   // its own tail
    EXPECT_STREQ(node->GetAttribute("m"), "hort");
    // The old value of c has room for one byte and the new one needs two, so it is copied to new
    // storage while its source, the value of aa, stays where it is.
    ASSERT_TRUE(node->SetAttribute("c", node->GetAttribute("aa")));
    EXPECT_STREQ(node->GetAttribute("c"), "aa");
    EXPECT_EQ(node->GetAttributes().size(), 9u);

    // A walk sees attributes added after its cursor and not those before it.
    const char* name = nullptr;
    const char* value = nullptr;
    std::string walk;
    for (bool more = node->FirstAttribute(&name, &value); more; more = node->NextAttribute(&name, &value)) {
        walk += name;
        walk += ',';
        // When b, at index 3, is handed out the cursor is 4. Adding A at index 0 pushes it to 5,
        // still in front of c. Then bb is inserted at index 5, exactly at the cursor, which stays
        // put, so bb comes next and A is never visited.
        if (std::string(name) == "b") {
            EXPECT_TRUE(node->SetAttribute("A", "before"));
            EXPECT_TRUE(node->SetAttribute("bb", "after"));
        }
    }
    EXPECT_EQ(walk, "B,a,aa,b,bb,c,m,y,z,\xB0\xA1,");
    // A is taken out again because the expected text further down does not list it.
    EXPECT_TRUE(node->RemoveAttribute("A"));
    EXPECT_EQ(node->FindAttribute("A"), nullptr);
    EXPECT_STREQ(node->GetAttribute("bb"), "after");

    // The same order on writing and after reading back (the reader takes
    // names of plain letters only).
    EXPECT_TRUE(node->RemoveAttribute("\xB0\xA1"));
    std::string text;
    ASSERT_TRUE(doc.SaveToString(text, false));
    EXPECT_TRUE(XmlEndsWith(text, "<n B=\"B\" a=\"a\" aa=\"aa\" b=\"b\" bb=\"after\" c=\"aa\" m=\"hort\" y=\"y\" z=\"z\"/>"))
        << text;
    QvXmlDoc back;
    ASSERT_TRUE(back.LoadFromString(text.c_str()));
    EXPECT_EQ(Dump(back), Dump(doc));
}

// Nodes come from the document: removed subtrees are given back and their
// memory reused by new nodes, a cleared document loads again, and a large one
// reads the same as the small texts it is made of.
TEST(QvXmlDoc, NodesAreReusedAfterRemovalAndClear) {
    QvXmlDoc doc;
    QvXmlNode* root = doc.CreateRoot("r");
    // A round makes 22 nodes: the branch, 20 leaves and a text. Removing the branch puts them on
    // the arena's free list, from which the next round takes its nodes before cutting new memory.
    for (int round = 0; round < 50; ++round) {
        QvXmlNode* branch = root->AddElement("branch");
        for (int i = 0; i < 20; ++i) branch->AddElement("leaf")->SetAttributeInt("i", i);
        branch->AddText("words");
        ASSERT_TRUE(root->RemoveElement("branch"));
        EXPECT_EQ(root->GetFirstChild(), nullptr);
    }
    // This node is built in memory that an earlier one used. The expected text shows that no child
    // or attribute of the former owner remains.
    root->AddElement("kept")->SetAttribute("v", "1");
    std::string text;
    ASSERT_TRUE(doc.SaveToString(text, false));
    EXPECT_TRUE(XmlEndsWith(text, "?>\n<r><kept v=\"1\"/></r>")) << text;

    std::string big = "<list>";
    for (int i = 0; i < 5000; ++i)
        big += "<item id=\"" + std::to_string(i) + "\" a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\">text " + std::to_string(i) +
               "</item>";
    big += "</list>";
    // The second pass loads the same text into the document after it was cleared, and must find
    // the same 5000 items in the same order.
    for (int load = 0; load < 2; ++load) {
        doc.Clear();
        ASSERT_TRUE(doc.LoadFromString(big.c_str()));
        int count = 0;
        for (QvXmlNode* item = doc.GetRoot()->GetFirstChild(); item; item = item->GetNextSibling(), ++count) {
            ASSERT_EQ(item->GetAttributeInt("id"), count);
            // Six attributes exceed the first room of four, so these arrays have been moved at
            // least once.
            ASSERT_EQ(item->GetAttributes().size(), 6u);
            ASSERT_STREQ(item->GetFirstChild()->GetName(), ("text " + std::to_string(count)).c_str());
        }
        // The loop above also ends quietly if the list is cut short; only this count shows that no
        // item is missing.
        EXPECT_EQ(count, 5000);
    }
}

// A gone document's blocks serve the next one, from any thread, and no more
// than the pool's limit is kept.
TEST(QvXmlDoc, GoneDocumentsLendTheirMemoryToTheNext) {
    // Repeats the pool's own limit, which is private to the implementation. The two must be
    // changed together.
    constexpr size_t LIMIT = size_t(32) << 20;
    std::string text = "<list>";
    for (int i = 0; i < 8000; ++i)
        text += "<item id=\"" + std::to_string(i) + "\" a=\"1\" b=\"2\" c=\"3\" d=\"4\">text " + std::to_string(i) + "</item>";
    text += "</list>";
    // Returns -1 at the first mismatch instead of asserting, because it also runs on worker
    // threads; the main thread judges the results.
    auto check = [](const QvXmlDoc& doc) {
        int count = 0;
        for (QvXmlNode* item = doc.GetRoot()->GetFirstChild(); item; item = item->GetNextSibling(), ++count) {
            if (item->GetAttributeInt("id") != count || item->GetAttributes().size() != 5u) return -1;
            if (std::string(item->GetFirstChild()->GetName()) != "text " + std::to_string(count)) return -1;
        }
        return count;
    };

    // Earlier tests in the same process may have left blocks in the shared pool. The counts below
    // are exact only from an empty pool and while no other document gives memory back.
    QvXmlDoc::ReleaseSpareBlocks();
    EXPECT_EQ(QvXmlDoc::GetSpareBlockBytes(), 0u);
    {
        QvXmlDoc first;
        ASSERT_TRUE(first.LoadFromString(text.c_str()));
        // A living document owns its blocks; they reach the pool only when it is cleared or
        // destroyed.
        EXPECT_EQ(QvXmlDoc::GetSpareBlockBytes(), 0u);
    }
    const size_t kept = QvXmlDoc::GetSpareBlockBytes();
    EXPECT_GT(kept, text.size());
    {
        QvXmlDoc second;
        ASSERT_TRUE(second.LoadFromString(text.c_str()));
        EXPECT_EQ(check(second), 8000);
        // The same text asks for the same sequence of block sizes, so the second load finds a
        // spare for each standard block and leaves none over.
        EXPECT_EQ(QvXmlDoc::GetSpareBlockBytes(), 0u) << "the second document took every kept block back";
        second.Clear();
        EXPECT_EQ(QvXmlDoc::GetSpareBlockBytes(), kept);
        ASSERT_TRUE(second.LoadFromString(text.c_str()));
        EXPECT_EQ(check(second), 8000);
    }

    // Many documents at once on four threads: each reads whole, and what is
    // kept when they are gone stays within the limit.
    {
        // The vectors have their full size before a thread starts, and each thread touches only
        // its own five slots: thread 1 has 5 to 9. Nothing but the block pool is shared, so no
        // lock is needed here.
        std::vector<std::unique_ptr<QvXmlDoc>> docs(4 * 5);
        std::vector<std::thread> threads;
        std::vector<int> counts(docs.size(), 0);
        for (size_t t = 0; t < 4; ++t) {
            // t is captured by copy because the loop changes it while the thread may not have
            // started yet.
            threads.emplace_back([&, t] {
                for (size_t i = t * 5; i < t * 5 + 5; ++i) {
                    docs[i] = std::make_unique<QvXmlDoc>();
                    if (docs[i]->LoadFromString(text.c_str())) counts[i] = check(*docs[i]);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(counts[i], 8000) << i;
        // A precondition of the checks below: if the documents together held no more than the
        // limit, no block would be turned away and the bounds would prove nothing.
        ASSERT_GT(docs.size() * kept, LIMIT) << "the documents hold more than the pool keeps";
        // These threads are already joined. They have to leave the vector, as joining them a
        // second time in the loop below would throw.
        threads.clear();
        for (size_t t = 0; t < 4; ++t) threads.emplace_back([&, t] {
            for (size_t i = t * 5; i < t * 5 + 5; ++i) docs[i].reset();
        });
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_LE(QvXmlDoc::GetSpareBlockBytes(), LIMIT);
    // A block is turned away only when it would push the total over the limit, and none is larger
    // than 1 MB. Since at least one was turned away, more than 32 MB - 1 MB must be held.
    EXPECT_GT(QvXmlDoc::GetSpareBlockBytes(), LIMIT - (size_t(1) << 20));
    // Leaves the pool empty, so that later tests do not start with up to 32 MB of spare blocks.
    QvXmlDoc::ReleaseSpareBlocks();
    EXPECT_EQ(QvXmlDoc::GetSpareBlockBytes(), 0u);
}

TEST(QvXmlDoc, ElementsKeepTheLineOfTheirStartTag) {
    struct Case {
        const char* text;
        std::vector<int32_t> lines;   // of the elements, in document order
    };
    const Case cases[] = {
        {"<a><b/><c/></a>", {1, 1, 1}},
        {"<?xml version=\"1.0\"?>\n<a>\n  <b/>\n\n  <c\n   x=\"1\"/>\n</a>", {2, 3, 5}},
        // Line ends inside comments, values, texts and CR LF pairs count once each.
        {"<a>\r\n<!-- one\r\ntwo -->\r\n<b v=\"x\ny\"/>text\nmore<c/></a>", {1, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvXmlDoc doc;
        ASSERT_TRUE(doc.LoadFromString(c.text));
        std::vector<int32_t> lines;
        // An explicit stack walks the tree from the root, parents before their children.
        std::vector<const QvXmlNode*> stack{doc.GetRoot()};
        while (!stack.empty()) {
            const QvXmlNode* node = stack.back();
            stack.pop_back();
            lines.push_back(node->GetLine());
            std::vector<const QvXmlNode*> children;
            for (const QvXmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
                // Texts are left out, as the expected lists hold elements only.
                if (child->IsElement()) children.push_back(child);
            }
            // Children are pushed in reverse so that the first one lies on top and is visited
            // next, which gives document order.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        EXPECT_EQ(lines, c.lines);
    }
    // Nodes made by code have no line.
    QvXmlDoc made;
    // Zero cannot be mistaken for a real position, as the reader counts lines from 1.
    EXPECT_EQ(made.CreateRoot("r")->AddElement("e")->GetLine(), 0);
}
