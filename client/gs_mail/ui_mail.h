#pragma once
// The mail windows: CUiMail ("layWorld.frmMail") with its receive and send
// tabs, the receive list CMailRecvForm (six mails a page), the send form
// CMailSendForm (receiver, title, text, one item dragged in from the bag and
// money in three boxes) and the text window CMailDetailForm
// ("layWorld.frmMailTexts"). They read the local player's mailbox of the
// mail client and send their requests through it; the server decides. Rows
// and the text window hold a mail by its id and look it up again in the
// mailbox whenever they use it, so no copy of an attached item outlives the
// mail. Without a desktop every window keeps its state without drawing it.
// Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <string>

class CGameSystemMail_Clt;
class CItemInstance;
class CUiMail;
struct SMail;
class SUserMail;
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiRichText;
class QvUiWidget;
struct SUiEventArgs;
}  // namespace ui

// Money in the windows, in copper.
namespace mail_money {
constexpr uint64_t COPPER_PER_GOLD = 10000;
constexpr uint64_t COPPER_PER_SILVER = 100;
// The least sum the send form refuses as an overflow.
constexpr uint64_t LIMIT = 2000000000;
// gold x 10000 + silver x 100 + copper in 64 bits, each text read as the
// decimal digits up to its first other byte (empty: 0). A text of more than
// twelve digits counts as its first twelve (still far past the limit), so
// nothing wraps.
uint64_t Sum(const std::string& gold, const std::string& silver, const std::string& copper);
// "12 gold 3 silver 4 copper" from the highest unit that is not 0, with the
// unit texts of the language table.
std::string Format(uint64_t copper);
}  // namespace mail_money

// A mail window's widgets, found once by path on the desktop.
class CMailWidgets {
public:
    ~CMailWidgets() { ReleaseAll(); }
    // Finds every path (each missing one logged); false when one is missing.
    bool Find(ui::QvUiDesktop* desktop, const char* const* paths, size_t count, const char* window);
    ui::QvUiWidget* operator[](size_t i) const { return i < m_count ? m_apWidgets[i] : nullptr; }
    void ReleaseAll();
    bool Bound() const { return m_count != 0; }

private:
    static constexpr size_t MAX = 32;
    std::array<ui::QvUiWidget*, MAX> m_apWidgets{};
    size_t m_count = 0;
};

// One row of the receive list. The row names its mail by id.
struct SMailRow {
    ui::QvUiWidget* pName = nullptr;     // a check button showing the attachment's icon
    ui::QvUiWidget* pSender = nullptr;
    ui::QvUiWidget* pTitle = nullptr;
    ui::QvUiWidget* pTime = nullptr;
    bool bFilled = false;
    uint64_t mailId = 0;
    std::string strTime;   // what the time label shows
    uint32_t dwColour = 0;

    // Shows the mail (null: clears the row). serverTime in seconds.
    void SetMail(const SMail* mail, uint32_t serverTime);
};

class CMailRecvForm final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CMailRecvForm)

public:
    static constexpr int32_t ROWS = 6;
    static constexpr uint32_t UNREAD_COLOUR = 0xFFFFFFFF;
    static constexpr uint32_t READ_COLOUR = 0xFF99AABB;
    static constexpr const char* MAIL_ICON = "ui/textures/mail.tga";
    enum EWidget : int32_t { W_FRAME, W_NEXT, W_PREV, W_PAGE, W_ROWS, W_COUNT = W_ROWS + ROWS * 4 };

    CMailRecvForm() = default;
    ~CMailRecvForm() override;
    void SetOwner(CUiMail* owner) { m_pOwner = owner; }
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void ReleaseWidgets();

    void Fill();
    void SelectRow(int32_t row);
    // row 0..5, or -1 for none.
    void SetSelection(int32_t row);
    int32_t GetSelection() const { return m_nSelection; }
    int32_t RowOfIndex(int32_t index) const;
    int32_t RowsOnPage() const;
    void OnClickNext();
    void OnClickPrev();
    void ShowRowHint(int32_t row);
    int32_t GetPage() const { return m_nPage; }
    const SMailRow& GetRow(int32_t row) const { return m_aRows[size_t(row)]; }
    bool IsNextEnabled() const { return m_bNextEnabled; }
    bool IsPrevEnabled() const { return m_bPrevEnabled; }
    // The page label's text, "page/pages" (one page when the box is empty).
    const char* GetPageText() const { return m_szPage; }

private:
    void OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnNext(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickNext(); }
    void OnPrev(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickPrev(); }
    void OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*);
    int32_t RowOf(const ui::QvUiWidget* widget) const;
    void CheckOnly(int32_t row);

    CUiMail* m_pOwner = nullptr;
    CMailWidgets m_Widgets;
    std::array<SMailRow, ROWS> m_aRows{};
    int32_t m_nPage = 0;
    int32_t m_nSelection = -1;
    bool m_bShown = false;
    bool m_bNextEnabled = false;
    bool m_bPrevEnabled = false;
    char m_szPage[24] = {};
};

class CMailSendForm final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CMailSendForm)

public:
    static constexpr int32_t CHAT_FLAGS = 0x12;
    static constexpr int32_t CHAT_CHANNEL = 7;
    static constexpr uint32_t POSTAGE = 10;
    static constexpr int32_t GOLD_DIGITS = 6;
    static constexpr int32_t SMALL_DIGITS = 2;
    enum EWidget : int32_t { W_FRAME, W_RECEIVER, W_TITLE, W_TEXT, W_GOLD, W_SILVER, W_COPPER, W_SEND, W_CANCEL, W_ITEM, W_COUNT };
    static const char* const PATHS[W_COUNT];

    CMailSendForm() = default;
    ~CMailSendForm() override;
    void SetOwner(CUiMail* owner) { m_pOwner = owner; }
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void ReleaseWidgets();

    // The texts of the boxes (without a desktop the form's own copies).
    void SetTexts(const std::string& receiver, const std::string& title, const std::string& text,
                  const std::string& gold = "", const std::string& silver = "", const std::string& copper = "");
    std::string GetText(EWidget which) const;
    // Checks the form and sends (or asks first, with an attachment). The
    // message key of the refusal, or "" when the mail went or is asked for.
    std::string OnClickSendMail();
    void OnConfirmSend();
    void OnCancelSend() { EnableSend(true); }
    void OnClickCancel();
    // The item dragged from the bag window's cell.
    void OnDragInItem(ui::QvUiWidget* dragged);
    // Attaches the local player's bag item of that runtime id (0: none),
    // unlocking the previous one's slot first and locking the new one's.
    void SetAttachment(uint32_t runtimeId);
    uint32_t GetAttachment() const { return m_dwItemId; }
    CItemInstance* GetAttachedItem() const;
    void Clear();
    void EnableSend(bool on);
    bool IsSendEnabled() const { return m_bSendEnabled; }

private:
    void OnSend(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)OnClickSendMail(); }
    void OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickCancel(); }
    void OnDragIn(ui::QvUiWidget*, ui::SUiEventArgs* args);
    void OnDragBeginItem(ui::QvUiWidget*, ui::SUiEventArgs*) { SetAttachment(0); }
    void OnHint(ui::QvUiWidget*, ui::SUiEventArgs*);
    void Send(bool attached);
    void Refuse(const char* key);
    void LockSlot(uint32_t runtimeId, bool lock);

    CUiMail* m_pOwner = nullptr;
    CMailWidgets m_Widgets;
    uint32_t m_dwItemId = 0;   // the attachment, by runtime id (0: none)
    std::array<std::string, W_COUNT> m_aTexts{};   // without a desktop
    bool m_bShown = false;
    bool m_bSendEnabled = true;
    // What OnConfirmSend sends: the texts and money checked by the click.
    std::string m_strReceiver, m_strTitle, m_strText;
    uint32_t m_dwMoney = 0;
};

class CMailDetailForm final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CMailDetailForm)

public:
    static constexpr const char* MONEY_ICON = "ui/textures/Money.tga";
    enum EWidget : int32_t { W_FRAME, W_SENDER, W_TITLE, W_TEXT, W_CAPTION, W_ITEM, W_MONEY, W_DELETE, W_CLOSE, W_COUNT };
    static const char* const PATHS[W_COUNT];

    CMailDetailForm() = default;
    ~CMailDetailForm() override;
    void SetOwner(CUiMail* owner) { m_pOwner = owner; }
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void ReleaseWidgets();

    void SetMail(const SMail& mail);
    uint64_t GetMailId() const { return m_MailId; }
    void OnClickGetItem();
    void OnClickGetMoney();
    void OnClickDelete();
    void OnConfirmDelete();
    void OnCancelDelete();
    void OnClickClose() { Hide(); }
    bool IsPending() const { return m_bPending; }
    bool IsEnabled(EWidget which) const { return m_abEnabled[size_t(which)]; }
    bool IsPartShown(EWidget which) const { return m_abShown[size_t(which)]; }

private:
    void OnGetItem(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickGetItem(); }
    void OnGetMoney(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickGetMoney(); }
    void OnDelete(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickDelete(); }
    void OnClose(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickClose(); }
    void OnHintItem(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnHintMoney(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*);
    void AfterHide();
    SMail* Mail() const;
    void SetEnabled(EWidget which, bool on);
    void SetPartShown(EWidget which, bool on);
    void DeleteNow();

    CUiMail* m_pOwner = nullptr;
    CMailWidgets m_Widgets;
    uint64_t m_MailId = 0;
    bool m_bHasMail = false;
    bool m_bPending = false;
    bool m_bShown = false;
    std::array<bool, W_COUNT> m_abEnabled{};
    std::array<bool, W_COUNT> m_abShown{};
};

class CUiMail final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiMail)

public:
    static constexpr const char* FRAME = "layWorld.frmMail";
    enum EWidget : int32_t { W_FRAME, W_TAB_RECV, W_TAB_SEND, W_LIGHT, W_COUNT };
    static const char* const PATHS[W_COUNT];

    // On the running client's desktop, owned by the world's mail client (the
    // class registry's factory).
    CUiMail();
    // desktop may be null; system is borrowed and outlives the window.
    CUiMail(ui::QvUiDesktop* desktop, CGameSystemMail_Clt* system);
    ~CUiMail() override;
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    // The window's frame shows (whichever form).
    bool IsOpen() const;
    void ReleaseWidgets();

    void OnClickRecv();
    void OnClickSend();
    void SetNpcId(int32_t id) { m_nNpcId = id; }
    int32_t GetNpcId() const { return m_nNpcId; }
    // The minimap's mail button.
    void SetMailLight(bool on);
    bool IsMailLightOn() const { return m_bLight; }

    CMailRecvForm* GetRecvForm() { return &m_Recv; }
    CMailSendForm* GetSendForm() { return &m_Send; }
    CMailDetailForm* GetDetailForm() { return &m_Detail; }
    ui::QvUiDesktop* GetDesktop() const { return m_pDesktop; }
    CGameSystemMail_Clt* GetSystem() const { return m_pSystem; }
    // The local player's mailbox, or null.
    SUserMail* Mailbox() const;
    bool IsTabChecked(EWidget tab) const;

private:
    void OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnRecvTab(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickRecv(); }
    void OnSendTab(ui::QvUiWidget*, ui::SUiEventArgs*) { OnClickSend(); }
    void SetTab(bool recv);
    void AfterHide();

    ui::QvUiDesktop* m_pDesktop = nullptr;
    CGameSystemMail_Clt* m_pSystem = nullptr;
    CMailWidgets m_Widgets;
    CMailRecvForm m_Recv;
    CMailSendForm m_Send;
    CMailDetailForm m_Detail;
    int32_t m_nNpcId = 0;
    bool m_bShown = false;
    bool m_bRecvTab = true;
    bool m_bLight = false;
    bool m_bEscapeJoined = false;
};
