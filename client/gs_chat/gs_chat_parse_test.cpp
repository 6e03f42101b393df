/*
 * Checks the parse chain and its parsers by what goes in and comes out: plain text through
 * Process, control lists through Parse, and the messages logged on refusal. Small helpers build a
 * chain of masks closed by a display parser, so a masking test only states words, text and result.
 * A table drives the parsers one at a time, without a chain. Random texts then compare the chain
 * with a simple recursive parse of the same parsers. The remaining tests cover limits: cutting,
 * endless replacements and stack use.
 */
#include "gs_chat_parse.h"

#include "gs_chat_describe.h"
#include "qv_sys.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The display parser goes in last because it takes any text whole: ahead of a mask it would win at
// once and the mask would not be tried.
CParseChain BannedChain(std::initializer_list<const char*> words, const char* mask = "*") {
    CParseChain chain;
    for (const char* w : words) chain.Append(std::make_shared<CBannedString>(w, mask));
    chain.Append(std::make_shared<CDisplayContentParse>());
    return chain;
}

std::string Processed(const CParseChain& chain, const std::string& text) {
    // Starts with old content, so that a Process that appended instead of clearing would fail the
    // comparison.
    std::string out = "stale";
    chain.Process(text, out);
    return out;
}

TEST(CParseChain, MasksBannedWordsAndKeepsTheRest) {
    struct Case {
        std::string text, want;
    };
    // "\xB0\xA1" and "\xC4\xE3" are double-byte characters.
    const Case cases[] = {
        {"", ""},
        {"hello", "hello"},
        {"a bad word", "a *** word"},
        {"badbad", "******"},
        {"evil and bad", "**** and ***"},
        {"\xB0\xA1" "bad" "\xC4\xE3", "\xB0\xA1***\xC4\xE3"},
        {"\xB0\xA1\xC4\xE3", "\xB0\xA1\xC4\xE3"},          // "\xA1\xC4" is a word, but not on a boundary
        {"x\xA1\xC4y", "x**y"},                              // on a boundary it is masked
    };
    // The last word is the tail byte of one character and the lead byte of another. In B0 A1 C4 E3
    // the characters start at offsets 0 and 2, so the word found at offset 1 does not count; in
    // "x\xA1\xC4y" it starts at offset 1, right after a single-byte character, and is masked.
    const CParseChain chain = BannedChain({"bad", "evil", "\xA1\xC4"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Processed(chain, c.text), c.want);
    }
}

TEST(CParseChain, WordsThatCannotMakeProgressAreDisabled) {
    EXPECT_TRUE(CBannedString("", "*").IsDisabled());
    EXPECT_TRUE(CBannedString("*", "*").IsDisabled());
    EXPECT_TRUE(CBannedString("**", "*").IsDisabled());   // would be masked into itself for ever
    EXPECT_FALSE(CBannedString("*a", "*").IsDisabled());
    // A masked word that makes another banned word still ends.
    const CParseChain chain = BannedChain({"*b", "a", "**"});
    // "a" is masked first, giving "*b"; that is the first word of the chain and becomes "**". The
    // word "**" is disabled, so the display parser takes the result and the parse ends.
    EXPECT_EQ(Processed(chain, "ab"), "**");
}

TEST(CParseChain, ControlsComeOutInTextOrderAndUnparsedTextIsDropped) {
    CParseChain noTail;
    noTail.Append(std::make_shared<CBannedString>("no", "#"));
    std::vector<CRefPtr<CControl>> list;
    noTail.Parse(list, "yes no yes");
    EXPECT_TRUE(list.empty());   // nothing takes the text around the mask
    // The mask itself is lost as well: "##" goes back to the chain as text, and without a display
    // parser nothing turns it into a control.
    EXPECT_EQ(Processed(noTail, "yes no"), "");

    const CParseChain chain = BannedChain({"no"});
    list.clear();
    chain.Parse(list, "a no b");
    std::string joined;
    for (const auto& c : list) {
        auto* s = dynamic_cast<CStringControl*>(c.get());
        ASSERT_NE(s, nullptr);
        joined += "[" + s->GetText() + "]";
    }
    // The text ahead of the word is parsed alone, but the mask is put in front of the rest and
    // both are parsed as one text. Hence two controls and not three.
    EXPECT_EQ(joined, "[a ][** b]");
    // An empty text yields one control of empty text.
    list.clear();
    chain.Parse(list, "");
    // Only the whole text may be empty and still give a control. Empty pieces beside a token give
    // none, as the reference parse further down shows.
    ASSERT_EQ(list.size(), 1u);
}

TEST(CParseChain, LongTextsOfManyWordsDoNotNest) {
    const CParseChain chain = BannedChain({"x"});
    const std::string text(20000, 'x');
    EXPECT_EQ(Processed(chain, text), std::string(CHAT_PARSE_MAX_BYTES, '*'));   // cut before parsing
}

TEST(CParseChain, LoadsBannedWordsFromATable) {
    CParseChain chain;
    ASSERT_TRUE(chain.LoadBannedWordsFromText("ID,Banned\r\n1,bad\r\n2,\xB0\xA1\r\n"));
    EXPECT_EQ(chain.GetCount(), 3u);   // two masks and the display parser
    // The mask counts bytes, not characters: the double-byte word becomes two stars.
    EXPECT_EQ(Processed(chain, "a bad \xB0\xA1!"), "a *** **!");

    CParseChain refused;
    refused.Append(std::make_shared<CDisplayContentParse>());
    // The table can be read but has no "Banned" column, which counts as a failure just like the
    // file that is not there.
    EXPECT_FALSE(refused.LoadBannedWordsFromText("ID,Word\r\n1,bad\r\n"));
    EXPECT_FALSE(refused.LoadBannedWords("no/such/banned.csv"));
    EXPECT_EQ(refused.GetCount(), 1u);   // left as it was
    EXPECT_EQ(Processed(refused, "bad"), "bad");
}


TEST(ChatParsers, EachParserSplitsItsToken) {
    struct Case {
        const char* name;
        std::function<CRefPtr<CParse>()> make;
        std::string text;
        bool matched;
        std::string before, after;
        std::vector<std::string> control;   // empty: a null control
    };
    auto color = [] { return std::make_shared<CColorParse>("#c"); };
    auto face = [] { return std::make_shared<CFaceParse>("#"); };
    // Returns a maker, not a parser, so each case gets a fresh one with no state from an earlier
    // match.
    auto talk = [](const char* prefix) {
        return [prefix] { return std::make_shared<CTalkParse>(prefix, "hug", " ", std::make_shared<CNetFlagControl>(3)); };
    };
    // Arguments are taken up to their limit and the rest is handed back: "#c12345678" uses six
    // digits and leaves "78". Fewer digits are read as a number, so "#c12" is 000012 and not
    // 120000. In "\xB0" "bad" the lead byte takes the "b" as its second half, so the word starts
    // inside a character and does not match.
    const Case cases[] = {
        {"colour", color, "a#cff0000b", true, "a", "b", {"Colour FFFF0000"}},
        {"colour of two digits", color, "#c12", true, "", "", {"Colour FF000012"}},
        {"colour of eight digits", color, "#c12345678", true, "", "78", {"Colour FF123456"}},
        {"colour digits stop", color, "#c0Fzz", true, "", "zz", {"Colour FF00000F"}},
        {"no colour digits", color, "#czz", true, "", "zz", {}},
        {"colour prefix at the end", color, "x#c", false, "", "", {}},
        {"face", face, "#1234", true, "", "4", {"Face 123"}},
        {"face argument by characters", face, "#1\xB0\xA1", true, "", "\xB0\xA1", {"Face 1"}},
        {"no face digits", face, "a#x", true, "a", "x", {}},
        {"talk with blanks", talk("/"), "/ hug ", true, "", "", {"NetFlag 3"}},
        {"talk with more text", talk("/"), "/hug you", false, "", "", {}},
        {"talk not at the start", talk("/"), "x/hug", false, "", "", {}},
        {"talk without a prefix", talk(""), "hug", true, "", "", {"NetFlag 3"}},
        {"replace", [] { return std::make_shared<CReplaceParse>("#r", std::make_shared<CEndLineControl>()); },
         "a#rb#r", true, "a", "b#r", {"EndLine"}},
        {"empty word", [] { return std::make_shared<CReplaceParse>("", std::make_shared<CEndLineControl>()); }, "a",
         false, "", "", {}},
        {"replace string", [] { return std::make_shared<CReplaceString>("#R", "#cff0000"); }, "a#Rb", true, "a",
         "#cff0000b", {}},
        {"not inside a character", [] { return std::make_shared<CBannedString>("bad", "*"); }, "\xB0" "bad", false,
         "", "", {}},
        {"banned", [] { return std::make_shared<CBannedString>("bad", "*"); }, "a bad#r", true, "a ", "***#r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<CParse> parse = c.make();
        std::string before = "stale", after = "stale";
        ASSERT_EQ(parse->Parse(c.text, before, after), c.matched);
        // After a failed Parse the two strings have no defined content, so they are compared only
        // on a match.
        if (!c.matched) continue;
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(after, c.after);
        const CRefPtr<CControl> control = parse->CreateControl();
        EXPECT_EQ(control ? DescribeChatControls({control}) : std::vector<std::string>{}, c.control);
    }
}

// The plain recursive parse, as the reference the work list must agree with.
void ReferenceParse(const std::vector<CRefPtr<CParse>>& parsers, std::vector<CRefPtr<CControl>>& list,
                    const std::string& text) {
    std::string before, after;
    CRefPtr<CControl> control;
    for (const CRefPtr<CParse>& parse : parsers) {
        if (parse->Parse(text, before, after)) {
            // The control is made before going deeper, because the parsers are shared and the next
            // Parse overwrites what this one captured.
            control = parse->CreateControl();
            break;
        }
        // A parser that fails may leave something in the strings; without clearing, text that
        // nobody takes could still be parsed further.
        before.clear();
        after.clear();
    }
    const std::string ahead = before, behind = after;
    // Empty sides are skipped, or the display parser would add an empty control beside each token.
    if (!ahead.empty()) ReferenceParse(parsers, list, ahead);
    if (control) list.push_back(control);
    if (!behind.empty()) ReferenceParse(parsers, list, behind);
}

TEST(CParseChain, WorkListAgreesWithTheRecursiveParse) {
    // The words are chosen so that inserted text forms new tokens. "x" becomes "#cab", whose "ab"
    // is masked at once, leaving "#c" and "**"; "#R" becomes "#cff0000", which holds the banned
    // "f0". The bare "#" of the face parser stands after the longer "#" tokens, since it would
    // otherwise take their prefix.
    const std::vector<CRefPtr<CParse>> parsers = {
        std::make_shared<CBannedString>("ab", "*"),
        std::make_shared<CBannedString>("*b", "*"),
        std::make_shared<CBannedString>("\xB0\xA1", "*"),
        std::make_shared<CBannedString>("f0", "*"),
        std::make_shared<CBannedString>("c#", "*"),
        std::make_shared<CReplaceParse>("##", std::make_shared<CStringControl>("#")),
        std::make_shared<CReplaceParse>("#n", std::make_shared<CRestoreDefaultControl>()),
        std::make_shared<CReplaceString>("#R", "#cff0000"),
        std::make_shared<CReplaceString>("x", "#cab"),
        std::make_shared<CColorParse>("#c"),
        std::make_shared<CReplaceParse>("#r", std::make_shared<CEndLineControl>()),
        std::make_shared<CFaceParse>("#"),
        std::make_shared<CDisplayContentParse>(),
    };
    CParseChain chain;
    for (const CRefPtr<CParse>& parse : parsers) ASSERT_TRUE(chain.Append(parse));
    // Built from the bytes of the tokens, so random texts hit them often. The two halves of the
    // double-byte word are separate entries, which also yields broken characters.
    const char alphabet[] = {'a', 'b', '*', '#', 'r', 'n', 'c', 'R', 'x', 'f', '0', '1', ' ', '\xB0', '\xA1'};
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    uint32_t seed = 7;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        seed = seed * 214013u + 2531011u;
        // Uses the high bits, as the low bits of such a generator repeat quickly. At most 39 bytes
        // keeps the text far below the cut, which the reference does not make.
        const int length = int((seed >> 16) % 40);
        for (int i = 0; i < length; ++i) {
            seed = seed * 214013u + 2531011u;
            text += alphabet[(seed >> 16) % sizeof alphabet];
        }
        std::vector<CRefPtr<CControl>> got, want;
        chain.Parse(got, text);
        ReferenceParse(parsers, want, text);
        ASSERT_EQ(DescribeChatControls(got), DescribeChatControls(want)) << "text: " << text;
    }
}

TEST(CParseChain, RefusesReplacementsThatWouldNotEnd) {
    qv_test::ScopedLogCapture log;
    CParseChain chain;
    EXPECT_FALSE(chain.Append(std::make_shared<CReplaceString>("ab", "xaby")));
    EXPECT_TRUE(log.Contains("holds its own word"));
    EXPECT_FALSE(chain.Append(nullptr));
    EXPECT_FALSE(chain.Append(std::make_shared<CReplaceParse>("a\xB0", nullptr)));   // ends inside a character
    EXPECT_EQ(chain.GetCount(), 0u);

    // Two replacements that feed each other end at the step budget, logged.
    ASSERT_TRUE(chain.Append(std::make_shared<CReplaceString>("a", "b")));
    // Append looks at each replacement by itself, so this pair is accepted although "a" becomes
    // "b" and "b" becomes "a" again; only the parse can notice.
    ASSERT_TRUE(chain.Append(std::make_shared<CReplaceString>("b", "a")));
    ASSERT_TRUE(chain.Append(std::make_shared<CDisplayContentParse>()));
    log.Clear();
    std::string out;
    chain.Process("xa", out);
    EXPECT_TRUE(log.Contains("do not end"));
}

TEST(CParseChain, CutsLongTextsOnACharacterBoundary) {
    const CParseChain chain = BannedChain({});
    std::string text = "y";
    for (int i = 0; i < 1500; ++i) text += "\xB0\xA1";
    const std::string out = Processed(chain, text);
    // The characters start at odd offsets, so a cut at 2048 would keep the lead byte at 2047
    // without its second half. The cut moves back to 2047 bytes: the "y" and 1023 whole
    // characters.
    EXPECT_EQ(out, text.substr(0, CHAT_PARSE_MAX_BYTES - 1));   // the last whole character
    EXPECT_EQ(Processed(chain, std::string(5000, 'a')).size(), CHAT_PARSE_MAX_BYTES);
}

TEST(CParseChain, ManyTokensParseOnASmallStack) {
    CParseChain chain;
    chain.Append(std::make_shared<CReplaceParse>("##", std::make_shared<CStringControl>("#")));
    chain.Append(std::make_shared<CReplaceParse>("#r", std::make_shared<CEndLineControl>()));
    chain.Append(std::make_shared<CFaceParse>("#"));
    chain.Append(std::make_shared<CDisplayContentParse>());
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "#r";
    struct SRun {
        const CParseChain* chain;
        const std::string* text;
        size_t count;
    } run{&chain, &text, 0};
    // A parse that nested per token would overflow this stack.
    ASSERT_TRUE(qvSysRunOnStack(256 * 1024, [](void* arg) {
        auto* r = static_cast<SRun*>(arg);
        std::vector<CRefPtr<CControl>> list;
        r->chain->Parse(list, *r->text);
        r->count = list.size();
    }, &run));
    // Each "#r" is two bytes and gives one control, so 2048 bytes give 1024.
    EXPECT_EQ(run.count, CHAT_PARSE_MAX_BYTES / 2);   // the text is cut before parsing
}

}  // namespace
