/*
 * Checks the NPC dialogue page and the hyperlink commands inside its entries, mostly by comparing
 * exact text. The dialogues are built with a null owner, so no creature or world is needed.
 * Entries go in first, then GetText, GetFlags or GetAutoCommand read them back; one test also
 * writes the document to a packet and reads it into a second dialogue that plays the client. The
 * remaining checks pin down name rules, buffer limits and the command texts the parser refuses.
 */
#include "interactive.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using NInteractive::CStringEntry;
using NInteractive::LinkLine;
using NInteractive::ParseLinkCommand;
using NInteractive::SLinkCommand;

// A fragment that depends on the user, as the task entries write.
class CTaskLikeEntry : public CInteractive::CEntry {
public:
    CTaskLikeEntry() : CEntry("task", true) {}
    bool GetEntryText(CGameCreature*, int32_t userId, char* buffer, int32_t size) override {
        const std::string text = LinkLine("Quest <" + std::to_string(userId) + ">",
                                          "task:Doing?id=" + std::to_string(userId) + "&npc=9");
        // Length plus one must stay below size, so a text of 9 characters needs a buffer of 11.
        // The 64-bit cast keeps the comparison signed.
        if (int64_t(text.size()) + 1 >= size) return false;
        text.copy(buffer, text.size());
        // std::string::copy writes no terminator, so it is added by hand.
        buffer[text.size()] = 0;
        return true;
    }
    bool CanAutoSelect() override { return true; }
};

TEST(Interactive, NamesAreUniqueAndCaseSensitive) {
    CInteractive dialog(nullptr);
    EXPECT_TRUE(dialog.IsEmpty());
    EXPECT_TRUE(dialog.AddEntry("shop", "<Line/>", false));
    EXPECT_TRUE(dialog.AddEntry("Shop", "<Line/>", false));
    EXPECT_FALSE(dialog.AddEntry("shop", "x", false));
    auto* duplicate = new CStringEntry("shop", "y", false);
    EXPECT_FALSE(dialog.AddEntry(duplicate));
    delete duplicate;   // a refused entry stays with the caller
    EXPECT_EQ(dialog.GetEntryCount(), 2);
    EXPECT_TRUE(dialog.RemoveEntry("Shop"));
    EXPECT_TRUE(dialog.RemoveEntry("shop"));
    EXPECT_FALSE(dialog.RemoveEntry("shop"));
    EXPECT_TRUE(dialog.IsEmpty());
}

TEST(Interactive, DocumentJoinsFragmentsAndEscapesNames) {
    CInteractive dialog(nullptr);
    ASSERT_TRUE(dialog.AddEntry("bank", LinkLine("Bank", "bank:show"), false));
    dialog.AppendEntry(new CTaskLikeEntry());
    char text[CInteractive::TEXT_SIZE];
    ASSERT_TRUE(dialog.GetText(42, text, sizeof text));
    EXPECT_EQ(std::string(text),
              "<Line><Items> <Item type=\"TEXT\" text=\"Bank\" hlink=\"String:bank:show\" /> </Items></Line>"
              "<br/>"
              "<Line><Items> <Item type=\"TEXT\" text=\"Quest &lt;42&gt;\" "
              "hlink=\"String:task:Doing?id=42&amp;npc=9\" /> </Items></Line>");
    // Both entries keep the default flags of 1, and together they still give 1, not 2.
    EXPECT_EQ(dialog.GetFlags(42), 1);

    qv_base::QvMemPacket packet(64000, 0);
    packet.BeginWrite();
    ASSERT_TRUE(dialog.Serialize(&packet, 42, false));
    packet.BeginRead();
    CInteractive client(nullptr);
    // This entry is here to be replaced: the expected text below has no trace of it.
    ASSERT_TRUE(client.AddEntry("talk", "<Line/>", false));
    ASSERT_TRUE(client.Serialize(&packet, 42, false));
    char shown[CInteractive::TEXT_SIZE];
    // Another user id still gets the text written for 42, because the client shows the received
    // document instead of asking entries.
    ASSERT_TRUE(client.GetText(7, shown, sizeof shown));
    EXPECT_EQ(std::string(shown), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText>") + text +
                                      "</UiRichText>");
}

TEST(Interactive, FragmentsThatDoNotFitEndTheDocument) {
    CInteractive dialog(nullptr);
    dialog.AddEntry("a", "12345", false);
    dialog.AddEntry("b", "x", false);
    char text[10];
    // "12345" leaves 5 bytes: too few for "<br/>" and another fragment.
    ASSERT_TRUE(dialog.GetText(1, text, sizeof text));
    EXPECT_STREQ(text, "12345");

    CInteractive exact(nullptr);
    exact.AddEntry("a", "1234", false);
    char small[5];
    EXPECT_FALSE(exact.GetText(1, small, sizeof small));   // length + 1 must be below the size
}

TEST(Interactive, AutoCommandOfTheSingleEntry) {
    CInteractive dialog(nullptr);
    dialog.AddEntry("bank", LinkLine("Bank", "bank:show"), true);
    EXPECT_TRUE(dialog.IsAutoSelect());
    std::string command;
    EXPECT_TRUE(dialog.GetAutoCommand(1, command));
    EXPECT_EQ(command, "bank:show");

    CInteractive plain(nullptr);
    plain.AddEntry("talk", "<Line/>", true);
    // The fragment holds no hyperlink, so the result is false, yet the string has been overwritten
    // with the fragment. Callers must test the result, not the string.
    EXPECT_FALSE(plain.GetAutoCommand(1, command));
    EXPECT_EQ(command, "<Line/>");

    // Both entries allow auto-selection, but with two of them there is no single choice left.
    dialog.AddEntry("talk", "<Line/>", true);
    EXPECT_FALSE(dialog.IsAutoSelect());
    EXPECT_FALSE(dialog.GetAutoCommand(1, command));
}

TEST(Interactive, LinkCommandsParse) {
    SLinkCommand cmd;
    ASSERT_TRUE(ParseLinkCommand("String:task:TryAccept?id=12&npc=3", &cmd));
    EXPECT_EQ(cmd.m_strSystem, "task");
    EXPECT_EQ(cmd.m_strOperation, "TryAccept");
    EXPECT_EQ(cmd.Arg("id"), "12");
    EXPECT_EQ(cmd.Arg("npc"), "3");
    ASSERT_TRUE(ParseLinkCommand("pet:NA?NA=0", &cmd));
    EXPECT_EQ(cmd.m_strSystem, "pet");
    EXPECT_EQ(cmd.Arg("NA"), "0");
    // The same struct is reused, so this also shows that arguments of the previous parse are
    // cleared.
    ASSERT_TRUE(ParseLinkCommand("bank:show", &cmd));
    EXPECT_TRUE(cmd.m_Args.empty());
    // In order: no text, no operation, empty system, empty operation, argument without "=",
    // argument without a name, and a trailing "&" that starts an empty argument.
    for (const char* bad : {"", "bank", ":show", "bank:", "task:Doing?id", "task:Doing?=3", "task:Doing?id=1&"})
        EXPECT_FALSE(ParseLinkCommand(bad, &cmd)) << bad;
}

}  // namespace
