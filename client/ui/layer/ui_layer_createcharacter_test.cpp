/*
 * Exercises the create-role screen from two sides. The name rules and the model index are called
 * as plain static functions, while the message tests show the layer inside a started UI root,
 * press its widgets or send an engine event, and read the message box that results. Each message
 * case closes the boxes of the case before it, so the counts concern one action.
 */
#include "ui_layer_createcharacter.h"

#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "ui_test_util.h"
#include "ui_text.h"

#include <string>

namespace {

using Check = UiLayerCreateCharacter::ENameCheck;

class UiLayerCreateTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(StartRoot());
        // The layer can be fetched only after StartRoot has succeeded, hence the order of the
        // asserts.
        m_pLayer = dynamic_cast<UiLayerCreateCharacter*>(m_root->GetLayer(UiMain::LAYER_CREATE));
        ASSERT_NE(m_pLayer, nullptr);
    }
    UiLayerCreateCharacter* m_pLayer = nullptr;
};

TEST_F(UiLayerCreateTest, NameRules) {
    const struct {
        // Some names are joined from two literals because a hex escape swallows every hex digit
        // after it: "\x01c" would be the single byte 0x1C.
        std::string name;
        Check check;
    } cases[] = {
        {"ab", Check::Length},
        {std::string(17, 'a'), Check::Length},
        {"abc", Check::Ok},
        {std::string(16, 'a'), Check::Ok},
        {"a_bc", Check::Character},
        {"ab c", Check::Character},
        {"a@bc", Check::Ok},
        {"ab9Z", Check::Ok},
        {"\xC4\xE3\xBA\xC3", Check::Ok},            // two double-byte characters
        {"ab\xC4\x5F", Check::Ok},                   // a trail byte that looks like '_' goes with its lead
        {"abc\xC4", Check::Ok},                      // a lead byte last: the scan stops at the end
        {std::string("ab\x01") + "c", Check::Character},
        {"ab\tc", Check::Character},
        {"ab\x7f" "c", Check::Character},
        {"a:bc", Check::Character},
        {"a{bc", Check::Character},
        {"a~bc", Check::Character},
        {"a[bc", Check::Character},
        {"a/bc", Check::Character},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(UiLayerCreateCharacter::CheckName(c.name), c.check);
    }
}

TEST_F(UiLayerCreateTest, AcceptRefusesBadNamesWithTheirMessage) {
    m_root->ShowLayer(UiMain::LAYER_CREATE);
    const struct {
        const char* name;
        const char* key;
    } cases[] = {{"ab", "msg_login7"}, {"ab c", "msg_login12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)m_desktop->CloseMessageBoxes();
        W("layCreateChar.frNewChar.edbCharName")->SetText(c.name);
        Click("layCreateChar.btAccept");
        EXPECT_EQ(BoxText(), UiText(c.key));
        // Exactly one box also proves that the previous case's box is gone.
        EXPECT_EQ(VisibleBoxes(), 1);
        EXPECT_TRUE(W("layCreateChar.btAccept")->IsEnabled()) << "a refused name sends nothing";
    }
}

TEST_F(UiLayerCreateTest, ModelIndexAndCreateResults) {
    // (3 x 2 + 1) x 5 + 2 = 37; the highest choice gives (4 x 2 + 1) x 5 + 4 = 49.
    EXPECT_EQ(UiLayerCreateCharacter::ModelIndex(3, 1, 2), 37);
    EXPECT_EQ(UiLayerCreateCharacter::ModelIndex(0, 0, 0), 0);
    EXPECT_EQ(UiLayerCreateCharacter::ModelIndex(4, 1, 4), 49);
    m_root->ShowLayer(UiMain::LAYER_CREATE);
    const struct {
        int8_t result;
        const char* key;
    } cases[] = {{0, ""}, {1, "msg_login5"}, {5, "msg_login11"}, {2, "msg_login6"}, {-1, "msg_login6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.result));
        (void)m_desktop->CloseMessageBoxes();
        // Going through the broadcast tests the layer's subscription along with its key table.
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evCreateRole, c.result);
        EXPECT_EQ(VisibleBoxes(), *c.key ? 1 : 0);
        if (*c.key) {
            EXPECT_EQ(BoxText(), UiText(c.key));
        }
    }
}

}  // namespace
