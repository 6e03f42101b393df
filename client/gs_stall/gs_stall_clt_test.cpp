// The stall client in the client-system harness: the two copies filled from
// the server's stall and page events, the requests on the wire with their
// refusals (closed stalls, the player's own id, locked slots, an open own
// stall), the bag slot locks, the slogan's wire limit and the cost of a part
// of a stack.
#include "gs_stall_test_fixture.h"

namespace stall_client_test {

TEST(StallPartCost, IsTheCeilingOfTheShareInSinglePrecision) {
    struct Case {
        uint32_t n, c, p, cost;
    };
    const Case cases[] = {
        {1, 3, 10, 4},
        {3, 3, 10, 10},
        {1, 5, 101, 21},
        {9, 11, 77, 63},
        {2, 3, 4000000000u, 2666666752u},
        {0, 3, 10, 0},
        {5, 5, 0, 0},
        {3, 3, 4294967295u, 4294967295u},   // the whole stack at the top price: saturated, not wrapped
        {1, 0, 10, 10},                      // no stack count: the whole price, never a division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " of " + std::to_string(c.c) + " at " + std::to_string(c.p));
        EXPECT_EQ(StallPartCost(c.n, c.c, c.p), c.cost);
    }
}

TEST(StallSloganCut, NeverSplitsADoubleByteCharacter) {
    EXPECT_EQ(CGSStallClt::CutText("abc", 3), "abc");
    EXPECT_EQ(CGSStallClt::CutText("abcd", 3), "abc");
    // "a" then two double-byte characters: at 4 bytes the second would be split.
    EXPECT_EQ(CGSStallClt::CutText("a\xC4\xE3\xBA\xC3", 4), "a\xC4\xE3");
    EXPECT_EQ(CGSStallClt::CutText("a\xC4\xE3\xBA\xC3", 5), "a\xC4\xE3\xBA\xC3");
    // A lead byte at the very end counts alone.
    EXPECT_EQ(CGSStallClt::CutText("ab\xC4", 2), "ab");
}

TEST_F(StallClientTest, ARefreshFillsTheCopyOfItsHolderAndRaisesOnlyItsEvent) {
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, StallBytes(me, {{9, 501, 300, BLADE}, {4, 502, 20, HERB, 5}}));
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshStall"});
    EXPECT_EQ(OwnKeys(), (std::vector<uint32_t>{4, 9})) << logText;
    EXPECT_EQ(stall->GetStallItemPrice(9), 300u);
    ASSERT_NE(stall->GetStallItem(4), nullptr);
    EXPECT_EQ(stall->GetStallItem(4)->m_Count, 5);
    EXPECT_TRUE(OtherKeys().empty());

    counter.events.clear();
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}));
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStall"});
    EXPECT_EQ(stall->GetOtherStallOwnerId(), uint32_t(SELLER));
    EXPECT_EQ(OtherKeys(), std::vector<uint32_t>{3});
    EXPECT_EQ(stall->GetOtherStallItemPrice(3), 99u);
    EXPECT_EQ(stall->GetOtherStallItemPrice(4), 0u);
    EXPECT_EQ(stall->GetOtherStallItem(9), nullptr);
    EXPECT_EQ(OwnKeys(), (std::vector<uint32_t>{4, 9}));

    // A key of 0 is kept but ends the walk at once.
    Refresh(SELLER, StallBytes(SELLER, {{0, 700, 1, BLADE}, {2, 701, 1, BLADE}}));
    EXPECT_TRUE(OtherKeys().empty());

    // ClearOtherStall releases the items and keeps the owner.
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}));
    EXPECT_TRUE(stall->ClearOtherStall());
    EXPECT_TRUE(OtherKeys().empty());
    EXPECT_EQ(stall->GetOtherStallOwnerId(), uint32_t(SELLER));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(StallClientTest, ALyingOrCutStallIsReadAsEmptyAndStillRaisesItsRefresh) {
    const SWire whole = StallBytes(SELLER, {{3, 700, 99, HERB, 2}, {5, 701, 7, BLADE}});
    Refresh(SELLER, whole);
    ASSERT_EQ(OtherKeys().size(), 2u);
    for (size_t keep : {size_t(0), size_t(4), size_t(10), whole.bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        counter.events.clear();
        Refresh(SELLER, Cut(whole, keep));
        EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStall"});
        EXPECT_TRUE(OtherKeys().empty());
        Refresh(SELLER, whole);
    }
    // A count far past the bytes left is refused before anything is read.
    counter.events.clear();
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}, 0x7FFFFFFF));
    EXPECT_TRUE(OtherKeys().empty());
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStall"});
    // A key twice: refused whole.
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB}, {3, 701, 1, BLADE}}));
    EXPECT_TRUE(OtherKeys().empty());
}

TEST_F(StallClientTest, MessagePagesGoToTheCopyOfTheirHolder) {
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, PageBytes({{"Ann", "hello"}, {"Bob", "cheaper?"}}), "daz_view_stall_talk");
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshStallTalk"});
    ASSERT_EQ(stall->GetStallTalkPage().items.size(), 2u);
    EXPECT_EQ(stall->GetStallTalkPage().items[1].strFirst, "Bob");
    counter.events.clear();
    Refresh(SELLER, PageBytes({{"Cid", "hi"}}), "daz_view_stall_talk");
    EXPECT_EQ(counter.events, std::vector<std::string>{"RefreshOtherStallTalk"});
    EXPECT_EQ(stall->GetOtherStallTalkPage().items.size(), 1u);
    EXPECT_EQ(stall->GetStallTalkPage().items.size(), 2u);
    // A page that says more messages than its bytes hold is read as empty.
    SWire lying = PageBytes({{"Cid", "hi"}});
    lying.bytes[0] = 0xFF, lying.bytes[1] = 0xFF, lying.bytes[2] = 0xFF, lying.bytes[3] = 0x7F;
    Refresh(SELLER, lying, "daz_view_stall_talk");
    EXPECT_TRUE(stall->GetOtherStallTalkPage().items.empty());
    EXPECT_EQ(stall->GetOtherStallTalkPage().nCount, 0);
}

TEST_F(StallClientTest, AddingLocksTheSlotAfterTheSendAndOnlyWhileTheStallIsClosed) {
    const uint32_t blade = Give(BLADE, 0, 0);
    const uint32_t bound = Give(BOUND, 0, 1);
    const uint32_t herb = Give(HERB, 1, 0);
    EXPECT_FALSE(stall->AddStallItem(bound, 10));      // may not be traded
    EXPECT_FALSE(stall->AddStallItem(4242, 10));       // no such item
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Locked(blade));
    EXPECT_TRUE(stall->AddStallItem(blade, 10203));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_add_stall_item " + Hex32(blade) + " " + Hex32(10203)});
    EXPECT_TRUE(Locked(blade));
    // Its slot is locked now: a second add is refused.
    EXPECT_FALSE(stall->AddStallItem(blade, 1));
    EXPECT_TRUE(Sent().empty());

    // While the stall is open neither adding nor taking off sends.
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, StallBytes(me, {{1, blade, 10203, BLADE}}));
    user->SetStallState(true);
    EXPECT_FALSE(stall->AddStallItem(herb, 5));
    EXPECT_FALSE(stall->DelStallItem(1));
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Locked(herb));
    user->SetStallState(false);

    // Taking off sends the key and frees the slot; an unknown key is only logged.
    EXPECT_FALSE(stall->DelStallItem(77));
    ASSERT_NE(stallLog, nullptr);
    EXPECT_TRUE(stallLog->Contains("pItemIns"));
    EXPECT_TRUE(stall->DelStallItem(1));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_del_stall_item " + Hex32(1)});
    EXPECT_FALSE(Locked(blade));
}

TEST_F(StallClientTest, ClearingUnlocksEveryShownSlotAndAlwaysSends) {
    const uint32_t a = Give(BLADE, 0, 0), b = Give(HERB, 0, 1);
    ASSERT_TRUE(stall->AddStallItem(a, 1));
    ASSERT_TRUE(stall->AddStallItem(b, 2));
    const uint32_t me = uint32_t(user->GetId());
    Refresh(me, StallBytes(me, {{1, a, 1, BLADE}, {2, b, 2, HERB}}));
    (void)Sent();
    // Also while the stall is open.
    user->SetStallState(true);
    EXPECT_TRUE(stall->ClearStall());
    EXPECT_FALSE(Locked(a));
    EXPECT_FALSE(Locked(b));
    EXPECT_TRUE(OwnKeys().empty());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_clear_stall"});
    EXPECT_TRUE(stall->ClearStall());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_clear_stall"});
}

TEST_F(StallClientTest, LookingBuyingAndWritingNeedAKnownHolderWithAnOpenStall) {
    Other(SELLER, "Seller", true);
    Other(CLOSED, "Closed", false);
    const uint32_t me = uint32_t(user->GetId());
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string sent;   // empty: nothing
        bool notOpen;       // "msg_stall12" posted
    };
    const std::vector<Case> cases = {
        {"own id", [&] { return stall->ViewOtherStall(me); }, "", false},
        {"unknown", [&] { return stall->ViewOtherStall(999); }, "", false},
        {"closed", [&] { return stall->ViewOtherStall(CLOSED); }, "", true},
        {"view", [&] { return stall->ViewOtherStall(SELLER); }, "vuv_view_other_stall " + Hex32(SELLER), false},
        {"talk closed", [&] { return stall->ViewStallTalk(CLOSED); }, "", true},
        {"talk", [&] { return stall->ViewStallTalk(SELLER); }, "vuv_view_stall_talk " + Hex32(SELLER), false},
        {"own page, closed", [&] { return stall->ViewStallTalk(me); }, "", true},
        {"clear page, closed", [&] { return stall->ClearStallTalk(); }, "", true},
        {"write null", [&] { return stall->AddStallTalkPageItem(SELLER, nullptr); }, "", false},
        {"write", [&] { return stall->AddStallTalkPageItem(SELLER, "hi"); },
         "vuv_add_stall_talk_page_item " + Hex32(SELLER) + " 03 00 68 69 00", false},
        {"buy from the box's holder", [&] { return stall->BuyStallItemFrom(SELLER, 3, 2); },
         "vuv_buy_stall_item " + Hex32(SELLER) + " " + Hex32(3) + " " + Hex32(2), false},
        {"buy, no stall looked at", [&] { return stall->BuyStallItem(3, 0); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), !c.sent.empty());
        const std::vector<std::string> out = Sent();
        if (c.sent.empty()) {
            EXPECT_TRUE(out.empty());
        } else {
            EXPECT_EQ(out, std::vector<std::string>{c.sent});
        }
        EXPECT_EQ(Chats(), c.notOpen ? std::vector<std::string>{"not open"} : std::vector<std::string>{});
    }
    // The other stall's holder by default.
    Refresh(SELLER, StallBytes(SELLER, {{3, 700, 99, HERB, 2}}));
    EXPECT_TRUE(stall->BuyStallItem(3, 0));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_buy_stall_item " + Hex32(SELLER) + " " + Hex32(3) + " " + Hex32(0)});
    // With the own stall open, the own page may be asked for and cleared.
    user->SetStallState(true);
    EXPECT_TRUE(stall->ViewStallTalk(me));
    EXPECT_TRUE(stall->ClearStallTalk());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"vuv_view_stall_talk " + Hex32(me), "vuv_clear_stall_talk"}));
}

TEST_F(StallClientTest, OpeningAsksTheSharedTestAndSaysWhyItRefuses) {
    user->GetAttr().Level = 9;
    EXPECT_FALSE(stall->OpenStall());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Chats(), std::vector<std::string>{"level 10 needed"});
    user->GetAttr().Level = 10;
    EXPECT_TRUE(stall->OpenStall());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_open_stall"});
    // Opening changes nothing here: the server sets the flag.
    EXPECT_FALSE(user->IsStall());
    EXPECT_TRUE(stall->CloseStall());
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_close_stall"});
    EXPECT_TRUE(Chats().empty());
}

TEST_F(StallClientTest, TheSloganFitsTheWireAndAnEmptyOneSendsNothing) {
    EXPECT_FALSE(stall->SetSlogan(nullptr));
    EXPECT_FALSE(stall->SetSlogan(""));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(stall->GetMaxSloganTextSize(), 127) << "the configured 128 with the terminator would not fit";
    EXPECT_TRUE(stall->SetSlogan("cheap"));
    EXPECT_EQ(Sent(), std::vector<std::string>{"vuv_set_slogan 06 00 63 68 65 61 70 00"});
    // 126 bytes then a double-byte character: the character is left out whole.
    std::string slogan(126, 'a');
    slogan += "\xC4\xE3";
    EXPECT_TRUE(stall->SetSlogan(slogan.c_str()));
    ASSERT_EQ(sent.size(), sentRead + 1);
    const std::vector<uint8_t>& bytes = sent.back().bytes;
    ASSERT_GE(bytes.size(), 7u);
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 127) << "126 bytes and the terminator";
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 'a');
}

struct ClosedStallTest : StallClientTest {
    std::string StallScript() const override { return "OpenFlag = 0\n"; }
    bool WithDesktop() const override { return true; }
};

TEST_F(ClosedStallTest, AClosedSystemStartsWithoutWindows) {
    EXPECT_EQ(stall->GetOpenFlag(), 0);
    EXPECT_EQ(stall->GetUi(), nullptr);
}

}  // namespace stall_client_test
