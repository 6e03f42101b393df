#include "gs_chat_parse.h"

#include <gtest/gtest.h>

namespace {

CParseChain BannedChain(std::initializer_list<const char*> words, const char* mask = "*") {
    CParseChain chain;
    for (const char* w : words) chain.Append(std::make_shared<CBannedString>(w, mask));
    chain.Append(std::make_shared<CDisplayContentParse>());
    return chain;
}

std::string Processed(const CParseChain& chain, const std::string& text) {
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
    EXPECT_EQ(Processed(chain, "ab"), "**");
}

TEST(CParseChain, ControlsComeOutInTextOrderAndUnparsedTextIsDropped) {
    CParseChain noTail;
    noTail.Append(std::make_shared<CBannedString>("no", "#"));
    std::vector<CRefPtr<CControl>> list;
    noTail.Parse(list, "yes no yes");
    EXPECT_TRUE(list.empty());   // nothing takes the text around the mask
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
    EXPECT_EQ(joined, "[a ][** b]");
    // An empty text yields one control of empty text.
    list.clear();
    chain.Parse(list, "");
    ASSERT_EQ(list.size(), 1u);
}

TEST(CParseChain, LongTextsOfManyWordsDoNotNest) {
    const CParseChain chain = BannedChain({"x"});
    const std::string text(20000, 'x');
    EXPECT_EQ(Processed(chain, text), std::string(text.size(), '*'));
}

TEST(CParseChain, LoadsBannedWordsFromATable) {
    CParseChain chain;
    ASSERT_TRUE(chain.LoadBannedWordsFromText("ID,Banned\r\n1,bad\r\n2,\xB0\xA1\r\n"));
    EXPECT_EQ(chain.GetCount(), 3u);   // two masks and the display parser
    EXPECT_EQ(Processed(chain, "a bad \xB0\xA1!"), "a *** **!");

    CParseChain refused;
    refused.Append(std::make_shared<CDisplayContentParse>());
    EXPECT_FALSE(refused.LoadBannedWordsFromText("ID,Word\r\n1,bad\r\n"));
    EXPECT_FALSE(refused.LoadBannedWords("no/such/banned.csv"));
    EXPECT_EQ(refused.GetCount(), 1u);   // left as it was
    EXPECT_EQ(Processed(refused, "bad"), "bad");
}

}  // namespace
