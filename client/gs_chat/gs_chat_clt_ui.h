#pragma once
// CChatCltUi: the chat window of the world screen. It keeps the chat tabs
// (pages, each a display box with its writer and the channels it hides), the
// main writer whose line feeds the speaker's bubble, the input box with its
// three recall engines, channel switching by shortcut or "/name text", item
// links in the input (five at most), faces, the three centre-screen texts and
// the system-message pane. Widgets come from the running desktop by path in
// Setup; the parts can also be given one by one (tests, tools). Lines and
// names other players send are kept only while a shown line links them.
// Main thread only.
#include "gs_chat_doskey.h"
#include "gs_chat_line_writer.h"
#include "gs_chat_sys_info.h"
#include "gs_chat_ui.h"
#include "qvui_event.h"
#include "qvui_rect.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CGameSystemChatClt;
class CItemInstance;
namespace qv_base {
class QvClock;
}
namespace ui {
class IUiImage;
class QvUiCheckButton;
class QvUiDesktop;
class QvUiEditBox;
class QvUiRichText;
class QvUiWidget;
}  // namespace ui

// One chat tab.
struct SChatPage {
    std::vector<std::string> listHidden;   // channel UI names the tab does not show
    std::unique_ptr<CChatLineWriter> pWriter;
    ui::QvUiWidget* pTab = nullptr;        // borrowed: the window holds it
    std::vector<std::string> listFixed;    // channels whose filter box is locked on this tab
    int32_t nSendChannel = 1;
};

// One face: its picture (an image sequence) and the picker's button.
struct SChatFace {
    int32_t nId = 0;
    std::string strImageName;
    ui::IUiImage* pSequence = nullptr;     // one reference
    ui::QvUiWidget* pButton = nullptr;     // one reference
};

// One line of "gs_chat/face_info.csv": the face's picture, its frames'
// rectangles in it (inclusive) and its button's place in the picker.
struct SChatFaceRow {
    static constexpr size_t MAX_FRAMES = 32;
    static constexpr int32_t MAX_SIDE = 256;
    int32_t nId = 0;
    std::string strImageName;
    std::vector<ui::SUiRect> listFrames;
    ui::SUiRect rcTarget;
};
// One line of "gs_chat/channel_page.csv": the tab's caption, the channels
// (UI names) it hides and locks, and the channel it sends on.
struct SChatPageRow {
    static constexpr size_t MAX_PAGES = 16;
    std::string strUiName;
    std::vector<std::string> listHidden;
    std::vector<std::string> listFixed;
    int32_t nSendChannel = 0;
};
// The tables' readers: false (logged) when the file cannot be read; a face
// line with a bad position or size is logged and skipped, pages past 16 too.
// Channel ids name channels of the loaded channel table; others are skipped.
[[nodiscard]] bool ReadChatFaceTable(const std::string& path, std::vector<SChatFaceRow>& out);
[[nodiscard]] bool ReadChatPageTable(const std::string& path, std::vector<SChatPageRow>& out);

class CChatCltUi final : public IChatCltUi, public ui::IUiEventReceiver {
public:
    static constexpr int32_t CENTER_LABELS = 3;
    static constexpr uint32_t CENTER_MS = 5000;
    static constexpr uint32_t CENTER_COLOR = 0xFFEEF329;
    static constexpr int32_t DEFAULT_FACES_PER_LINE = 100;
    static constexpr int32_t MAX_INPUT_ITEMS = 5;
    // Names the target completion keeps (other players' names come in freely).
    static constexpr size_t MAX_TARGETS = 50;
    static constexpr int32_t KEY_UP = 0x26;
    static constexpr int32_t KEY_DOWN = 0x28;
    static constexpr int32_t KEY_BACKSPACE = 8;
    static constexpr int32_t KEY_ENTER = 13;
    static constexpr int32_t ITEM_HINT_WIDTH = 240;
    static constexpr int32_t ZOOM_REFUSED_FLAGS = 18;
    // The window's buttons.
    enum EButton : int32_t {
        BT_UP, BT_DOWN, BT_MOVE, BT_ADD, BT_REDUCE, BT_FILTER, BT_ROLL, BT_CHANNEL, BT_FACES, BUTTON_COUNT
    };

    // The window of the chat client (borrowed; it owns the window).
    explicit CChatCltUi(CGameSystemChatClt& owner);
    ~CChatCltUi() override;
    CChatCltUi(const CChatCltUi&) = delete;
    CChatCltUi& operator=(const CChatCltUi&) = delete;

    // IChatCltUi.
    bool Setup() override;
    void Tick(int32_t ms) override;
    void Shutdown() override;
    std::string GetInputText() const override;
    void SetInputText(const std::string& text) override;
    std::string GetPrivateTarget() const override { return m_strPrivateTarget; }
    void SetPrivateTarget(const std::string& name) override;
    CRefPtr<CChannel> GetCurrentChannel() override;
    void SetCurrentChannel(CRefPtr<CChannel> channel) override;
    void ShowCenterText(const std::string& text) override;
    void ShowChatInput(bool show) override;
    void AddItemToInput(CItemInstance* item) override;
    void AddTargetCompletion(const std::string& entry) override;
    void AddSysInfo(const std::string& richText) override;

    // IChatLineWriter: every tab's writer (and the main writer where it draws).
    void WriteText(const std::string& text) override;
    void WriteFace(int32_t face) override;
    void SetColor(int32_t color) override;
    void ToggleUnderline() override;
    void ToggleTwinkle() override;
    void SetDefaultStyle(int32_t color, uint8_t underline, uint8_t flashing) override;
    void RestoreDefaultStyle() override;
    void EndLine() override;
    // Ends the message: the next line is a new message's.
    void SetParagraphEnd() override;
    void WriteSender(const std::string& channelName, const std::string& receivePrefix, const std::string& senderName,
                     int32_t senderId, uint8_t gm) override;

    // The parts, one by one (Setup finds them by path). Widgets passed here
    // are held by the window until Shutdown (one reference each is taken).
    void SetDesktop(const ui::QvUiDesktop* desktop) { m_pDesktop = desktop; }
    // Finds every widget on the desktop and reads the emote, face, page and
    // channel tables (the folders end in "/"). False, with the missing path
    // or the unreadable table logged, stops the chat system's start.
    [[nodiscard]] bool SetupFromDesktop(const std::string& commonDir, const std::string& languageDir);
    void SetClock(const qv_base::QvClock* clock) { m_pClock = clock; }
    void BindInput(ui::QvUiEditBox* input, ui::QvUiWidget* prefixLabel, ui::QvUiWidget* chatFrame);
    // The frame a clicked item link shows its hint in, and the box inside it.
    void BindItemHint(ui::QvUiWidget* hint, ui::QvUiEditBox* box);
    // A tab over the display; hidden and fixed are channel UI names.
    void AddPage(ui::QvUiEditBox* display, ui::QvUiWidget* tab, std::vector<std::string> hidden,
                 std::vector<std::string> fixed, int32_t sendChannel);
    void SetCenterLabels(const std::array<ui::QvUiWidget*, CENTER_LABELS>& labels);
    void AddFace(int32_t id, ui::IUiImage* sequence, ui::QvUiWidget* button);
    // A shortcut typed at the start of the input switches to the channel.
    void AddSwitchShortcut(const std::string& shortcut, const std::string& channelUiName);
    void SetFacesPerLine(int32_t limit) { m_nFacesPerLine = limit; }
    // Emote commands of the completion ("\" included), deferred while active.
    void AddEmoteCompletion(const std::string& command);
    // The system-message pane (owned; also g_pUiSysInfo).
    void SetSysInfo(std::unique_ptr<CUiSysInfo> pane);
    // Makes the first page current (Setup's step; after AddPage).
    void SelectFirstPage();
    void ActivateEngines();

    // Widget handlers.
    void OnInputKeyDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputChar(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputSubmit(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPageButton(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // A click in a tab: the sender's name or the item under the mouse.
    void OnDisplayClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFaceClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnChatFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDisplayRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputDragIn(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The popup of a sender's name ("PopPopmenu").
    void OnSenderRightClick(const std::string& name);
    // Shows the rich text in the item hint, fitted to it (240 pixels wide at most).
    void ShowItemHint(const ui::QvUiRichText& richText);
    // Moves the frame's top by one line height up (1) or down (-1); false
    // when it would leave the screen or the display would hold under ten lines.
    bool Zoom(int32_t direction);
    void ApplyPageFilters(const SChatPage& page);
    // What a key or character does to the input (the handlers call these).
    void InputKey(int32_t key);
    void InputChar(int32_t character);
    void Submit();
    // Types the face's text ("#" and three digits) at the input's cursor.
    void PickFace(int32_t id);
    // A link clicked in a tab: a sender starts private chat, an item shows.
    void ClickLink(const std::string& link);

    // What the window shows and keeps.
    size_t GetPageCount() const { return m_listPages.size(); }
    SChatPage& GetPage(size_t index) { return m_listPages[index]; }
    int32_t GetCurrentPage() const { return m_nCurrentPage; }
    CChatLineWriter& GetMainWriter() { return *m_pMainWriter; }
    const std::set<std::string>& GetSenderNames() const { return m_setSenderNames; }
    size_t GetLinkedItemCount() const { return m_mapLinkedItems.size(); }
    CDoskey& GetHistory() { return m_History; }
    CDoskey& GetEmotes() { return m_Emotes; }
    CDoskey& GetTargets() { return m_Targets; }
    CUiSysInfo* GetSysInfo() { return m_pSysInfo.get(); }
    ui::QvUiEditBox* GetInput() const { return m_pInput; }
    const std::string& GetCenterText(int32_t label) const;
    bool IsInputShown() const;
    int32_t GetSpeakerId() const { return m_nSpeakerId; }
    // The text of a face in the input: "#" and three digits.
    static std::string FaceText(int32_t id);
    // The item hint's text of an item: its name in its colour.
    static std::string ItemHintText(const CItemInstance& item);
    // The item hint of a linked item: the item's tooltip as the local player
    // sees it; its name alone (ItemHintText) without an item client or a player.
    ui::QvUiRichText ItemHintTip(CItemInstance& item) const;
    // The receive prefix with the "[GM]" mark and the sender's name.
    static std::string FormatPrefix(const std::string& format, const std::string& gm, const std::string& name);

private:
    struct SCenterEntry {
        std::string strText;
        uint32_t dwTime = 0;
    };

    uint32_t Now() const;
    void Hold(ui::QvUiWidget* widget);
    // The widget at the path, held until Shutdown; null (logged, set-up failed) when missing.
    ui::QvUiWidget* Find(const char* path);
    bool LoadFaces(const std::string& path);
    bool LoadPages(const std::string& path);
    void UpdateActiveEngine();
    void UpdateInputPrefix(const std::string& format, uint32_t color, const std::string& target);
    void StartPrivateFromInput();
    void SwitchToChannel(CRefPtr<CChannel> channel);
    // After a box lost lines: names and items no kept line links are dropped.
    void PruneLinks();
    int32_t InputItemCount() const;
    static void CheckTab(const SChatPage& page, bool checked);
    // The message's heading again at the start of a line after a line end inside it.
    void WriteContinuationPrefix();

    CGameSystemChatClt& m_Owner;
    const ui::QvUiDesktop* m_pDesktop = nullptr;
    const qv_base::QvClock* m_pClock = nullptr;
    std::array<ui::QvUiWidget*, CENTER_LABELS> m_apCenterLabels{};
    std::array<SCenterEntry, CENTER_LABELS> m_aCenter{};   // newest last
    CRefPtr<CChannel> m_pCurrentChannel;
    std::vector<SChatFace> m_listFaces;
    std::unique_ptr<CChatLineWriter> m_pMainWriter;
    std::vector<SChatPage> m_listPages;
    int32_t m_nCurrentPage = -1;
    ui::QvUiEditBox* m_pInput = nullptr;
    std::string m_strInputWithoutBox;          // the input's text while no box is bound
    ui::QvUiWidget* m_pPrefixLabel = nullptr;
    ui::QvUiWidget* m_pChatFrame = nullptr;
    std::vector<ui::QvUiWidget*> m_listHeld;   // one reference each
    CDoskey m_History;
    CDoskey m_Emotes;
    CDoskey m_Targets;
    std::map<std::string, std::string> m_mapShortcuts;
    std::string m_strPrivateTarget;
    bool m_bInputHandled = false;
    std::set<std::string> m_setSenderNames;
    // Items the shown lines link, by link id.
    std::map<int32_t, std::shared_ptr<CItemInstance>> m_mapLinkedItems;
    int32_t m_nNextItemLink = 1;
    // Items the input's links point to, by link id (sent with the line).
    std::map<int32_t, CItemInstance*> m_mapInputItems;
    uint32_t m_dwClock = 0;
    bool m_bParagraphEnd = false;
    int32_t m_nFacesPerLine = DEFAULT_FACES_PER_LINE;
    int32_t m_nFacesInLine = 0;
    int32_t m_nSpeakerId = 0;
    std::unique_ptr<CUiSysInfo> m_pSysInfo;
    bool m_bSetupFailed = false;
    ui::QvUiWidget* m_pFrame = nullptr;          // "layWorld.frMove"
    ui::QvUiWidget* m_pItemHint = nullptr;
    ui::QvUiEditBox* m_pItemHintBox = nullptr;
    const CItemInstance* m_pHintItem = nullptr;
    ui::QvUiWidget* m_pChannelPopup = nullptr;
    ui::QvUiWidget* m_pFilterPopup = nullptr;
    ui::QvUiWidget* m_pFacePicker = nullptr;
    std::array<ui::QvUiWidget*, BUTTON_COUNT> m_apButtons{};
    std::vector<ui::QvUiWidget*> m_listChannelButtons;
    std::vector<ui::QvUiCheckButton*> m_listFilterBoxes;
    bool m_bMoving = false;
    int32_t m_nZoomStep = 0;
    // The plain record of the line being written, for the log and the console.
    std::string m_strRecord;
    // The heading of the message being written, for its continuation lines.
    std::string m_strContinuationPrefix;
    std::string m_strContinuationSender;
    std::string m_strContinuationRecord;
    bool m_bInMessage = false;
    bool m_bContinuation = false;   // the next text starts a continuation line
};
