// The warehouse password windows. The typed text is read, hashed and wiped
// here and never logged; the entries are masked.
#include "ui_bank.h"

#include "bank_password.h"
#include "client_world_layer.h"
#include "gs_bank_clt.h"
#include "qv_sys_secret.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"

#include <string>

// Two password dialogs follow the same path: Init binds the layout's widgets, masks the entries
// and attaches the handlers, Show puts the focus in the first entry, and OK turns the typed text
// into numeric words that go out through CGsBankClt. The words are computed from the text and a
// value of the current user's record, so nothing is sent while there is no user. The hide handlers
// do the common clean-up: they empty the entries and enable OK again. The single-entry dialog
// hides itself after sending, while the set dialog stays open with OK disabled.
QV_EVENT_MAP_NONE(CUiBankValid)
QV_OBJECT_IMPLEMENT(CUiBankValid, IUiGameWidget, 0);
QV_EVENT_MAP_NONE(CUiBankPwdSet)
QV_OBJECT_IMPLEMENT(CUiBankPwdSet, IUiGameWidget, 0);

namespace {

// The entry's text (to be wiped by the caller).
std::string Read(ui::QvUiWidget* entry) { return entry != nullptr ? entry->GetText() : std::string(); }

// Null is accepted because Release also runs after an Init that bound only some of the widgets.
void Empty(ui::QvUiWidget* entry) {
    if (entry != nullptr) entry->SetText("");
}

// Find hands back a base widget and the masking call belongs to the edit box, hence the cast; it
// also yields null for a null entry.
void Mask(ui::QvUiWidget* entry) {
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(entry)) edit->SetPassword(true);
}

// Wipes the texts when the scope ends, however it ends.
struct SWipe {
    // Unused places stay null and are skipped. Declare the wiper after the strings it points to:
    // locals are destroyed in reverse order, so the wipe runs while the strings still exist.
    std::string* texts[3] = {};
    ~SWipe() {
        for (std::string* text : texts)
            if (text != nullptr) qvSysWipe(*text);
    }
};

}  // namespace

CUiBankValid::CUiBankValid() = default;

CUiBankValid::CUiBankValid(ui::QvUiDesktop& desktop, CGsBankClt& system) : m_pDesktop(&desktop), m_pSystem(&system) {}

CUiBankValid::~CUiBankValid() { Release(); }

bool CUiBankValid::Init() {
    if (m_pDesktop == nullptr || m_pSystem == nullptr) return false;
    bool found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePass", m_pFrame);
    // Find stands left of && so that it runs even after an earlier miss; each missing widget is
    // then logged, not just the first.
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePass.edtWareHousePass", m_pEdtPass) && found;
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePass.btOK", m_pBtOk) && found;
    // All or nothing: a bound frame means that the entry and the button are bound too, which is
    // why Show tests only the frame.
    if (!found) {
        Release();
        return false;
    }
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        m_bEscapeJoined = true;
    }
    Mask(m_pEdtPass);
    m_pFrame->AddTabStop(m_pEdtPass);
    m_pEdtPass->SetFocus();
    m_pBtOk->EventLClick.Attach(ui::UiDelegate(this, &CUiBankValid::OnLClick_OK));
    m_pFrame->Hide();
    // After the start-up hide, so that it runs no handler.
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &CUiBankValid::OnHide_Pass));
    return true;
}

// The order matters: the Escape set and both Detach calls need the widgets, so the references are
// dropped last. With the handlers detached, neither a later hide nor a click can call into a
// deleted window.
void CUiBankValid::Release() {
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    if (m_pFrame != nullptr) m_pFrame->EventHide.Detach(ui::UiDelegate(this, &CUiBankValid::OnHide_Pass));
    if (m_pBtOk != nullptr) m_pBtOk->EventLClick.Detach(ui::UiDelegate(this, &CUiBankValid::OnLClick_OK));
    // Emptied while the slot is still bound; after Drop it is null, and the text would stay in a
    // widget that the layout keeps alive.
    Empty(m_pEdtPass);
    for (ui::QvUiWidget** w : {&m_pFrame, &m_pEdtPass, &m_pBtOk}) bank_ui::Drop(*w);
}

bool CUiBankValid::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiBankValid::Show() {
    if (m_pFrame == nullptr) return;
    m_pFrame->Show();
    m_pEdtPass->SetFocus();
}

void CUiBankValid::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// The early returns leave the entry as typed, so the player can correct it; only the local copy is
// wiped. The limit counts bytes, not characters, and a text of exactly MAX_BYTES passes.
void CUiBankValid::OnLClick_OK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    std::string text = Read(m_pEdtPass);
    SWipe wipe{{&text}};
    if (text.empty()) return;
    if (text.size() > bank_password::MAX_BYTES) {
        CGsBankClt::Notice("msg_password_too_long", CGsBankClt::NOTICE_FLAGS);
        return;
    }
    CGameUser* user = CGsBankClt::User();
    if (user == nullptr) return;
    uint32_t proof[4];
    bank_password::Proof(text, user->GetRecordFurtherValue(), proof);
    (void)m_pSystem->RequestPasswordValid(proof);
    // The string wiper does not cover this array, so it is wiped by hand once the request has been
    // made.
    qvSysWipe(proof, sizeof proof);
    bank_ui::SetEnabled(m_pBtOk, false);
    Empty(m_pEdtPass);
    Hide();
}

// Clears what is left when the window closes without OK, and undoes the disabling in OnLClick_OK
// so that the next Show starts with a usable button.
void CUiBankValid::OnHide_Pass(ui::QvUiWidget*, ui::SUiEventArgs*) {
    Empty(m_pEdtPass);
    bank_ui::SetEnabled(m_pBtOk, true);
}

CUiBankPwdSet::CUiBankPwdSet() = default;

CUiBankPwdSet::CUiBankPwdSet(ui::QvUiDesktop& desktop, CGsBankClt& system)
    : m_pDesktop(&desktop), m_pSystem(&system) {}

CUiBankPwdSet::~CUiBankPwdSet() { Release(); }

bool CUiBankPwdSet::Init() {
    using C = CUiBankPwdSet;
    if (m_pDesktop == nullptr || m_pSystem == nullptr) return false;
    bool found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePassSet", m_pFrame);
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePassSet.edtWareHouseoldPass", m_pEdtOld) && found;
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePassSet.edtwarehouseNewPass", m_pEdtNew) && found;
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePassSet.edtwarehousePass2", m_pEdtRepeat) && found;
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePassSet.btOK", m_pBtOk) && found;
    found = bank_ui::Find(m_pDesktop, "layWorld.frmWareHousePassSet.btRelplay", m_pBtClear) && found;
    if (!found) {
        Release();
        return false;
    }
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        m_bEscapeJoined = true;
    }
    // The list order is also the tab order: old, new, repeat.
    for (ui::QvUiWidget* entry : {m_pEdtOld, m_pEdtNew, m_pEdtRepeat}) {
        Mask(entry);
        m_pFrame->AddTabStop(entry);
    }
    m_pEdtOld->SetFocus();
    m_pBtOk->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_OK));
    m_pBtClear->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Clear));
    m_pFrame->Hide();
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_PassSet));
    return true;
}

void CUiBankPwdSet::Release() {
    using C = CUiBankPwdSet;
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    if (m_pFrame != nullptr) m_pFrame->EventHide.Detach(ui::UiDelegate(this, &C::OnHide_PassSet));
    if (m_pBtOk != nullptr) m_pBtOk->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_OK));
    if (m_pBtClear != nullptr) m_pBtClear->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Clear));
    ClearEntries();
    for (ui::QvUiWidget** w : {&m_pFrame, &m_pEdtOld, &m_pEdtNew, &m_pEdtRepeat, &m_pBtOk, &m_pBtClear})
        bank_ui::Drop(*w);
}

bool CUiBankPwdSet::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiBankPwdSet::Show() {
    if (m_pFrame == nullptr) return;
    m_pFrame->Show();
    m_pEdtOld->SetFocus();
}

void CUiBankPwdSet::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CUiBankPwdSet::ClearEntries() {
    Empty(m_pEdtOld);
    Empty(m_pEdtNew);
    Empty(m_pEdtRepeat);
}

// The old password is not judged here; it only goes into the words together with the new one.
// Unlike CUiBankValid, empty entries are not refused, so SetWords has to accept empty texts.
void CUiBankPwdSet::OnLClick_OK(ui::QvUiWidget*, ui::SUiEventArgs*) {
    std::string oldText = Read(m_pEdtOld), newText = Read(m_pEdtNew), repeat = Read(m_pEdtRepeat);
    SWipe wipe{{&oldText, &newText, &repeat}};
    for (const std::string* text : {&oldText, &newText, &repeat}) {
        if (text->size() > bank_password::MAX_BYTES) {
            CGsBankClt::Notice("msg_password_too_long", CGsBankClt::NOTICE_FLAGS);
            return;
        }
    }
    if (newText != repeat) {
        CGsBankClt::Notice("msg_password_not_match", CGsBankClt::NOTICE_FLAGS);
        return;
    }
    CGameUser* user = CGsBankClt::User();
    if (user == nullptr) return;
    uint32_t words[6];
    bank_password::SetWords(oldText, newText, user->GetRecordFurtherValue(), words);
    (void)m_pSystem->RequestSetPassword(words);
    qvSysWipe(words, sizeof words);
    // The window stays open after sending, and the disabled button keeps a second click from
    // sending again; OnHide_PassSet enables it.
    bank_ui::SetEnabled(m_pBtOk, false);
    ClearEntries();
}

void CUiBankPwdSet::OnLClick_Clear(ui::QvUiWidget*, ui::SUiEventArgs*) { ClearEntries(); }

void CUiBankPwdSet::OnHide_PassSet(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ClearEntries();
    bank_ui::SetEnabled(m_pBtOk, true);
}
