/*
 * Runs the chat window from both ends. Typed characters pass through InputChar, which may turn the
 * start of the line into a channel or private target, and Submit then hands the line and its item
 * links to the owner's SendInput. A received line is built piece by piece: WriteSender opens it
 * and decides which pages are muted, WriteText and WriteFace append to the page writers, and
 * EndLine commits it. Item links written there get ids that ClickLink later looks up, until
 * PruneLinks drops them. Widgets are bound before Setup, and Shutdown detaches the handlers before
 * it gives the references back.
 */
#include "gs_chat_clt_ui.h"

#include "gs_chat_channel.h"
#include "gs_chat_clt.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_instance.h"
#include "interactive.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widget_parts.h"
#include "res_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Leading blanks do not count when the input's start picks an engine.
std::string_view SkipSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // The result is a view into the caller's text, so that string must outlive it. Text made only
    // of blanks gives an empty view, and tabs are not skipped.
    return text;
}

// A text shorter than the start compares unequal, because substr cuts at the text's end: "/" does
// not start with "/s". An empty start matches any text.
bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

// The main writer has no edit box behind it. It follows the style of the pages and the muting of
// the open one, and its line is what EndLine sends out with the speaker's id.
CChatCltUi::CChatCltUi(CGameSystemChatClt& owner)
    : m_Owner(owner), m_pMainWriter(std::make_unique<CChatLineWriter>(nullptr)),
      m_History(false, true, true, true, false), m_Emotes(true, true, true, false, false),
      m_Targets(true, true, true, false, false) {
    // Each successful private line adds its target again, so this list gets a limit of its own.
    m_Targets.SetMaxEntries(MAX_TARGETS);
}

// Also runs after an explicit Shutdown. That is harmless, because the first call empties the lists
// of held widgets and faces, so no reference is released twice.
CChatCltUi::~CChatCltUi() { Shutdown(); }

// A clock that has been set wins over the engine's tick. The centre texts do not use this time:
// they age by the milliseconds added up in Tick.
uint32_t CChatCltUi::Now() const { return m_pClock != nullptr ? m_pClock->TickMs() : qv_base::qvNowTick; }

// Takes one reference per call and notes it, and Shutdown releases once per entry, so a widget
// bound in two roles stays balanced. Null is accepted, which lets the binding methods pass
// optional parts straight through.
void CChatCltUi::Hold(ui::QvUiWidget* widget) {
    if (widget == nullptr) return;
    widget->AddRef();
    m_listHeld.push_back(widget);
}

// ---- set-up and shut-down ----

void CChatCltUi::BindItemHint(ui::QvUiWidget* hint, ui::QvUiEditBox* box) {
    Hold(hint);
    Hold(box);
    m_pItemHint = hint;
    m_pItemHintBox = box;
}

// Any of the three parts may be null. The hide handler is attached before the check for a missing
// input, so a frame without an input box still closes its popups.
void CChatCltUi::BindInput(ui::QvUiEditBox* input, ui::QvUiWidget* prefixLabel, ui::QvUiWidget* chatFrame) {
    Hold(input);
    Hold(prefixLabel);
    Hold(chatFrame);
    m_pInput = input;
    m_pPrefixLabel = prefixLabel;
    m_pChatFrame = chatFrame;
    if (m_pChatFrame != nullptr) m_pChatFrame->EventHide.Attach(ui::UiDelegate(this, &CChatCltUi::OnChatFrameHide));
    if (m_pInput == nullptr) return;
    m_pInput->EventEnter.Attach(ui::UiDelegate(this, &CChatCltUi::OnInputSubmit));
    m_pInput->EventKeyDown.Attach(ui::UiDelegate(this, &CChatCltUi::OnInputKeyDown));
    m_pInput->EventChar.Attach(ui::UiDelegate(this, &CChatCltUi::OnInputChar));
    // All three engines write into the same input box, so UpdateActiveEngine has to keep just one
    // of them active while the player types.
    for (CDoskey* engine : {&m_History, &m_Emotes, &m_Targets})
        engine->SetDisplay(std::make_shared<IDoskeyKyvoImp>(m_pInput));
}

// The send channel is the one a click on the tab switches to. The hidden list holds channel names,
// which WriteSender compares with the name of each line's channel.
void CChatCltUi::AddPage(ui::QvUiEditBox* display, ui::QvUiWidget* tab, std::vector<std::string> hidden,
                         std::vector<std::string> fixed, int32_t sendChannel) {
    Hold(display);
    Hold(tab);
    SChatPage& page = m_listPages.emplace_back();
    page.pWriter = std::make_unique<CChatLineWriter>(display);
    page.pTab = tab;
    page.listHidden = std::move(hidden);
    page.listFixed = std::move(fixed);
    page.nSendChannel = sendChannel;
    if (tab != nullptr) tab->EventLClick.Attach(ui::UiDelegate(this, &CChatCltUi::OnPageButton));
    if (display != nullptr) {
        display->EventLClick.Attach(ui::UiDelegate(this, &CChatCltUi::OnDisplayClick));
        // Every page starts hidden; SelectFirstPage or a click on a tab shows one.
        display->Hide();
    }
}

void CChatCltUi::SetCenterLabels(const std::array<ui::QvUiWidget*, CENTER_LABELS>& labels) {
    for (size_t i = 0; i < labels.size(); ++i) {
        Hold(labels[i]);
        m_apCenterLabels[i] = labels[i];
        if (labels[i] != nullptr) labels[i]->SetTextColor(CENTER_COLOR);
    }
}

// Faces keep their own references to the image and the button instead of going through Hold, so
// Shutdown releases them in a separate loop. The image must stay alive as long as WriteFace can
// append it.
void CChatCltUi::AddFace(int32_t id, ui::IUiImage* sequence, ui::QvUiWidget* button) {
    SChatFace& face = m_listFaces.emplace_back();
    face.nId = id;
    if (sequence != nullptr) sequence->AddRef();
    face.pSequence = sequence;
    if (button != nullptr) {
        button->AddRef();
        button->EventLClick.Attach(ui::UiDelegate(this, &CChatCltUi::OnFaceClick));
    }
    face.pButton = button;
}

void CChatCltUi::AddSwitchShortcut(const std::string& shortcut, const std::string& channelUiName) {
    // An empty shortcut would equal an empty input on Enter and would match any text with a
    // leading blank, so it is not stored. Adding a known shortcut again replaces its channel.
    if (!shortcut.empty()) m_mapShortcuts[shortcut] = channelUiName;
}

void CChatCltUi::AddEmoteCompletion(const std::string& command) { m_Emotes.AddDeferred(command, true); }

void CChatCltUi::SetSysInfo(std::unique_ptr<CUiSysInfo> pane) {
    // The global is cleared while the old pane still exists, because the assignment below destroys
    // that pane. A global that points to some other pane is left alone when the new pane is null.
    if (g_pUiSysInfo == m_pSysInfo.get()) g_pUiSysInfo = nullptr;
    m_pSysInfo = std::move(pane);
    if (m_pSysInfo) g_pUiSysInfo = m_pSysInfo.get();
}

// Makes page 0 current without relying on an earlier page, unlike OnPageButton, which first closes
// the old one. With no pages the current index stays at -1, and WriteSender then treats the main
// writer as not muted.
void CChatCltUi::SelectFirstPage() {
    if (m_listPages.empty()) return;
    m_nCurrentPage = 0;
    CheckTab(m_listPages[0], true);
    ApplyPageFilters(m_listPages[0]);
    for (size_t i = 0; i < m_listPages.size(); ++i) {
        SChatPage& page = m_listPages[i];
        if (ui::QvUiEditBox* box = page.pWriter->GetDisplay()) {
            if (i == 0) {
                box->Show();
            } else {
                box->Hide();
            }
        }
    }
    SwitchToChannel(CreateChannel(m_listPages[0].nSendChannel));
}

void CChatCltUi::ActivateEngines() {
    for (CDoskey* engine : {&m_History, &m_Emotes, &m_Targets}) engine->SetActive(true);
}

bool CChatCltUi::Setup() {
    // With a desktop the window finds its parts there; parts given one by
    // one (tests, tools) are used as they are.
    if (m_pDesktop != nullptr && m_listPages.empty() && m_pInput == nullptr) {
        // Directories the owner has resolved come first; an empty one falls back to the global
        // directory. If the desktop lacks what is needed, Setup ends here with false and the
        // engines are not switched on.
        const SChatChainSources& sources = m_Owner.GetResolvedSources();
        if (!SetupFromDesktop(sources.strCommonDir.empty() ? GetCommonDir() : sources.strCommonDir,
                              sources.strLanguageDir.empty() ? GetLanguageDir() : sources.strLanguageDir))
            return false;
    } else if (m_nCurrentPage < 0) {
        // Only when no page is chosen yet, so calling Setup again does not throw the player back
        // to the first page.
        SelectFirstPage();
    }
    // All three are switched on together; the first typed character narrows them to one through
    // UpdateActiveEngine.
    ActivateEngines();
    return true;
}

// The order matters: handlers are detached while the widgets are still referenced, the pages and
// their writers go before the boxes they write to, and only then are the held references released.
// The plain pointers are cleared last, so later calls take their "no widget" paths.
void CChatCltUi::Shutdown() {
    if (g_pUiSysInfo == m_pSysInfo.get()) g_pUiSysInfo = nullptr;
    if (m_pSysInfo) m_pSysInfo->ReleaseWidgets();
    m_pSysInfo.reset();
    // One delegate of this receiver detaches whichever handler it has there.
    const auto mine = ui::UiDelegate(this, &CChatCltUi::OnInputChar);
    // Every event this class may have attached to is tried on every held widget, so the list need
    // not record which widget has which handler. A handler attached to a new kind of event must be
    // added here too, or it would outlive this object.
    for (ui::QvUiWidget* widget : m_listHeld) {
        for (ui::QvUiEvent* event : {&widget->EventHide, &widget->EventKeyDown, &widget->EventChar,
                                     &widget->EventLClick, &widget->EventRClick, &widget->EventLButtonDown,
                                     &widget->EventLButtonUp, &widget->EventMouseMove})
            event->Detach(mine);
        if (auto* box = dynamic_cast<ui::QvUiEditBox*>(widget)) {
            box->EventEnter.Detach(mine);
            if (auto* bar = dynamic_cast<ui::IUiScrollBar*>(box->GetScrollBar())) bar->GetScrollEvent().Detach(mine);
        }
    }
    for (SChatFace& face : m_listFaces) {
        if (face.pButton != nullptr) {
            face.pButton->EventLClick.Detach(mine);
            face.pButton->Release();
        }
        if (face.pSequence != nullptr) face.pSequence->Release();
    }
    m_listFaces.clear();
    m_listPages.clear();
    m_nCurrentPage = -1;
    for (ui::QvUiWidget* widget : m_listHeld) widget->Release();
    m_listHeld.clear();
    m_pInput = nullptr;
    m_pPrefixLabel = nullptr;
    m_pChatFrame = nullptr;
    m_apCenterLabels = {};
    m_apButtons = {};
    m_listChannelButtons.clear();
    m_listFilterBoxes.clear();
    m_pFrame = m_pItemHint = m_pChannelPopup = m_pFilterPopup = m_pFacePicker = nullptr;
    m_pItemHintBox = nullptr;
    m_pHintItem = nullptr;
    m_mapLinkedItems.clear();
    m_mapInputItems.clear();
    m_setSenderNames.clear();
}

// ---- the input ----

std::string CChatCltUi::GetInputText() const {
    // Without an edit box the text lives in a plain string, so sending and the shortcuts work the
    // same way without widgets.
    if (m_pInput == nullptr) return m_strInputWithoutBox;
    std::string text = m_pInput->GetText();
    // Only the first line counts: "hi\nthere" gives "hi".
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

void CChatCltUi::SetInputText(const std::string& text) {
    if (m_pInput == nullptr) {
        m_strInputWithoutBox = text;
        return;
    }
    m_pInput->SetText(text.c_str());
}

CRefPtr<CChannel> CChatCltUi::GetCurrentChannel() {
    // The default channel is created on first use. The result can still be null if that channel
    // cannot be created, so callers have to check it.
    if (!m_pCurrentChannel) SwitchToChannel(CreateChannel(CHAT_CHANNEL_SCRIPT));
    return m_pCurrentChannel;
}

void CChatCltUi::SwitchToChannel(CRefPtr<CChannel> channel) {
    // A channel that could not be created leaves the current one in place. SetCurrentChannel, in
    // contrast, accepts null and clears it.
    if (channel) SetCurrentChannel(std::move(channel));
}

void CChatCltUi::SetCurrentChannel(CRefPtr<CChannel> channel) {
    m_pCurrentChannel = std::move(channel);
    if (!m_pCurrentChannel) return;
    // The target's name is shown for the private channel only; on any other channel the stored
    // target is kept but left out of the prefix.
    const bool isPrivate = m_pCurrentChannel->IsId(CHAT_CHANNEL_PRIVATE);
    UpdateInputPrefix(m_pCurrentChannel->GetSendPrefix(), m_pCurrentChannel->GetColor(),
                      isPrivate ? m_strPrivateTarget : std::string());
}

void CChatCltUi::SetPrivateTarget(const std::string& name) {
    m_strPrivateTarget = name;
    // The label is redrawn only while the private channel is current. Otherwise SetCurrentChannel
    // picks up the stored name later, so target and channel can be set in either order.
    if (m_pCurrentChannel && m_pCurrentChannel->IsId(CHAT_CHANNEL_PRIVATE))
        UpdateInputPrefix(m_pCurrentChannel->GetSendPrefix(), m_pCurrentChannel->GetColor(), m_strPrivateTarget);
}

void CChatCltUi::UpdateInputPrefix(const std::string& format, uint32_t color, const std::string& target) {
    if (m_pInput != nullptr) m_pInput->SetTextColor(color);
    if (m_pPrefixLabel == nullptr) return;
    m_pPrefixLabel->SetTextColor(color);
    // The mark is passed as empty, so in a format with two places the first "%s" vanishes and the
    // second takes the target.
    m_pPrefixLabel->SetText(FormatPrefix(format, "", target).c_str());
}

// Fills the places by hand instead of passing a table's text to printf, so a third "%s" only
// disappears and reads no missing argument. Example: "[near]" with "[GM]" and "Bo" has no place
// and becomes "[near][GM]Bo: ", while "%s%s says " gives "[GM]Bo says ". A format with a single
// "%s" receives the mark, not the name.
std::string CChatCltUi::FormatPrefix(const std::string& format, const std::string& gm, const std::string& name) {
    // The table's formats take "%s" for the mark and the name in this order;
    // one without a place for them is followed by both.
    const std::string values[2] = {gm, name};
    std::string out;
    size_t used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (used < 2) out += values[used];
            ++used;
            ++i;
            continue;
        }
        // Steps over the first of two percent signs so that "%%" comes out as one. A lone "%" is
        // copied as it is.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
        out += format[i];
    }
    // With neither mark nor name nothing is added, so a bare channel prefix gets no stray colon.
    if (used == 0 && !(gm.empty() && name.empty())) out += gm + name + ": ";
    return out;
}

void CChatCltUi::ShowChatInput(bool show) {
    if (m_pChatFrame == nullptr) return;
    if (!show) {
        m_pChatFrame->Hide();
        return;
    }
    m_pChatFrame->Show();
    if (m_pInput != nullptr) m_pInput->SetFocus();
}

// Without a frame the input counts as not shown, even if an input box is bound.
bool CChatCltUi::IsInputShown() const { return m_pChatFrame != nullptr && m_pChatFrame->IsVisible(); }

// Keeps exactly one engine active, chosen by the first character that is not a blank: a backslash
// picks the emotes, a slash the targets, anything else the history. Thus "  /Bo" completes
// targets.
void CChatCltUi::UpdateActiveEngine() {
    const std::string text = GetInputText();
    const std::string_view start = SkipSpaces(text);
    const bool emote = StartsWith(start, "\\");
    const bool target = !emote && StartsWith(start, "/");
    m_History.SetActive(!emote && !target);
    m_Emotes.SetActive(emote);
    m_Targets.SetActive(target);
}

void CChatCltUi::InputKey(int32_t key) {
    // Dropped only on this path; InputChar passes on whatever character it receives.
    if (key == KEY_BACKSPACE) return;
    for (CDoskey* engine : {&m_History, &m_Emotes, &m_Targets}) {
        if (key == KEY_UP) {
            engine->Previous();
        } else if (key == KEY_DOWN) {
            engine->Next();
        } else {
            engine->OnKey(key);
        }
    }
}

// Runs for each typed character. After the engines have had it, a shortcut or "/name" at the start
// is cut off and becomes the channel or the private target. With the shortcut "/s", the text "/s
// hello" switches the channel and leaves "hello".
void CChatCltUi::InputChar(int32_t character) {
    UpdateActiveEngine();
    for (CDoskey* engine : {&m_History, &m_Emotes, &m_Targets}) engine->OnKey(character);
    // Chosen again because an engine may have replaced the text with a completion that has a
    // different first character.
    UpdateActiveEngine();

    const std::string text = GetInputText();
    for (const auto& [shortcut, uiName] : m_mapShortcuts) {
        if (text == shortcut && character == KEY_ENTER) {
            SwitchToChannel(CreateChannelByName(uiName));
            SetInputText("");
            // Tells the Submit that follows this Enter to leave the frame open: the player has
            // only picked a channel and has yet to type the line.
            m_bInputHandled = true;
            return;
        }
        // The blank is part of the test, so a shortcut "/s" does not swallow the start of a name
        // such as "/sam".
        if (StartsWith(text, shortcut + " ")) {
            SwitchToChannel(CreateChannelByName(uiName));
            SetInputText(text.substr(shortcut.size() + 1));
            return;
        }
    }
    if (!StartsWith(text, "/")) return;
    // The search starts behind the slash. In "/Bob hi" the blank is at 4, so the name is the 3
    // characters from 1, "Bob". In "/ hi" the name is empty and the length check ends the method.
    const size_t space = text.find(' ', 1);
    const std::string name = text.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    // Names are longer than two bytes: "/s " and the like stay shortcuts.
    if (name.size() <= 2) return;
    if (space != std::string::npos) {
        SetPrivateTarget(name);
        SwitchToChannel(CreateChannel(CHAT_CHANNEL_PRIVATE));
        SetInputText(text.substr(space + 1));
    } else if (character == KEY_ENTER) {
        SetPrivateTarget(name);
        SwitchToChannel(CreateChannel(CHAT_CHANNEL_PRIVATE));
        SetInputText("");
        m_bInputHandled = true;
    }
}

// Used when the private page's tab is clicked, so a name already typed becomes the target: "/Bo
// hi" gives the target "Bo" and leaves "hi". Unlike InputChar it has no minimum length, because
// the click has already settled that a name is meant.
void CChatCltUi::StartPrivateFromInput() {
    const std::string text = GetInputText();
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '/')) ++at;
    const size_t space = text.find(' ', at);
    const std::string name = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    if (name.empty()) {
        // No name yet: a slash is left for the player to type one behind, and the current channel
        // does not change.
        SetInputText("/");
        return;
    }
    SetPrivateTarget(name);
    SwitchToChannel(CreateChannel(CHAT_CHANNEL_PRIVATE));
    SetInputText(space == std::string::npos ? std::string() : text.substr(space + 1));
}

// Counts the links that are in the box now, not the entries of m_mapInputItems, so deleting a link
// from the text frees its place.
int32_t CChatCltUi::InputItemCount() const {
    if (m_pInput == nullptr) return 0;
    const ui::SRichTextLine* line = m_pInput->GetLine(0);
    if (line == nullptr) return 0;
    return int32_t(std::count_if(line->items.begin(), line->items.end(), [](const ui::SRichTextItem& item) {
        return StartsWith(item.strParam, CChatLineWriter::ITEM_LINK);
    }));
}

// Does nothing for a null item, without an input box, or when the line already holds
// MAX_INPUT_ITEMS links. An item without a class appears as "[]".
void CChatCltUi::AddItemToInput(CItemInstance* item) {
    if (item == nullptr || m_pInput == nullptr || InputItemCount() >= MAX_INPUT_ITEMS) return;
    const CItemClass* itemClass = item->GetItemClass();
    ui::SRichTextItem link;
    link.type = ui::SRichTextItem::TEXT;
    link.text = "[" + (itemClass != nullptr ? itemClass->Name : std::string()) + "]";
    link.color = GetItemColor(item);
    link.whole = 1;
    // Input links and received links draw from the same counter, so an id is not shared between
    // the two maps.
    const int32_t id = m_nNextItemLink++;
    link.strParam = CChatLineWriter::ITEM_LINK + std::to_string(id);
    link.param1 = id;
    m_mapInputItems[id] = item;
    (void)m_pInput->InsertItem(link);
}

std::string CChatCltUi::FaceText(int32_t id) {
    char text[16];
    // Always three digits: 7 becomes "#007", and the clamp turns 1200 into "#999".
    std::snprintf(text, sizeof text, "#%03d", std::clamp(id, 0, 999));
    return text;
}

void CChatCltUi::PickFace(int32_t id) {
    if (m_pInput == nullptr) return;
    m_pInput->SetFocus();
    // Three digits, so a digit typed next never joins the face's number.
    (void)m_pInput->InsertString(FaceText(id).c_str());
}

// Gathers the item ids before SendInput, which sends them with the line. On success the text goes
// to the history and the input is cleared. On refusal the text and m_mapInputItems stay, so a
// second try can gather the same ids again.
void CChatCltUi::Submit() {
    // The line's item links go with it (by the items' ids).
    if (m_pInput != nullptr) {
        if (const ui::SRichTextLine* line = m_pInput->GetLine(0)) {
            std::vector<int32_t>& ids = m_Owner.GetItemIdsToAttach();
            for (const ui::SRichTextItem& item : line->items) {
                const bool link = StartsWith(item.strParam, CChatLineWriter::ITEM_LINK);
                // The map may still know items whose links were deleted from the text, so the walk
                // goes over the links. A link that is not in the map is skipped, and the ids keep
                // the order of the line.
                auto it = link ? m_mapInputItems.find(item.param1) : m_mapInputItems.end();
                if (it != m_mapInputItems.end()) ids.push_back(int32_t(it->second->m_RuntimeId));
            }
        }
    }
    const std::string text = GetInputText();
    bool privateRefused = false;
    if (m_Owner.SendInput(privateRefused)) {
        m_History.AddDeferred(text, true);
        m_History.SetActive(true);
        SetInputText("");
        m_mapInputItems.clear();
        m_History.OnKey(0);
        m_Emotes.SetActive(false);
        m_Emotes.OnKey(0);
        if (!m_strPrivateTarget.empty()) {
            // The slash belongs to the entry: a recalled target then starts with it, and
            // UpdateActiveEngine keeps the target engine for it.
            m_Targets.AddDeferred("/" + m_strPrivateTarget, true);
            m_Targets.SetActive(true);
            m_Targets.SetActive(false);
            m_Targets.OnKey(0);
        }
        if (m_pChatFrame != nullptr) m_pChatFrame->Hide();
    }
    // Enter closes the frame for an empty or refused line too, unless InputChar has just used that
    // Enter to pick a channel or target. The mark lasts for one Submit only.
    if (!m_bInputHandled && m_pChatFrame != nullptr) m_pChatFrame->Hide();
    m_bInputHandled = false;
}

void CChatCltUi::AddTargetCompletion(const std::string& entry) { m_Targets.AddDeferred(entry, true); }

void CChatCltUi::OnInputKeyDown(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (args != nullptr) InputKey(args->GetInt(0));
}

void CChatCltUi::OnInputChar(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (args != nullptr) InputChar(args->GetInt(0));
}

void CChatCltUi::OnInputSubmit(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Enter's character reached OnInputChar first (a shortcut alone has
    // switched the channel and marked the input handled).
    Submit();
}

void CChatCltUi::OnChatFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // These popups have their own widgets, so they are hidden here to keep them from staying open
    // without the input.
    if (m_pFacePicker != nullptr) m_pFacePicker->Hide();
    if (m_pChannelPopup != nullptr) m_pChannelPopup->Hide();
}

void CChatCltUi::CheckTab(const SChatPage& page, bool checked) {
    // A tab that is missing or is not a check button fails the cast and is simply left as it is.
    if (auto* tab = dynamic_cast<ui::QvUiCheckButton*>(page.pTab)) tab->SetChecked(checked);
}

void CChatCltUi::OnFaceClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (const SChatFace& face : m_listFaces) {
        if (face.pButton == sender) {
            PickFace(face.nId);
            return;
        }
    }
}

void CChatCltUi::OnPageButton(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (size_t i = 0; i < m_listPages.size(); ++i) {
        // Pages without a tab hold null, so the second test keeps a null sender from matching one
        // of them.
        if (m_listPages[i].pTab != sender || sender == nullptr) continue;
        // The old page is closed before the new one is opened. If the clicked tab is already
        // current, both are the same page, and the reverse order would leave it hidden and
        // unchecked.
        if (m_nCurrentPage >= 0) {
            SChatPage& old = m_listPages[size_t(m_nCurrentPage)];
            if (ui::QvUiEditBox* box = old.pWriter->GetDisplay()) box->Hide();
            CheckTab(old, false);
        }
        m_nCurrentPage = int32_t(i);
        if (ui::QvUiEditBox* box = m_listPages[i].pWriter->GetDisplay()) box->Show();
        CheckTab(m_listPages[i], true);
        if (ui::QvUiWidget* roll = m_apButtons[BT_ROLL])
            roll->SetFlicker(!m_listPages[i].pWriter->IsDisplayAtEnd(), roll->GetFlickerImage(), 1.0, 0);
        ApplyPageFilters(m_listPages[i]);
        // A private page needs a target as well as a channel, so it takes the name from the input.
        // Other pages just switch to their send channel.
        if (m_listPages[i].nSendChannel == CHAT_CHANNEL_PRIVATE) {
            StartPrivateFromInput();
        } else {
            SwitchToChannel(CreateChannel(m_listPages[i].nSendChannel));
        }
        return;
    }
}

void CChatCltUi::OnDisplayClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    auto* box = dynamic_cast<ui::QvUiEditBox*>(sender);
    if (box == nullptr || args == nullptr) return;
    // Arguments 1 and 2 are the click's position. A click beside the text finds no item and does
    // nothing.
    if (const ui::SRichTextItem* item = box->GetItemAt({args->GetInt(1), args->GetInt(2)}))
        ClickLink(item->strParam);
}

// The start of the link's parameter tells its kind: a name link opens a private chat with the rest
// of the text, an item link carries the id under which WriteText stored the item. Anything else is
// ignored, as is an id that PruneLinks has removed.
void CChatCltUi::ClickLink(const std::string& link) {
    if (StartsWith(link, CChatLineWriter::NAME_LINK)) {
        m_Owner.StartPrivateChat(link.substr(std::char_traits<char>::length(CChatLineWriter::NAME_LINK)));
        return;
    }
    if (!StartsWith(link, CChatLineWriter::ITEM_LINK)) return;
    auto it = m_mapLinkedItems.find(std::atoi(link.c_str() + std::char_traits<char>::length(CChatLineWriter::ITEM_LINK)));
    if (it == m_mapLinkedItems.end() || m_pItemHint == nullptr) return;
    // A second click on the shown item closes the hint.
    if (m_pHintItem == it->second.get() && m_pItemHint->IsVisible()) {
        m_pItemHint->Hide();
        return;
    }
    // Remembered only to recognise a second click on the same item; the map entry is what keeps
    // the item alive.
    m_pHintItem = it->second.get();
    ShowItemHint(ItemHintTip(*it->second));
}

ui::QvUiRichText CChatCltUi::ItemHintTip(CItemInstance& item) const {
    ui::QvUiRichText tip;
    CGsItemClt* items = GetItemClt(m_Owner.GetWorld());
    CGameUser* user = GetChatUser();
    // The full tip needs both the item client and a local player. When either is missing, the hint
    // shows just the item's name in its colour.
    if (items != nullptr && user != nullptr) {
        items->BuildItemTip(tip, user, &item, nullptr, nullptr, false);
    } else {
        (void)tip.LoadFromString(ItemHintText(item).c_str(), false);
    }
    return tip;
}

std::string CChatCltUi::ItemHintText(const CItemInstance& item) {
    const CItemClass* itemClass = item.GetItemClass();
    // The name goes into an XML attribute below, where a quote or an angle bracket would break the
    // markup. An item without a class gets an empty name.
    const std::string name = NInteractive::EscapeMarkup(itemClass != nullptr ? itemClass->Name : std::string());
    char color[16];
    // Eight hex digits with leading zeros: 0xFFFFD700 becomes "#FFFFD700".
    std::snprintf(color, sizeof color, "#%08X", unsigned(GetItemColor(&item)));
    return "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"" + name + "\" color=\"" + color +
           "\"/></Items></Line></UiRichText>";
}

// ---- centre texts ----

void CChatCltUi::ShowCenterText(const std::string& text) {
    ShowChatRecord("[centre] " + text);
    // Moves the oldest entry to the back, where the new one overwrites it: a, b, c becomes b, c, a
    // and then b, c, new. The labels change only at the next Tick.
    std::rotate(m_aCenter.begin(), m_aCenter.begin() + 1, m_aCenter.end());
    m_aCenter.back() = {text, m_dwClock};
}

const std::string& CChatCltUi::GetCenterText(int32_t label) const {
    static const std::string none;
    // An index outside the labels, a label that was not set and a hidden one all give the empty
    // string.
    const ui::QvUiWidget* widget = label >= 0 && label < CENTER_LABELS ? m_apCenterLabels[size_t(label)] : nullptr;
    if (widget == nullptr || !widget->IsVisible()) return none;
    // Label 0 shows the newest entry.
    return m_aCenter[size_t(CENTER_LABELS - 1 - label)].strText;
}

// Ages the centre texts. Label 0 shows the last array entry, label 1 the one before it, so texts
// move along the labels as newer ones arrive.
void CChatCltUi::Tick(int32_t ms) {
    m_dwClock += uint32_t(ms);
    for (int32_t i = 0; i < CENTER_LABELS; ++i) {
        SCenterEntry& entry = m_aCenter[size_t(CENTER_LABELS - 1 - i)];
        ui::QvUiWidget* label = m_apCenterLabels[size_t(i)];
        if (entry.strText.empty()) continue;
        // The unsigned difference stays right when the clock wraps: 5 minus 0xFFFFFFFB is 10. A
        // text still shows at exactly CENTER_MS.
        if (m_dwClock - entry.dwTime <= CENTER_MS) {
            if (label != nullptr) {
                // The text is set only when it differs, so a label is not rebuilt at every tick.
                if (label->GetText() != entry.strText) label->SetText(entry.strText.c_str());
                label->Show();
            }
        } else {
            entry.strText.clear();
            if (label != nullptr) {
                label->SetText("");
                label->Hide();
            }
        }
    }
    if (m_pSysInfo) (void)m_pSysInfo->Tick(ms);
}

void CChatCltUi::AddSysInfo(const std::string& richText) {
    // Recorded as plain text even when no pane is set to show it.
    ShowChatRecord("[system] " + ChatPlainOfRichText(richText));
    if (m_pSysInfo) (void)m_pSysInfo->AddSysInfo(richText);
}

// ---- writing lines ----

void CChatCltUi::SetColor(int32_t color) {
    // Style changes go to every page, not just the open one, so a page opened later shows the line
    // in the same style.
    for (SChatPage& page : m_listPages) page.pWriter->SetColor(uint32_t(color));
    m_pMainWriter->SetColor(uint32_t(color));
}

void CChatCltUi::ToggleUnderline() {
    for (SChatPage& page : m_listPages) page.pWriter->ToggleUnderline();
    m_pMainWriter->ToggleUnderline();
}

void CChatCltUi::ToggleTwinkle() {
    for (SChatPage& page : m_listPages) page.pWriter->ToggleTwinkle();
    m_pMainWriter->ToggleTwinkle();
}

void CChatCltUi::SetDefaultStyle(int32_t color, uint8_t underline, uint8_t flashing) {
    for (SChatPage& page : m_listPages) page.pWriter->SetDefaultStyle(uint32_t(color), underline != 0, flashing != 0);
    m_pMainWriter->SetDefaultStyle(uint32_t(color), underline != 0, flashing != 0);
}

void CChatCltUi::RestoreDefaultStyle() {
    for (SChatPage& page : m_listPages) page.pWriter->RestoreDefaultStyle();
    m_pMainWriter->RestoreDefaultStyle();
}

// Opens a line and must come before its text, since it decides which writers are muted. Pages that
// hide the channel are muted, and the main writer follows the open page, so the speaker's id is
// kept only for lines the player can see there.
void CChatCltUi::WriteSender(const std::string& channelName, const std::string& receivePrefix,
                             const std::string& senderName, int32_t senderId, uint8_t gm) {
    auto hides = [&](const SChatPage& page) {
        return std::find(page.listHidden.begin(), page.listHidden.end(), channelName) != page.listHidden.end();
    };
    for (SChatPage& page : m_listPages) page.pWriter->SetMuted(hides(page));
    const bool mainMuted = m_nCurrentPage >= 0 && hides(m_listPages[size_t(m_nCurrentPage)]);
    m_pMainWriter->SetMuted(mainMuted);
    if (!mainMuted) m_nSpeakerId = senderId;
    const std::string prefix = FormatPrefix(receivePrefix, gm ? "[GM]" : "", senderName);
    m_strRecord += "[" + channelName + "] " + (gm ? "[GM]" : "") + senderName + ": ";
    if (!senderName.empty()) m_setSenderNames.insert(senderName);
    for (SChatPage& page : m_listPages) {
        if (senderName.empty()) {
            page.pWriter->AppendText(prefix);
        } else {
            page.pWriter->AppendSenderLink(prefix, senderName);
        }
    }
    // A line end inside the message starts its next line with the same
    // heading, so no text of this sender stands as a line of another.
    m_strContinuationPrefix = prefix;
    m_strContinuationSender = senderName;
    // Copied before any text is added, so it holds just the heading that a continuation line
    // repeats in the record.
    m_strContinuationRecord = m_strRecord;
    // Stays set across line ends until SetParagraphEnd; EndLine uses it to decide whether the next
    // line needs the heading again.
    m_bInMessage = true;
    m_bContinuation = false;
}

// Writes the repeated heading only when text or a face really follows. For "a\nb" from Bo, EndLine
// sets the mark after "a" and the write of "b" puts the heading first. A message that ends with a
// line end leaves no bare heading.
void CChatCltUi::WriteContinuationPrefix() {
    if (!m_bContinuation) return;
    m_bContinuation = false;
    m_strRecord += m_strContinuationRecord;
    for (SChatPage& page : m_listPages) {
        if (m_strContinuationSender.empty()) {
            page.pWriter->AppendText(m_strContinuationPrefix);
        } else {
            page.pWriter->AppendSenderLink(m_strContinuationPrefix, m_strContinuationSender);
        }
    }
}

// Has to come before the EndLine that closes the message: that call passes the paragraph mark to
// the writers and, with m_bInMessage cleared, asks for no continuation.
void CChatCltUi::SetParagraphEnd() {
    m_bParagraphEnd = true;
    m_bInMessage = false;
    m_bContinuation = false;
}

// Turns item names in the text into links, taking the earliest match in each round. For "sell
// [Axe] now" the match is at 5 and 5 long, so "sell " is written as text, the link follows, and "
// now" remains. Items whose names do not occur get no link.
void CChatCltUi::WriteText(const std::string& text) {
    WriteContinuationPrefix();
    m_strRecord += text;
    const std::vector<std::shared_ptr<CItemInstance>>& lineItems = m_Owner.GetLineItems();
    // A copy, because each matched item is struck from it while the owner's list stays whole. Two
    // items of the same name therefore link two separate places in the text.
    std::vector<std::shared_ptr<CItemInstance>> items(lineItems.begin(), lineItems.end());
    std::string_view rest = text;
    while (!items.empty()) {
        size_t best = std::string_view::npos;
        size_t bestItem = 0;
        std::string bestName;
        for (size_t i = 0; i < items.size(); ++i) {
            const CItemClass* itemClass = items[i] ? items[i]->GetItemClass() : nullptr;
            // The brackets are part of the search, so an item "Axe" does not match inside "[Axe of
            // Fire]".
            const std::string name = "[" + (itemClass != nullptr ? itemClass->Name : std::string()) + "]";
            const size_t at = rest.find(name);
            // Strictly smaller: at the same position the item listed first wins, and npos never
            // replaces a match.
            if (at < best) {
                best = at;
                bestItem = i;
                bestName = name;
            }
        }
        if (best == std::string_view::npos) break;
        std::shared_ptr<CItemInstance> item = items[bestItem];
        items.erase(items.begin() + std::ptrdiff_t(bestItem));
        const int32_t id = m_nNextItemLink++;
        // Shares ownership, so the link can still be clicked after the owner has let go of the
        // line's items.
        m_mapLinkedItems[id] = item;
        const std::string before(rest.substr(0, best));
        for (SChatPage& page : m_listPages) {
            if (!before.empty()) page.pWriter->AppendText(before);
            page.pWriter->AppendLink(bestName, GetItemColor(item.get()), id);
        }
        rest.remove_prefix(best + bestName.size());
    }
    if (rest.empty()) return;
    const std::string remaining(rest);
    for (SChatPage& page : m_listPages) page.pWriter->AppendText(remaining);
}

// A face over the limit per line, or one that is not in the list, is dropped without a trace. Both
// checks come before the continuation heading, so a dropped face does not start a line.
void CChatCltUi::WriteFace(int32_t face) {
    if (m_nFacesInLine >= m_nFacesPerLine) return;
    auto it = std::find_if(m_listFaces.begin(), m_listFaces.end(), [&](const SChatFace& f) { return f.nId == face; });
    if (it == m_listFaces.end()) return;
    WriteContinuationPrefix();
    m_strRecord += FaceText(face);
    for (SChatPage& page : m_listPages) page.pWriter->AppendImage(it->pSequence);
    m_pMainWriter->AppendImage(it->pSequence);
    ++m_nFacesInLine;
}

// Commits the line to every page and resets what belongs to one line. A page's view is told to
// follow only if it stood at its end, so a player reading older lines is not pulled down.
void CChatCltUi::EndLine() {
    bool trimmed = false;
    for (SChatPage& page : m_listPages)
        trimmed |= page.pWriter->CommitLine(page.pWriter->IsDisplayAtEnd(), m_bParagraphEnd);
    // Zero means there is no bubble: the open page hides the channel or the sender has no id.
    // WriteSender sets the id and it is cleared below, so continuation lines send no event.
    if (m_nSpeakerId != 0) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
            // The speaker's bubble: the creature presentation copies the line.
            broadcast->SendEvent(&g_evChatRichText, m_nSpeakerId,
                                 const_cast<ui::SRichTextLine*>(&m_pMainWriter->GetLine()));
        }
    }
    (void)m_pMainWriter->CommitLine(false, m_bParagraphEnd);
    m_nSpeakerId = 0;
    m_nFacesInLine = 0;
    m_bParagraphEnd = false;
    // Only a commit that pushed old lines out can leave links behind. Pruning waits until all
    // pages have the new line, as its links would otherwise look unused.
    if (trimmed) PruneLinks();
    if (!m_strRecord.empty()) ShowChatRecord(m_strRecord);
    m_strRecord.clear();
    // Set last: true in the middle of a message, false once SetParagraphEnd has closed it.
    m_bContinuation = m_bInMessage;
}

// Collects the names and item ids still linked in any page's box and drops the rest, which
// releases the items of lines that have scrolled away. An item stays while at least one page shows
// its link. Pages without a box keep nothing alive.
void CChatCltUi::PruneLinks() {
    std::set<std::string> names;
    std::set<int32_t> items;
    for (SChatPage& page : m_listPages) {
        ui::QvUiEditBox* box = page.pWriter->GetDisplay();
        if (box == nullptr) continue;
        for (int32_t l = 0; l < box->GetLineCount(); ++l) {
            for (const ui::SRichTextItem& item : box->GetLine(l)->items) {
                if (StartsWith(item.strParam, CChatLineWriter::NAME_LINK))
                    names.insert(item.strParam.substr(std::char_traits<char>::length(CChatLineWriter::NAME_LINK)));
                if (StartsWith(item.strParam, CChatLineWriter::ITEM_LINK)) items.insert(item.param1);
            }
        }
    }
    m_setSenderNames.swap(names);
    for (auto it = m_mapLinkedItems.begin(); it != m_mapLinkedItems.end();) {
        // Erase returns the following entry, so the loop must not advance on its own.
        it = items.count(it->first) != 0 ? std::next(it) : m_mapLinkedItems.erase(it);
    }
}
