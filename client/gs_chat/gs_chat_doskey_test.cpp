/*
 * Drives the recall engine with direct adds, typed characters and keys, then compares the
 * resulting text and selection. The fixture gives its three engines one in-memory display, so a
 * test sees typing and engine output in the same place. Each typed character goes into the display
 * first and its key to the engine second; the engine answers by writing through that display. Most
 * entries are added while the engine is inactive, before activation starts the recall. The last
 * test uses the toolkit's edit box instead, to check that a suggestion becomes the box's own
 * selection.
 */
#include "gs_chat_doskey.h"

#include "qvui_edit_harness.h"
#include "qvui_editbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One line of text with a selection, typed into as an edit box would be:
// a typed character replaces the selection. It records what the engine
// wrote as the box's display does, so IsChanged tells typing apart.
class CFakeDisplay final : public IDoskeyDisplayImp {
public:
    void SetText(const std::string& text) override {
        m_strText = text;
        m_nSelStart = m_nSelEnd = text.size();
        Record(0, "");
    }
    std::string GetText() override { return m_strText; }
    std::string GetSelectedText() override { return m_strText.substr(m_nSelStart, m_nSelEnd - m_nSelStart); }
    void InsertSelected(const std::string& text) override {
        m_strText.replace(m_nSelStart, m_nSelEnd - m_nSelStart, text);
        m_nSelEnd = m_nSelStart + text.size();
        Record(m_nSelStart, text);
    }
    // Compares the text, the selection start and the selected text with the last recorded write.
    // After "\w[ave]" the record is "\wave", column 2, "ave"; typing h leaves "\wh" with the
    // cursor at 3, so the answer is true.
    bool IsChanged() override {
        return m_strText != m_strWhole || m_nSelStart != m_nColumn || GetSelectedText() != m_strInserted;
    }
    // A selection goes as a whole, otherwise one byte goes, which is enough for the ASCII texts
    // used here. The result is recorded, so the engine's own deletion does not count as typing.
    void DeleteBack() override {
        if (m_nSelEnd > m_nSelStart) {
            m_strText.erase(m_nSelStart, m_nSelEnd - m_nSelStart);
        } else if (m_nSelStart > 0) {
            m_strText.erase(--m_nSelStart, 1);
        }
        m_nSelEnd = m_nSelStart;
        Record(m_nSelStart, "");
    }
    // The player types one character (the selection goes).
    void Type(char c) {
        // Nothing is recorded here, which is what lets IsChanged notice the player.
        m_strText.replace(m_nSelStart, m_nSelEnd - m_nSelStart, 1, c);
        m_nSelEnd = ++m_nSelStart;
    }
    // Text and selection as "text[selected]".
    std::string Shown() const {
        return m_strText.substr(0, m_nSelStart) + "[" + m_strText.substr(m_nSelStart, m_nSelEnd - m_nSelStart) +
               "]" + m_strText.substr(m_nSelEnd);
    }

private:
    void Record(size_t column, const std::string& inserted) {
        m_strWhole = m_strText;
        m_nColumn = column;
        m_strInserted = inserted;
    }
    std::string m_strText;
    size_t m_nSelStart = 0, m_nSelEnd = 0;
    std::string m_strWhole, m_strInserted;
    size_t m_nColumn = 0;
};

struct DoskeyTest : testing::Test {
    std::shared_ptr<CFakeDisplay> display = std::make_shared<CFakeDisplay>();
    // As the chat window makes them.
    CDoskey history{false, true, true, true, false};
    // Unlike the history, these two complete typed text and keep just one of equal entries.
    CDoskey emotes{true, true, true, false, false};
    CDoskey targets{true, true, true, false, false};

    void SetUp() override {
        for (CDoskey* engine : {&history, &emotes, &targets}) engine->SetDisplay(display);
    }
    void TypeInto(CDoskey& engine, const std::string& text) {
        for (char c : text) {
            // OnKey is for a key the box already took, so the character goes in first. The cast
            // keeps a byte above 127 from becoming a negative key.
            display->Type(c);
            engine.OnKey(uint8_t(c));
        }
    }
};

TEST_F(DoskeyTest, HistoryRecallsNewestFirstAndGivesBackTheTypedText) {
    history.SetActive(false);
    for (const char* sent : {"first", "second", "third"}) history.Add(sent, true);
    history.SetActive(true);
    TypeInto(history, "draft");
    // The list is now slot, third, second, first. The typed draft is kept in the slot, where the
    // second Next finds it again.
    history.Previous();
    EXPECT_EQ(display->GetText(), "third");
    history.Previous();
    EXPECT_EQ(display->GetText(), "second");
    history.Next();
    EXPECT_EQ(display->GetText(), "third");
    history.Next();
    EXPECT_EQ(display->GetText(), "draft");
    // Past the oldest the oldest stays.
    for (int i = 0; i < 5; ++i) history.Previous();
    // Three steps lead from the draft to the oldest entry; the other two change nothing.
    EXPECT_EQ(display->GetText(), "first");
    // The history completes nothing.
    display->SetText("");
    // These letters begin "third", which a completing engine would offer as "ird" behind the
    // cursor.
    TypeInto(history, "th");
    EXPECT_EQ(display->Shown(), "th[]");
}

TEST_F(DoskeyTest, SendingTheSameTextTwiceKeepsBothButATargetOnce) {
    history.SetActive(false);
    history.Add("hi", true);
    history.Add("hi", true);
    EXPECT_EQ(history.GetEntries(), (std::vector<std::string>{"", "hi", "hi"}));
    targets.SetActive(false);
    targets.Add("/ann", true);
    targets.Add("/bob", true);
    targets.Add("/ann", true);
    EXPECT_EQ(targets.GetEntries(), (std::vector<std::string>{"", "/ann", "/bob"}));
    // A capped list keeps the newest names.
    targets.SetMaxEntries(2);
    targets.Add("/cid", true);
    // The limit does not count the slot, so a third name pushes out /bob, the oldest.
    EXPECT_EQ(targets.GetEntries(), (std::vector<std::string>{"", "/cid", "/ann"}));
}

TEST_F(DoskeyTest, AddsWhileActiveWaitForTheNextActivation) {
    targets.AddDeferred("/ann", true);
    // A new engine starts active, so the add waits and the list holds just the slot.
    EXPECT_EQ(targets.GetEntries().size(), 1u);
    targets.SetActive(true);
    // Activating an engine that is already active still performs the waiting add.
    EXPECT_EQ(targets.GetEntries(), (std::vector<std::string>{"", "/ann"}));
    targets.SetActive(false);
    targets.AddDeferred("/bob", true);
    EXPECT_EQ(targets.GetEntries(), (std::vector<std::string>{"", "/bob", "/ann"}));
}

TEST_F(DoskeyTest, EmoteCompletesBehindTheCursorAndEnterKeepsIt) {
    emotes.SetActive(false);
    for (const char* command : {"\\hug", "\\happy", "\\wave"}) emotes.Add(command, true);
    emotes.SetActive(true);
    TypeInto(emotes, "\\w");
    EXPECT_EQ(display->Shown(), "\\w[ave]");
    // Typing on replaces the suggestion and completes again.
    TypeInto(emotes, "h");
    EXPECT_EQ(display->Shown(), "\\wh[]");
    display->SetText("");
    TypeInto(emotes, "\\h");
    const std::string first = display->Shown();
    // Both commands match \h, and the test leaves open which one is offered first.
    EXPECT_TRUE(first == "\\h[appy]" || first == "\\h[ug]") << first;
    // Up and down walk the suggestions.
    emotes.Previous();
    EXPECT_NE(display->Shown(), first);
    emotes.Next();
    EXPECT_EQ(display->Shown(), first);
    emotes.OnKey(CDoskey::KEY_ENTER);
    // Cuts the brackets out of the shown form: "\h[appy]" has 8 characters, so substr(3, 4) gives
    // "appy" and the expected result is "\happy[]", the suggestion kept and nothing selected.
    EXPECT_EQ(display->Shown(), first.substr(0, 2) + first.substr(3, first.size() - 4) + "[]");
}

TEST_F(DoskeyTest, AnExactCommandThatMatchesNothingElseShowsNoSuggestion) {
    emotes.SetActive(false);
    for (const char* command : {"\\hug", "\\wave"}) emotes.Add(command, true);
    emotes.SetActive(true);
    TypeInto(emotes, "\\hug");
    EXPECT_EQ(display->Shown(), "\\hug[]");
    // A null list must end the test here, because the next line dereferences it.
    ASSERT_NE(emotes.GetMatchList(), nullptr);
    EXPECT_FALSE(emotes.GetMatchList()->IsActive());
}

// The engine on a real edit box: the suggestion is the box's selection.
TEST(DoskeyOnEditBox, SuggestionIsSelectedInTheBox) {
    ui::QvUiEditHarness harness;
    ui::QvUiEditBox* box = harness.MakeBox({0, 0, 299, 19});
    ASSERT_NE(box, nullptr);
    CDoskey emotes(true, true, true, false, false);
    emotes.SetDisplay(std::make_shared<IDoskeyKyvoImp>(box));
    emotes.SetActive(false);
    emotes.Add("\\wave", true);
    emotes.Add("\\wink", true);
    emotes.SetActive(true);
    box->SetText("\\wa");
    // The text was set in one go, so just the key of its last character is reported. \wa rules out
    // \wink and leaves "ve" of \wave to be selected.
    emotes.OnKey('a');
    EXPECT_EQ(box->GetText(), "\\wave");
    EXPECT_EQ(box->GetSelectedText(), "ve");
    emotes.OnKey(CDoskey::KEY_ENTER);
    EXPECT_EQ(box->GetText(), "\\wave");
    EXPECT_EQ(box->GetSelectedText(), "");
    box->Release();
}

}  // namespace
