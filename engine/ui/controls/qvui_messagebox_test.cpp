/*
 * Runs the message box against a test desktop and checks its geometry, its place in the desktop's
 * lists and the events it reports. The fixture lays out a system template, and Box() builds a box
 * from it with a log watching its three event slots. Tests then show and close the box and compare
 * the log, where an entry such as "ok:43" joins the slot's label and the event code. Since a close
 * removes all handlers, the log sees just the first showing of each box.
 */
#include "qvui_messagebox.h"

#include "qvui_button.h"
#include "qvui_controls_test_support.h"
#include "qvui_widgetcontainer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ui {
namespace {

// The system template as the start file lays it out: a frame from x 100 to
// 399 with two background labels, the message and a 60-pixel OK and Cancel.
class QvUiMessageBoxTest : public UiControlsTest {
protected:
    // The base fixture has to be set up first, since the template is added to its desktop and the
    // parts are made with its help.
    void SetUp() override {
        UiControlsTest::SetUp();
        m_pTemplate = AddSystemTemplate(UI_TYPE_FORM, "$MessageBox", {100, 100, 399, 249});
        ASSERT_NE(m_pTemplate, nullptr);
        m_pTemplate->ModifyFlag(0, Flag::Show);   // templates are not shown themselves
        struct Part {
            int32_t type;
            const char* name;
            SUiRect rect;
        };
        // The buttons differ in width on purpose of the layout checks: OK is 60 pixels (120 to
        // 179) and Cancel 70 (300 to 369), both edges included.
        const Part parts[] = {
            {UI_TYPE_LABEL, "$Bk1", {100, 100, 399, 249}},
            {UI_TYPE_LABEL, "$Bk2", {110, 130, 389, 199}},
            {UI_TYPE_EDIT_BOX, "$Message", {110, 130, 389, 199}},
            {UI_TYPE_BUTTON, "$Ok", {120, 210, 179, 233}},
            {UI_TYPE_BUTTON, "$Cancel", {300, 210, 369, 233}},
        };
        for (const Part& p : parts) {
            QvUiWidget* w = MakeOwned(p.type, p.name, p.rect);
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(m_pTemplate->AddChild(w));
            // The template holds the part from here on, so the reference gained by making it is
            // given up.
            w->Release();
        }
    }
    void TearDown() override {
        // Boxes go before the base fixture, because their destructor still uses the services and
        // the desktop to detach handlers and leave the top-render list.
        m_boxes.clear();
        UiControlsTest::TearDown();
    }
    // Returns null when Init fails. The box lives on the heap behind a unique_ptr, so the returned
    // pointer stays valid while m_boxes grows, until TearDown.
    QvUiMessageBox* Box() {
        auto box = std::make_unique<QvUiMessageBox>(m_services);
        if (!box->Init()) return nullptr;
        m_log.Watch(box->GetOkEvent(), "ok");
        m_log.Watch(box->GetCancelEvent(), "cancel");
        m_log.Watch(box->GetCloseEvent(), "close");
        return m_boxes.emplace_back(std::move(box)).get();
    }
    // Hands the character straight to the frame, so these tests do not depend on how the desktop
    // routes keys to the focused widget.
    void Escape(QvUiMessageBox* box) {
        SUiEventArgs escape(UI_EVENT_CHAR, 27);
        box->GetFrame()->OnChar(&escape);
    }

    QvUiWidget* m_pTemplate = nullptr;
    std::vector<std::unique_ptr<QvUiMessageBox>> m_boxes;
};

TEST_F(QvUiMessageBoxTest, InitBuildsTheWindowFromTheTemplates) {
    QvUiMessageBox* box = Box();
    ASSERT_NE(box, nullptr);
    QvUiWidget* frame = box->GetFrame();
    EXPECT_EQ(frame->GetRect(), (SUiRect{100, 100, 399, 249}));
    EXPECT_TRUE(frame->GetFlag() & Flag::KeyboardEvent);
    EXPECT_TRUE(m_desktop->m_pTopRender->Contains(frame->GetId()));
    // Title bar, then Bk1, Bk2, message, OK, Cancel.
    auto* children = frame->GetChildren();
    ASSERT_EQ(children->GetCount(), 6);
    EXPECT_EQ(children->GetAt(4), box->GetOkButton());
    EXPECT_EQ(children->GetAt(5), box->GetCancelButton());
    // Until Setup runs, the buttons keep the template's places; the computed ones are covered by
    // ButtonPlaces.
    EXPECT_EQ(box->GetCancelButton()->GetRect(), (SUiRect{300, 210, 369, 233}));
    EXPECT_EQ(box->GetShown(), 0);
}

TEST_F(QvUiMessageBoxTest, InitFailsWithoutATemplate) {
    for (const char* missing : {"$laySystem.$MessageBox.$Cancel", "$laySystem.$MessageBox.$Bk2",
                                "$laySystem.$MessageBox.$Message"}) {
        SCOPED_TRACE(missing);
        QvUiWidget* part = m_desktop->FindWidget(missing);
        ASSERT_NE(part, nullptr);
        // The extra reference keeps the part alive while it is out of the template. It is put back
        // at the end of each round, so just one part is missing at a time. Each failed box is also
        // destroyed there, which exercises the destructor on a half-built window.
        part->AddRef();
        ASSERT_TRUE(m_pTemplate->RemoveChild(part->GetId(), false));
        QvUiMessageBox box(m_services);
        EXPECT_FALSE(box.Init());
        ASSERT_TRUE(m_pTemplate->AddChild(part));
        part->Release();
    }
    // All parts are back in the template by now, so this failure comes from the frame's class
    // alone. The form class is restored at the end.
    m_factory->SetTypeClass(UI_TYPE_FORM, &QvUiTestLabel::s_classType);   // no frame of the template's class
    QvUiMessageBox box(m_services);
    EXPECT_FALSE(box.Init());
    m_factory->SetTypeClass(UI_TYPE_FORM, &QvUiTestForm::s_classType);
}

TEST_F(QvUiMessageBoxTest, ButtonPlaces) {
    struct Case {
        bool ok;
        bool cancel;
        int32_t okX;
        int32_t cancelX;
    };
    // A -1 marks a hidden button whose place is not checked. The 294 pins down that Cancel is
    // placed by OK's width: with its own 70 pixels it would start at 399 - 75 - 35 = 289.
    const Case cases[] = {
        {true, true, 145, 294},
        {true, false, 220, -1},
        {false, true, -1, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ok << c.cancel);
        QvUiMessageBox* box = Box();
        ASSERT_NE(box, nullptr);
        box->ShowModal("Leave the game?", "Exit", c.ok, c.cancel);
        if (c.okX >= 0) {
            EXPECT_EQ(box->GetOkButton()->GetRect().TopLeft(), (SUiPoint{c.okX, 210}));
        }
        if (c.cancelX >= 0) {
            EXPECT_EQ(box->GetCancelButton()->GetRect().TopLeft(), (SUiPoint{c.cancelX, 210}));
        }
        EXPECT_EQ(bool(box->GetOkButton()->GetFlag() & Flag::Show), c.ok);
        EXPECT_EQ(bool(box->GetCancelButton()->GetFlag() & Flag::Show), c.cancel);
        // Ends the showing, so this frame is no longer modal when the next case opens its own box.
        box->Close();
    }
}

TEST_F(QvUiMessageBoxTest, OutcomeEventOrder) {
    struct Case {
        const char* name;
        bool ok;
        bool cancel;
        std::function<void(QvUiMessageBox&)> close;
        std::vector<std::string> events;
    };
    // The click points fit the places after Setup, not the template's: OK then spans x 145 to 204
    // and Cancel 294 to 363, both from y 210 to 233. The two Escape cases differ only in the
    // buttons shown, which is what turns Cancel into OK.
    const std::vector<Case> cases = {
        {"OK clicked", true, true, [this](QvUiMessageBox& b) { Click(b.GetOkButton(), 150, 220); }, {"ok:43"}},
        {"Cancel clicked", true, true, [this](QvUiMessageBox& b) { Click(b.GetCancelButton(), 300, 220); },
         {"cancel:43"}},
        {"Escape with both buttons", true, true, [this](QvUiMessageBox& b) { Escape(&b); }, {"cancel:43"}},
        {"Escape with only OK", true, false, [this](QvUiMessageBox& b) { Escape(&b); }, {"ok:43"}},
        {"Close", true, true, [](QvUiMessageBox& b) { b.Close(); }, {"close:16"}},
        {"any hide without buttons", false, false, [](QvUiMessageBox& b) { b.Hide(); }, {"close:16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvUiMessageBox* box = Box();
        ASSERT_NE(box, nullptr);
        box->ShowModal("text", "caption", c.ok, c.cancel);
        EXPECT_EQ(box->GetShown(), 1);
        EXPECT_EQ(m_desktop->m_pFocus, box->GetFrame());
        EXPECT_TRUE(m_desktop->m_pModal->Contains(box->GetFrame()->GetId()));
        // Empties the log, so the comparison below sees only what closing the box produced.
        m_log.Take();
        c.close(*box);
        EXPECT_EQ(m_log.Take(), c.events);
        EXPECT_FALSE(box->GetFrame()->GetFlag() & Flag::Show);
        EXPECT_FALSE(m_desktop->m_pModal->Contains(box->GetFrame()->GetId()));
        // Handlers were for that showing only.
        EXPECT_EQ(box->GetOkEvent().GetCount() + box->GetCancelEvent().GetCount() + box->GetCloseEvent().GetCount(),
                  0);
        // The same box can be shown again, but its watchers went with the first close, so a second
        // OK click leaves the log empty.
        box->ShowModal("again", "caption", true, true);
        Click(box->GetOkButton(), 150, 220);
        EXPECT_TRUE(m_log.Take().empty());
        EXPECT_EQ(box->GetShown(), 1);
    }
}

TEST_F(QvUiMessageBoxTest, CaptionAndMessage) {
    QvUiMessageBox* box = Box();
    ASSERT_NE(box, nullptr);
    // The message contains bytes above 0x7f, to check that such text comes back byte for byte.
    box->Setup("\xc8\xb7\xb6\xa8\xc2\xf0?", "Exit", true, false);
    EXPECT_EQ(box->GetMessageWidget()->GetText(), "\xc8\xb7\xb6\xa8\xc2\xf0?");
    QvUiWidget* found = nullptr;
    ASSERT_TRUE(box->GetFrame()->FindChildByName((box->GetFrame()->GetPath() + ".$TitleBar").c_str(), &found, false));
    EXPECT_EQ(found->GetText(), "Exit");
    // The lookup by full path hands out a reference, which the caller has to release.
    found->Release();
    EXPECT_FALSE(m_desktop->m_pModal->Contains(box->GetFrame()->GetId()));   // Setup alone is not modal
    box->Close();
}

}  // namespace
}  // namespace ui
