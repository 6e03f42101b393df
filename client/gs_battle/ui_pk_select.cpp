// The PK mode window: the chooser's boxes send a request, the server's answer
// sets the boxes and the player-frame indicator through UpdatePkMode.
#include "ui_pk_select.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_creature.h"
#include "game_user.h"
#include "gs_battle_clt.h"
#include "gs_chat_system.h"
#include "misc_formatter.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <string>

QV_EVENT_MAP_NONE(CUiPkSelect)
// Made by the battle client with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiPkSelect, IUiGameWidget, 0);

namespace {

constexpr const char* FRAME_PATH = "layWorld.frmPkMode";
// By mode: the chooser's box and the player frame's label.
constexpr const char* BOX_PATHS[CUiPkSelect::MODES] = {
    "layWorld.frmPkMode.ckbMonster", "layWorld.frmPkMode.ckbEnemy", "layWorld.frmPkMode.ckbTeam",
    "layWorld.frmPkMode.ckbGuild", "layWorld.frmPkMode.ckbFree"};
// The index is the mode in both tables, so their order must match: entry 2 is ckbTeam above and
// lbTeam here. Moving an entry in one table alone would pair a box with another mode's label.
constexpr const char* LABEL_PATHS[CUiPkSelect::MODES] = {
    "layWorld.frmMainChar.lbNormal", "layWorld.frmMainChar.lbTrueOrFalse", "layWorld.frmMainChar.lbTeam",
    "layWorld.frmMainChar.lbGuild", "layWorld.frmMainChar.lbAllPk"};
// The announcement is cut to this many bytes, as the chat line's buffer holds.
constexpr size_t ANNOUNCE_MAX = 2047;

// Takes the pointer by reference and nulls it after giving the reference back, so a second Release
// of the window finds nothing left to let go.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

void LogMissing(const char* path, const char* what) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("PK mode window: %s [%s]\n", what, path);
}

// Falls back to the key itself, so the formatter still gets a string when the language table has
// no such text.
const char* PkText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

}  // namespace

CUiPkSelect::CUiPkSelect(CGsBattleClt& system, ui::QvUiDesktop* desktop, IClientUi* clientUi)
    : m_System(system), m_pDesktop(desktop), m_pClientUi(clientUi) {}

CUiPkSelect::~CUiPkSelect() { Release(); }

// Starts from a released state, so calling it again neither holds a second reference nor attaches
// the mouse handler twice. The search goes on after a miss, which lets one run log every widget
// that is absent.
bool CUiPkSelect::Init() {
    Release();
    if (m_pDesktop == nullptr) return true;
    bool found = true;
    // FindWidget hands over a reference with the widget; it is kept in the members until Release
    // gives it back.
    const auto find = [&](const char* path) -> ui::QvUiWidget* {
        ui::QvUiWidget* widget = nullptr;
        if (m_pDesktop->FindWidget(path, &widget) && widget != nullptr) return widget;
        LogMissing(path, "no widget");
        found = false;
        return nullptr;
    };
    m_pFrame = find(FRAME_PATH);
    for (int32_t mode = 0; mode < MODES; ++mode) {
        ui::QvUiWidget* box = find(BOX_PATHS[mode]);
        m_apBoxes[size_t(mode)] = dynamic_cast<ui::QvUiCheckButton*>(box);
        // The cast left a null in m_apBoxes, so Release would not see this widget; the reference
        // from the search has to be returned here.
        if (box != nullptr && m_apBoxes[size_t(mode)] == nullptr) {
            LogMissing(BOX_PATHS[mode], "no check button");
            box->Release();
            found = false;
        }
        m_apLabels[size_t(mode)] = find(LABEL_PATHS[mode]);
    }
    if (!found) {
        Release();
        return false;
    }
    // From here on all eleven pointers are set, which is why neither the boxes nor the frame are
    // tested for null.
    for (ui::QvUiCheckButton* box : m_apBoxes)
        box->EventLButtonDown.Attach(ui::UiDelegate(this, &CUiPkSelect::OnMouseDown_Mode));
    m_pFrame->Hide();
    m_pDesktop->AddTopRenderWidget(m_pFrame);
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pFrame);
        // Remembered so that Release takes the frame off the escape list only if it was put there.
        m_bEscapeJoined = true;
    }
    return true;
}

// The frame's own reference goes last, because leaving the escape list and the top render list
// both still need m_pFrame.
void CUiPkSelect::Release() {
    if (m_bEscapeJoined && m_pClientUi != nullptr) m_pClientUi->RemoveEscapeWindow(m_pFrame);
    m_bEscapeJoined = false;
    for (ui::QvUiCheckButton*& box : m_apBoxes) {
        // The delegate must name the same object and method as the one attached in Init, or the
        // box would keep calling this window.
        if (box != nullptr) box->EventLButtonDown.Detach(ui::UiDelegate(this, &CUiPkSelect::OnMouseDown_Mode));
        ReleaseRef(box);
    }
    for (ui::QvUiWidget*& label : m_apLabels) ReleaseRef(label);
    if (m_pFrame != nullptr && m_pDesktop != nullptr) m_pDesktop->RemoveTopRenderWidget(m_pFrame->GetId());
    ReleaseRef(m_pFrame);
}

void CUiPkSelect::Show() {
    if (m_pFrame != nullptr) m_pFrame->ShowAndFocus();
}

void CUiPkSelect::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

bool CUiPkSelect::IsShown() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiPkSelect::OnMouseDown_Mode(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    uint8_t mode = 0;
    // The mode is the position of the pressed box in m_apBoxes: the third box gives 2.
    for (int32_t m = 0; m < MODES; ++m)
        if (sender != nullptr && sender == m_apBoxes[size_t(m)]) mode = uint8_t(m);
    (void)m_System.RequestPkMode(mode);
    // The boxes stay as they are: the server's answer sets them.
    Hide();
}

void CUiPkSelect::UpdatePkMode(uint8_t mode, bool announce, CGameCreature* creature) {
    if (creature == nullptr) creature = ::GetUser();
    if (creature == nullptr) return;
    creature->SetPkMode(int8_t(mode));
    // Every box and label is set on each call, so the previous mode need not be remembered: going
    // from 1 to 3 clears entry 1 and sets entry 3. Without a desktop the pointers are null and the
    // loop changes nothing.
    for (int32_t m = 0; m < MODES; ++m) {
        const bool on = m == int32_t(mode);
        // Setting the state raises no widget event, so no request goes out.
        if (ui::QvUiCheckButton* box = m_apBoxes[size_t(m)]) box->SetChecked(on);
        if (ui::QvUiWidget* label = m_apLabels[size_t(m)]) {
            if (on) label->Show();
            else label->Hide();
        }
    }
    if (!announce) return;
    CFormatter formatter(PkText("MSG_PK_MODE_IS"));
    // Held in a local so that the pointer passed to Arg stays valid until the text is built.
    const std::string name = m_System.GetPkModeName(mode);
    formatter.Arg(name.c_str());
    std::string text = formatter.Str();
    // A text of 2047 bytes passes whole; one of 2050 loses its last three.
    if (text.size() > ANNOUNCE_MAX) text.resize(ANNOUNCE_MAX);
    SystemChat(std::move(text), CGsBattleClt::CHAT_FLAGS_NOTICE, CGsBattleClt::CHAT_CHANNEL, nullptr, nullptr);
}
