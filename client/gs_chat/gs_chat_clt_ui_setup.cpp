// CChatCltUi's set-up from the running desktop and the tables, and the
// handlers of its buttons, filters, popups and the item hint.
#include "gs_chat_clt_ui.h"

#include "client_popmenu.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_csv_table.h"
#include "gs_chat_system.h"
#include "gs_chat_channel.h"
#include "gs_chat_clt.h"
#include "gs_item_instance.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_widget.h"
#include "qvui_widget_parts.h"
#include "qvui_widgetfactory.h"
#include "res_language.h"
#include "res_loader.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr ui::SUiRect ROLL_HIGHLIGHT{143, 168, 163, 187};
constexpr uint32_t FIXED_FILTER_COLOR = 0xFF8F8F8F;
constexpr int32_t FACE_FRAME_MS = 100;
constexpr int32_t BUTTON_TYPE = 5;

// Any one character of separators ends a piece, and empty pieces are dropped: "1;;3;" gives 1 and
// 3. Positions therefore do not survive an empty field.
std::vector<std::string> SplitList(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of(separators, at);
        const std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// Channel ids of a table cell, as the channels' UI names; an id no channel
// has is skipped.
std::vector<std::string> ChannelNames(const char* cell) {
    std::vector<std::string> names;
    for (const std::string& id : SplitList(cell != nullptr ? cell : "", ";\n\t\r")) {
        if (const CChannel* channel = FindChannelPrototype(std::atoi(id.c_str()))) names.push_back(channel->GetName());
    }
    return names;
}

// Text that is no number reads as 0 and empty fields vanish, so "4;;x" gives 4 and 0. Callers have
// to check the count before they use an index.
std::vector<int32_t> Numbers(const char* cell) {
    std::vector<int32_t> out;
    for (const std::string& n : SplitList(cell != nullptr ? cell : "", ";")) out.push_back(std::atoi(n.c_str()));
    return out;
}

const char* ZoomMessageText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

}  // namespace

// The window keeps the reference that the lookup gives, so callers must not release the result. A
// failure is only noted in m_bSetupFailed; that lets SetupFromDesktop look up a whole group and
// log the missing paths before it gives up at its next check.
ui::QvUiWidget* CChatCltUi::Find(const char* path) {
    ui::QvUiWidget* widget = nullptr;
    if (m_pDesktop == nullptr || !m_pDesktop->FindWidget(path, &widget) || widget == nullptr) {
        // A layout that lacks a widget fails the window's set-up with its path.
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can't find widget [%s]\n", path);
        m_bSetupFailed = true;
        return nullptr;
    }
    m_listHeld.push_back(widget);   // the lookup's reference
    return widget;
}

// Binds the window to the layout step by step and stops with false at the first step that fails,
// leaving the earlier steps done. The order matters: the face picker has to be found before
// LoadFaces puts buttons into it, and the pages and filter boxes have to exist before
// SelectFirstPage. Lookup failures are gathered by Find and checked after a group of lookups.
bool CChatCltUi::SetupFromDesktop(const std::string& commonDir, const std::string& languageDir) {
    if (m_pDesktop == nullptr) return false;
    m_bSetupFailed = false;
    // 1. The chat frame goes back in place with the other frames.
    if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RegisterFrame("layWorld.frMove");
    // 2. The emote commands.
    {
        CGameCsvTable emotes;
        CGameCsvTable texts;
        if (!emotes.Load(commonDir + "gs_chat/emotion_replace.csv", "ID", "") ||
            !texts.Load(languageDir + "replace_text.csv", "ID", "")) {
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("chat: the emote tables cannot be read\n");
            return false;
        }
        for (int32_t line = emotes.GetFirstDataLine(); line < emotes.GetLineCount(); ++line) {
            m_Emotes.AddDeferred(emotes.GetCell(line, "Prefix1"), true);
            // The second form gets a backslash in front: a Prefix of e is added as \e.
            m_Emotes.AddDeferred(std::string("\\") + texts.GetCell(line, "Prefix"), true);
        }
    }
    // 3. The item hint.
    m_pItemHint = Find("layWorld.frItemHint");
    m_pItemHintBox = dynamic_cast<ui::QvUiEditBox*>(Find("layWorld.frItemHint.ebDisplay"));
    if (m_pItemHint != nullptr) {
        m_pItemHint->Hide();
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->AddEscWidget(m_pItemHint);
    }
    // 4.-6. The input frame, its box and the engines.
    ui::QvUiWidget* chatFrame = Find("layWorld.frChat");
    auto* input = dynamic_cast<ui::QvUiEditBox*>(Find("layWorld.frChat.ebInput"));
    ui::QvUiWidget* prefix = Find("layWorld.frChat.lbInputPrefix");
    // Find flags a missing widget but not one of another type, so the result of the cast is tested
    // as well.
    if (m_bSetupFailed || input == nullptr) return false;
    BindInput(input, prefix, chatFrame);
    chatFrame->Hide();
    // 7. The centre texts.
    SetCenterLabels({Find("layTop.lbCenterMsg1"), Find("layTop.lbCenterMsg2"), Find("layTop.lbCenterMsg3")});
    // 8.-9. The chat frame's buttons.
    m_pFrame = Find("layWorld.frMove");
    // The order has to follow the BT_ constants: the index here is the index in m_apButtons by
    // which OnClick recognises a sender.
    const char* const buttons[BUTTON_COUNT] = {
        "layWorld.frMove.frChaButtonList.btUp",      "layWorld.frMove.frChaButtonList.btDown",
        "layWorld.frMove.frChaButtonList.btMove",    "layWorld.frMove.frChaButtonList.btAdd",
        "layWorld.frMove.frChaButtonList.btReduce",  "layWorld.frMove.frChaButtonList.btChannel",
        "layWorld.frMove.frChaButtonList.btRoll",    "layWorld.frChat.btChannel",
        "layWorld.frChat.btCartoon"};
    for (int32_t i = 0; i < BUTTON_COUNT; ++i) {
        m_apButtons[size_t(i)] = Find(buttons[i]);
        if (m_apButtons[size_t(i)] != nullptr)
            m_apButtons[size_t(i)]->EventLClick.Attach(ui::UiDelegate(this, &CChatCltUi::OnClick));
    }
    if (ui::QvUiWidget* move = m_apButtons[BT_MOVE]) {
        move->EventLButtonDown.Attach(ui::UiDelegate(this, &CChatCltUi::OnClick));
        move->EventMouseMove.Attach(ui::UiDelegate(this, &CChatCltUi::OnClick));
        move->EventLButtonUp.Attach(ui::UiDelegate(this, &CChatCltUi::OnClick));
    }
    if (ui::QvUiWidget* roll = m_apButtons[BT_ROLL]; roll != nullptr && m_pDesktop->GetImageFactory() != nullptr) {
        // Without the picture the button simply never lights.
        if (ui::IUiImage* image = m_pDesktop->GetImageFactory()->LoadImage("ky_001")) {
            image->SetSourceRect(ROLL_HIGHLIGHT);
            // The flicker starts switched off and only stores the picture. OnClick later reads it
            // back with GetFlickerImage when it turns the light on or off.
            roll->SetFlicker(false, image, 1.0, 0);
            image->Release();
        }
    }
    m_pChannelPopup = Find("layWorld.frChannel");
    m_pFilterPopup = Find("layWorld.frChannelFilter");
    m_pFacePicker = Find("layWorld.frComic");
    if (m_bSetupFailed) return false;
    // 10. The faces.
    if (!LoadFaces(commonDir + "gs_chat/face_info.csv")) return false;
    // 11.-12. The pages (the main writer exists from the start).
    if (!LoadPages(commonDir + "gs_chat/channel_page.csv")) return false;
    // 13. The channel popup's buttons, the filter boxes and the shortcuts.
    {
        CGameCsvTable channels;
        if (!channels.Load(commonDir + CHAT_CHANNEL_TABLE, "ID", "table")) return false;
        for (int32_t line = channels.GetFirstDataLine(); line < channels.GetLineCount(); ++line) {
            // The UIFlag text serves as a key as well as a label: OnClick makes a channel from a
            // button's text and compares a filter box's text with the page lists. Putting another
            // text on these widgets would break both.
            const std::string flag = channels.GetCell(line, "UIFlag");
            const std::string uiName = channels.GetCell(line, "UiName");
            const std::string filterName = channels.GetCell(line, "UiFilterName");
            if (!uiName.empty()) {
                if (ui::QvUiWidget* button = Find(uiName.c_str())) {
                    button->SetText(flag.c_str());
                    button->EventLClick.Attach(ui::UiDelegate(this, &CChatCltUi::OnClick));
                    m_listChannelButtons.push_back(button);
                }
            }
            if (!filterName.empty()) {
                if (auto* box = dynamic_cast<ui::QvUiCheckButton*>(Find(filterName.c_str()))) {
                    box->SetText(flag.c_str());
                    box->SetChecked(true);
                    box->EventLClick.Attach(ui::UiDelegate(this, &CChatCltUi::OnClick));
                    m_listFilterBoxes.push_back(box);
                }
            }
            AddSwitchShortcut(channels.GetCell(line, "SwitchShortcut1"), flag);
            AddSwitchShortcut(channels.GetCell(line, "SwitchShortcut2"), flag);
        }
    }
    if (m_bSetupFailed) return false;
    // 14. The first page.
    SelectFirstPage();
    // 15. The page displays keep their scroll bars.
    for (SChatPage& page : m_listPages) {
        ui::QvUiEditBox* box = page.pWriter->GetDisplay();
        box->SetAutoScrollV(true);
        if (ui::QvUiWidget* bar = box->GetScrollBar()) {
            bar->Show();
            if (auto* scroll = dynamic_cast<ui::IUiScrollBar*>(bar))
                scroll->GetScrollEvent().Attach(ui::UiDelegate(this, &CChatCltUi::OnClick));
        }
    }
    // 16. Faces a line may hold.
    const int32_t images = GetGameSpecialSettings().nChatImageNum;
    m_nFacesPerLine = images > 0 ? images : DEFAULT_FACES_PER_LINE;
    // 17. The system-message pane.
    auto pane = std::make_unique<CUiSysInfo>();
    // Binding comes before SetSysInfo, so a pane that lacks its widgets is dropped here and not
    // handed to the window.
    if (!pane->BindWidgets(*m_pDesktop)) return false;
    SetSysInfo(std::move(pane));
    return true;
}

// Returns false only when the file cannot be loaded. A bad row is logged and left out, so true may
// come with fewer faces than the table has, or none. The old content of out is gone in either
// case.
bool ReadChatFaceTable(const std::string& path, std::vector<SChatFaceRow>& out) {
    out.clear();
    CGameCsvTable table;
    if (!table.Load(path, "ID", "")) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("chat: cannot read the face table %s\n", path.c_str());
        return false;
    }
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        SChatFaceRow row;
        row.nId = table.GetInt(line, "ID");
        row.strImageName = table.GetCell(line, "ImageName");
        const std::vector<int32_t> sources = Numbers(table.GetCell(line, "SourcePosition"));
        const std::vector<int32_t> size = Numbers(table.GetCell(line, "Size"));
        const std::vector<int32_t> target = Numbers(table.GetCell(line, "TargetPosition"));
        // The counts are tested first because the later terms read size[0] and size[1]. Sources
        // are x;y pairs, one per frame: an odd count or less than one pair is refused, and so are
        // more than MAX_FRAMES pairs.
        if (size.size() != 2 || target.size() != 2 || sources.size() < 2 || sources.size() % 2 != 0 ||
            sources.size() > 2 * SChatFaceRow::MAX_FRAMES || size[0] <= 0 || size[1] <= 0 ||
            size[0] > SChatFaceRow::MAX_SIDE || size[1] > SChatFaceRow::MAX_SIDE) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("chat: face %d of %s has a bad position or size; skipped\n", row.nId, path.c_str());
            continue;
        }
        // Right and bottom edges belong to the rectangle, hence the - 1. With Size 24;24, a
        // SourcePosition of 0;0;24;0 gives the frames 0,0,23,23 and 24,0,47,23.
        for (size_t i = 0; i + 1 < sources.size(); i += 2)
            row.listFrames.push_back({sources[i], sources[i + 1], sources[i] + size[0] - 1, sources[i + 1] + size[1] - 1});
        row.rcTarget = {target[0], target[1], target[0] + size[0] - 1, target[1] + size[1] - 1};
        out.push_back(std::move(row));
    }
    return true;
}

// Returns false only when the file cannot be loaded. A table that is too long still succeeds with
// its first MAX_PAGES rows.
bool ReadChatPageTable(const std::string& path, std::vector<SChatPageRow>& out) {
    out.clear();
    CGameCsvTable table;
    if (!table.Load(path, "ID", "table")) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("chat: cannot read the page table %s\n", path.c_str());
        return false;
    }
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        if (out.size() >= SChatPageRow::MAX_PAGES) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("chat: %s holds more than %zu pages; the rest are skipped\n", path.c_str(),
                           SChatPageRow::MAX_PAGES);
            break;
        }
        SChatPageRow row;
        row.strUiName = table.GetCell(line, "UiName");
        row.listHidden = ChannelNames(table.GetCell(line, "FilterList"));
        row.listFixed = ChannelNames(table.GetCell(line, "ForbidChange"));
        row.nSendChannel = table.GetInt(line, "SendChannel");
        out.push_back(std::move(row));
    }
    return true;
}

// Turns each row the reader accepts into an animated picture and a button in the face picker, and
// registers both under the face id. Only an unreadable table is a failure: a missing factory or
// picture leaves a null or a shorter sequence, and the face is still added.
bool CChatCltUi::LoadFaces(const std::string& path) {
    std::vector<SChatFaceRow> rows;
    if (!ReadChatFaceTable(path, rows)) return false;
    ui::IUiImageFactory* images = m_pDesktop->GetImageFactory();
    ui::QvUiWidgetFactory* factory = m_pDesktop->GetFactory();
    for (const SChatFaceRow& row : rows) {
        ui::IUiImage* sequence = images != nullptr ? images->CreateImageSequence() : nullptr;
        if (auto* frames = dynamic_cast<ui::QvUiImageSequence*>(sequence)) {
            frames->SetDefaultDuration(FACE_FRAME_MS);
            for (const ui::SUiRect& source : row.listFrames) {
                ui::IUiImage* frame = images->LoadImage(row.strImageName.c_str());
                if (frame == nullptr) break;
                frame->SetSourceRect(source);
                (void)frames->AddFrame(frame, FACE_FRAME_MS);
                frame->Release();
            }
        }
        ui::QvUiWidget* button = factory != nullptr ? factory->CreateWidget(BUTTON_TYPE, "") : nullptr;
        if (button != nullptr && m_pFacePicker != nullptr) {
            if (m_pFacePicker->AddChild(button)) button->SetRect(row.rcTarget, false, false, false);
            button->SetBackgroundImage(sequence);
        }
        AddFace(row.nId, sequence, button);
        // These are the references from creation. The picker, the button and the face entry have
        // to hold their own by now.
        if (button != nullptr) button->Release();
        if (sequence != nullptr) sequence->Release();
    }
    return true;
}

// The row's position picks its widgets, not its ID: the first row takes ebDisplay0 and History0,
// the third ebDisplay2 and History2. The layout must hold such a pair for each row, and a table
// without rows is a failure as well.
bool CChatCltUi::LoadPages(const std::string& path) {
    std::vector<SChatPageRow> rows;
    if (!ReadChatPageTable(path, rows)) return false;
    for (size_t n = 0; n < rows.size(); ++n) {
        const std::string number = std::to_string(n);
        auto* display = dynamic_cast<ui::QvUiEditBox*>(Find(("layWorld.frMove.ebDisplay" + number).c_str()));
        ui::QvUiWidget* tab = Find(("layWorld.frMove.History" + number).c_str());
        if (display == nullptr || tab == nullptr) return false;
        tab->SetText(rows[n].strUiName.c_str());
        if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(tab)) check->SetChecked(false);
        AddPage(display, tab, rows[n].listHidden, rows[n].listFixed, rows[n].nSendChannel);
        display->EventRClick.Attach(ui::UiDelegate(this, &CChatCltUi::OnDisplayRightClick));
    }
    return !m_listPages.empty();
}

// ---- handlers ----

void CChatCltUi::ApplyPageFilters(const SChatPage& page) {
    // One set of boxes serves all the pages, so it has to be filled again from a page's lists
    // whenever that page is the one shown.
    for (ui::QvUiCheckButton* box : m_listFilterBoxes) {
        const std::string name = box->GetText();
        const bool hidden = std::find(page.listHidden.begin(), page.listHidden.end(), name) != page.listHidden.end();
        const bool fixed = std::find(page.listFixed.begin(), page.listFixed.end(), name) != page.listFixed.end();
        box->SetChecked(!hidden);
        box->SetTextColor(fixed ? FIXED_FILTER_COLOR : 0xFFFFFFFF);
        if (fixed) {
            box->Disable();
        } else {
            box->Enable();
        }
    }
}

// A positive direction raises the top edges of the frame and the displays by one step; a negative
// one lowers them. The bottom edges stay. False means a limit was hit or there is no frame or
// page, and then no rectangle was changed.
bool CChatCltUi::Zoom(int32_t direction) {
    if (m_pFrame == nullptr || m_nCurrentPage < 0) return false;
    if (m_nZoomStep == 0) {
        const ui::IUiFontManager* fonts = m_pDesktop != nullptr ? m_pDesktop->GetFontManager() : nullptr;
        // Font size plus 2, worked out on the first zoom and kept. Without a font manager it is 12
        // + 2 = 14.
        m_nZoomStep = (fonts != nullptr ? fonts->GetFontSize("") : 12) + 2;
    }
    ui::SUiRect rect = m_pFrame->GetRect();
    const int32_t move = direction * m_nZoomStep;
    ui::QvUiEditBox* display = m_listPages[size_t(m_nCurrentPage)].pWriter->GetDisplay();
    // Growing stops at y 0: with a step of 14, a top of 10 is refused and a top of 14 ends at 0.
    if (move > 0 && rect.top - move < 0) return false;
    // Shrinking must leave ten steps of height. With a step of 14 that is 140, so a display 154
    // high may shrink once and one of 150 may not.
    if (move < 0 && display != nullptr && display->GetRect().Height() + move < 10 * m_nZoomStep) return false;
    rect.top -= move;
    m_pFrame->SetRect(rect, true, true, false);
    // The displays of the other pages are changed too, so that switching tabs does not bring up
    // one of an old size.
    for (SChatPage& page : m_listPages) {
        if (ui::QvUiEditBox* box = page.pWriter->GetDisplay()) {
            ui::SUiRect r = box->GetRect();
            r.top -= move;
            box->SetRect(r, true, true, false);
            box->ScrollToBottom();
        }
    }
    return true;
}

// Serves the buttons, the filter boxes, the channel popup and the scroll bars, and picks the
// action by comparing the sender's pointer. Button slots that hold null cannot match, because a
// null sender has already been turned away.
void CChatCltUi::OnClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    if (sender == nullptr) return;
    const int32_t code = args != nullptr ? args->m_nCode : 0;
    ui::QvUiEditBox* display = m_nCurrentPage >= 0 ? m_listPages[size_t(m_nCurrentPage)].pWriter->GetDisplay() : nullptr;
    auto* bar = display != nullptr ? dynamic_cast<ui::IUiScrollBar*>(display->GetScrollBar()) : nullptr;
    if (sender == m_apButtons[BT_UP] || sender == m_apButtons[BT_DOWN]) {
        if (bar != nullptr) {
            const int32_t old = bar->GetValue();
            // The step is 10 and the value is kept from going below 0: from 4, the up button gives
            // max(0, -6) = 0.
            bar->SetRange(-1, -1, std::max(0, old + (sender == m_apButtons[BT_UP] ? -10 : 10)), -1.0);
            // The change is announced by hand with the old value. The event comes back into this
            // method with the scroll bar as sender, which brings the roll button's light up to
            // date.
            ui::SUiEventArgs scroll(ui::UI_EVENT_SCROLL, old);
            bar->GetScrollEvent().Fire(display->GetScrollBar(), &scroll);
        }
    } else if (sender == m_apButtons[BT_MOVE]) {
        if (code == ui::UI_EVENT_MOUSE_DOWN) m_bMoving = true;
        if (code == ui::UI_EVENT_MOUSE_UP) m_bMoving = false;
        if (code == ui::UI_EVENT_MOUSE_MOVE && m_bMoving && m_pFrame != nullptr && m_pDesktop != nullptr) {
            const ui::SUiPoint delta = m_pDesktop->GetMouseDelta();
            const ui::SUiRect before = m_pFrame->GetRect();
            m_pFrame->Move(delta.x, delta.y, true, false);
            const ui::SUiRect view = m_pDesktop->GetViewport();
            // The move is made first and tested afterwards. Only the handle has to stay in the
            // viewport, so the rest of the frame may stick out. The undo takes the difference
            // between the old and the present position, so a left edge gone from 5 to -3 moves
            // back by 8.
            const ui::SUiRect& handle = sender->GetRect();
            if (handle.left < view.left || handle.top < view.top || handle.right > view.right ||
                handle.bottom > view.bottom)
                m_pFrame->Move(before.left - m_pFrame->GetRect().left, before.top - m_pFrame->GetRect().top, true,
                               false);
        }
    } else if (sender == m_apButtons[BT_ADD] || sender == m_apButtons[BT_REDUCE]) {
        const bool grow = sender == m_apButtons[BT_ADD];
        if (!Zoom(grow ? 1 : -1))
            SystemChat(ZoomMessageText(grow ? "msg_can_not_zoom_in" : "msg_can_not_zoom_out"), ZOOM_REFUSED_FLAGS,
                       CHAT_CHANNEL_SYSTEM, nullptr, nullptr);
    } else if (sender == m_apButtons[BT_FILTER]) {
        if (m_pFilterPopup != nullptr) m_pFilterPopup->IsVisible() ? m_pFilterPopup->Hide() : m_pFilterPopup->Show();
    } else if (sender == m_apButtons[BT_ROLL]) {
        sender->SetFlicker(false, sender->GetFlickerImage(), 1.0, 0);
        if (display != nullptr) display->ScrollToBottom();
    } else if (sender == m_apButtons[BT_CHANNEL]) {
        if (m_pChannelPopup != nullptr)
            m_pChannelPopup->IsVisible() ? m_pChannelPopup->Hide() : m_pChannelPopup->Show();
    } else if (sender == m_apButtons[BT_FACES]) {
        if (m_pFacePicker != nullptr) m_pFacePicker->IsVisible() ? m_pFacePicker->Hide() : m_pFacePicker->Show();
    } else if (display != nullptr && sender == display->GetScrollBar()) {
        if (ui::QvUiWidget* roll = m_apButtons[BT_ROLL])
            roll->SetFlicker(!m_listPages[size_t(m_nCurrentPage)].pWriter->IsDisplayAtEnd(), roll->GetFlickerImage(),
                             1.0, 0);
    } else if (auto* box = dynamic_cast<ui::QvUiCheckButton*>(sender);
               box != nullptr && std::find(m_listFilterBoxes.begin(), m_listFilterBoxes.end(), box) !=
                                     m_listFilterBoxes.end()) {
        if (m_nCurrentPage < 0) return;
        std::vector<std::string>& hidden = m_listPages[size_t(m_nCurrentPage)].listHidden;
        const std::string name = box->GetText();
        auto it = std::find(hidden.begin(), hidden.end(), name);
        // Checked means the channel is not in the hidden list. Both searches guard against
        // removing a name that is not there and against adding it twice, and the change affects
        // the current page alone.
        if (box->IsChecked() && it != hidden.end()) hidden.erase(it);
        if (!box->IsChecked() && it == hidden.end()) hidden.push_back(name);
    } else if (std::find(m_listChannelButtons.begin(), m_listChannelButtons.end(), sender) !=
               m_listChannelButtons.end()) {
        if (m_pChannelPopup != nullptr) m_pChannelPopup->Hide();
        CRefPtr<CChannel> channel = CreateChannelByName(sender->GetText());
        if (channel && channel->IsId(CHAT_CHANNEL_PRIVATE)) {
            StartPrivateFromInput();
        } else {
            SwitchToChannel(channel);
        }
    }
}

void CChatCltUi::OnDisplayRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    auto* box = dynamic_cast<ui::QvUiEditBox*>(sender);
    if (box == nullptr || args == nullptr) return;
    const ui::SRichTextItem* item = box->GetItemAt({args->GetInt(1), args->GetInt(2)});
    const std::string_view name = CChatLineWriter::NAME_LINK;
    // Sender names carry a link parameter of NAME_LINK followed by the name, such as name:Bo. Item
    // links and plain text fail the comparison and open nothing.
    if (item == nullptr || item->strParam.compare(0, name.size(), name) != 0) return;
    OnSenderRightClick(item->strParam.substr(name.size()));
}

void CChatCltUi::OnSenderRightClick(const std::string& name) {
    if (name.empty()) return;
    SPopmenuObject target;
    target.nType = SPopmenuObject::TYPE_PLAYER;
    target.bOnline = true;   // the speaker of a line just heard
    target.strName = name;
    // The world keeps its users by id only: the popup finds the user itself.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evPopPopmenu, static_cast<void*>(&target));
}

// Lays the text out at a fixed width first and then cuts the frame down to what the lines really
// fill. The text has to be set between the two steps, since its wrapping gives the measure.
void CChatCltUi::ShowItemHint(const ui::QvUiRichText& richText) {
    if (m_pItemHint == nullptr || m_pItemHintBox == nullptr) return;
    ui::SUiRect box = m_pItemHintBox->GetRect();
    ui::SUiRect frame = m_pItemHint->GetRect();
    const int32_t widen = box.left + ITEM_HINT_WIDTH - 1 - box.right;
    frame.right += widen;
    m_pItemHint->SetRect(frame, true, true, false);
    box.right = box.left + ITEM_HINT_WIDTH - 1;
    m_pItemHintBox->SetRect(box, true, true, false);
    m_pItemHintBox->SetRichText(&richText);
    // The measure starts at the box's own corner, so lines can only extend it. If the widest line
    // ends at 180 and the box at 209, the frame loses 29 on the right.
    int32_t right = box.left, bottom = box.top;
    for (int32_t l = 0; l < m_pItemHintBox->GetLineCount(); ++l) {
        const ui::SUiRect& r = m_pItemHintBox->GetLine(l)->rect;
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
    }
    frame.right -= box.right - right;
    frame.bottom -= box.bottom - bottom;
    m_pItemHint->SetRect(frame, true, true, false);
    m_pItemHint->Show();
}

void CChatCltUi::OnInputDragIn(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // The dragged slot's item arrives through the item client's event.
    void* item = args != nullptr ? args->GetPointer<void>(0) : nullptr;
    if (item == nullptr) return;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evvuv_display_item_in_chat, item);
}
