#pragma once
// CUiNpcDialog: the window in which an NPC talks to the player
// ("layWorld.frm_Dailoger"): the NPC's portrait and name and a read-only
// rich-text box with the dialogue. The dialogue comes from the server as the
// payload of a ghttp message no client handler claims ("ghttp data": the NPC's
// object id, then the rich text); its hyperlinks go back to the game client's
// Gurl dispatcher. The window closes itself when the player walks more than
// TALK_DISTANCE away or the NPC will not talk any more. A member of the world
// layer, which initialises it and ticks it every frame. Main thread only.
#include "qvui_event.h"
#include "ui_attached.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <cstdint>
#include <string>

namespace qv_base {
class QvEventListener;
class QvMemPacket;
}  // namespace qv_base

// The "ghttp data" payload of a dialogue: u32 NPC object id, then a string
// (u16 length counting its terminating zero, the bytes, the zero).
struct SNpcDialogPayload {
    enum class ERead {
        Text,      // id and a non-empty text
        Empty,     // id and an empty text
        NoText,    // id only: the string is missing, cut short or unterminated
        Bad        // not even the id
    };
    uint32_t npcId = 0;
    std::string text;

    // Reads within the packet's remaining bytes; a string whose stored
    // length runs past them or whose last byte is not zero is refused.
    ERead Read(qv_base::QvMemPacket& packet);
};

// Replaces every "$name$" of a dialogue by the client expression's value
// (Expr_ReplaceStr), escaped for the rich-text markup, so that a value cannot
// add markup or links of its own. A "$" without its pair stays as written.
std::string FillDialogueNames(const std::string& text);

class CUiNpcDialog final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiNpcDialog)
public:
    static constexpr float TALK_DISTANCE = 200.0f;
    static constexpr int32_t LINE_SPACING = 4;

    CUiNpcDialog() = default;
    ~CUiNpcDialog() override;
    CUiNpcDialog(const CUiNpcDialog&) = delete;
    CUiNpcDialog& operator=(const CUiNpcDialog&) = delete;

    // Binds the six widgets, subscribes "ghttp data", joins the Escape set
    // and hides the form. True unless a widget is missing from the layout.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    // The distance check, every frame while shown with an NPC stored.
    void Tick(int32_t elapsedMs);
    bool Release();
    bool IsVisible() const;
    // Up, Down, Page Up, Page Down, Home and End scroll the page while the
    // window is shown and holds the focus (the window last opened or
    // clicked); true when the key was taken.
    bool OnReaderKey(uint8_t key);

    int32_t GetNpcId() const { return m_nNpcId; }

    // "ghttp data" (dispatcher, receiver, sender address, packet at its payload).
    void OnGhttpData(void* ghttp, const char* receiver, const char* address, void* packet);
    void OnHyperLink(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCloseClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnActionClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    // Portrait and name of the stored NPC; both stay when it is no NPC.
    void RefreshNpc();

    CUiWidgetRefs m_refs;
    CUiAttached m_attached;   // after the widgets: detached before they go
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiWidget* m_pText = nullptr;       // a ui::QvUiEditBox
    ui::QvUiWidget* m_pPortrait = nullptr;
    ui::QvUiWidget* m_pName = nullptr;
    ui::QvUiWidget* m_pClose = nullptr;
    ui::QvUiWidget* m_pAction = nullptr;
    qv_base::QvEventListener* m_pGhttpListener = nullptr;
    int32_t m_nNpcId = 0;
    SNpcDialogPayload m_Payload;               // kept: its text's buffer is reused
};
