/*
 * Passes input, ticks and drawing from the client core to the desktop and the root, and turns
 * message-box buttons into callbacks. Init creates the root; until it succeeds, and after
 * Shutdown, the calls that need a root do nothing. Callbacks wait in members until a button event
 * arrives. Text boxes and questions share one OK slot, and a question's Cancel is also run when a
 * text box, another question or CloseMessageBoxes replaces or closes it.
 */
#include "ui_client.h"

#include "present.h"

#include "qv_log.h"
#include "qv_window.h"
#include "qvui_desktop.h"
#include "qvui_engine.h"
#include "qvui_messagebox.h"
#include "ui_help.h"
#include "ui_layer_world.h"
#include "ui_main.h"
#include "ui_text.h"

CClientUi::CClientUi(ui::QvUiDesktop& desktop, std::function<void(QvSysTextInput)> inputMethod)
    : m_desktop(desktop), m_fnInputMethod(std::move(inputMethod)) {}

// Shutdown returns at once without a root, so destruction after an explicit Shutdown or a failed
// Init is fine.
CClientUi::~CClientUi() { Shutdown(); }

bool CClientUi::Init() {
    // The world map's mark of the player is a model of the game's folders.
    CPresent::AddActorFolders();
    m_pRoot = std::make_unique<UiMain>(&m_desktop);
    m_pRoot->SetInputMethodSwitch(m_fnInputMethod);
    SetUiMain(m_pRoot.get());
    // On failure the root is unregistered before it is destroyed, and the null m_pRoot turns later
    // ticks and layer calls into no-ops.
    if (m_pRoot->Init()) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("the user interface did not start\n");
    SetUiMain(nullptr);
    m_pRoot.reset();
    return false;
}

void CClientUi::Shutdown() {
    if (!m_pRoot) return;
    m_pRoot.reset();
    SetUiMain(nullptr);
}

// A failure here only logs a warning; the interface keeps running.
void CClientUi::LateSetup() {
    if (m_pRoot && !m_pRoot->PostInit()) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("the game hint widget could not be made\n");
    }
}

void CClientUi::Tick(int32_t ms) {
    if (m_pRoot) m_pRoot->Tick(ms);
}

void CClientUi::Render() {
    m_desktop.Render();
    if (m_pRoot) m_pRoot->Render();
}

// The shortcut belongs to the world layer, so callers should ask again rather than keep the
// pointer beyond that layer's life.
IUiShortcut* CClientUi::GetShortcut() {
    UiLayerWorld* world = m_pRoot ? GetWorldLayer() : nullptr;
    return world ? &world->GetShortcut() : nullptr;
}

void CClientUi::OnDeviceReset() { m_desktop.OnDeviceReset(); }

// The desktop's press takes no coordinates and acts at the last pointer position, so the move has
// to come first.
bool CClientUi::OnMouseDown(int button, int x, int y) {
    (void)m_desktop.OnMouseMove(x, y);
    return m_desktop.OnMouseDown(button);
}

bool CClientUi::OnMouseUp(int button, int x, int y) {
    (void)m_desktop.OnMouseMove(x, y);
    return m_desktop.OnMouseUp(button);
}

void CClientUi::OnMouseMove(int x, int y) { (void)m_desktop.OnMouseMove(x, y); }

bool CClientUi::OnMouseWheel(int delta, int x, int y) { return m_desktop.OnMouseWheel(delta, x, y); }

// The world layer may exist while another layer is showing, hence the check of the current layer
// as well as of the pointer.
bool CClientUi::OnKeyDown(uint8_t key) {
    if (m_desktop.OnKeyDown(key)) return true;
    UiLayerWorld* world = GetWorldLayer();
    return m_pRoot && m_pRoot->GetCurrentLayer() == UiMain::LAYER_WORLD && world && world->OnKeyDown(key) != 0;
}

bool CClientUi::OnKeyUp(uint8_t key) {
    if (m_desktop.OnKeyUp(key)) return true;
    UiLayerWorld* world = GetWorldLayer();
    return m_pRoot && m_pRoot->GetCurrentLayer() == UiMain::LAYER_WORLD && world && world->OnKeyUp(key) != 0;
}

bool CClientUi::OnChar(char ch) { return m_desktop.OnChar(uint8_t(ch)); }

void CClientUi::OnPaste(const char* text) { (void)m_desktop.OnPaste(text); }

void CClientUi::ShowLayer(int index) {
    if (m_pRoot) m_pRoot->ShowLayer(index);
}

void CClientUi::HideLayer(int index) {
    if (m_pRoot) m_pRoot->HideLayer(index);
}

// The text is looked up by key, while ShowTextBox shows its text as given. The leading :: reaches
// the free function that this member's name hides.
bool CClientUi::ShowMessageBox(const char* textKey, bool showOk, bool showCancel) {
    ui::QvUiMessageBox* box = ::ShowMessageBox(true);
    if (!box) return false;
    box->ShowModal(UiText(textKey), "", showOk, showCancel);
    return true;
}

// The Cancel callback is taken before closing and run afterwards, so a box that it opens is not
// closed along with the old ones.
void CClientUi::CloseMessageBoxes() {
    std::function<void()> dropped = TakeQuestionCancel();
    (void)m_desktop.CloseMessageBoxes();
    if (dropped) dropped();
}

std::function<void()> CClientUi::TakeQuestionCancel() {
    std::function<void()> cancel = std::move(m_fnQuestionCancel);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly to keep
    // Cancel from running twice.
    m_fnQuestionCancel = nullptr;
    return cancel;
}

// Returns false without storing or running the callback when no box can be had.
bool CClientUi::ConfirmQuit(std::function<void()> onConfirm) {
    ui::QvUiMessageBox* box = ::ShowMessageBox(true);
    if (!box) return false;
    m_fnQuit = std::move(onConfirm);
    box->ShowModal(UiText("msg_exit_game"), "", true, true);
    box->GetOkEvent().Attach(ui::UiDelegate(this, &CClientUi::OnQuitConfirmed));
    return true;
}

void CClientUi::OnQuitConfirmed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_fnQuit) m_fnQuit();
}

// With question A open, a new box B stores its own OK first and A's Cancel runs last, so A's OK
// can no longer run. A's Cancel runs even if B could not be made.
bool CClientUi::ShowTextBox(const std::string& text, bool showCancel, std::function<void()> onOk) {
    // An open question closed by this box is answered as cancelled.
    std::function<void()> dropped = TakeQuestionCancel();
    ui::QvUiMessageBox* box = ::ShowMessageBox(true);
    if (box) {
        m_fnTextBoxOk = std::move(onOk);
        box->ShowModal(text.c_str(), "", true, showCancel);
        box->GetOkEvent().Attach(ui::UiDelegate(this, &CClientUi::OnTextBoxOk));
    }
    if (dropped) dropped();
    return box != nullptr;
}

bool CClientUi::ShowQuestionBox(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) {
    // Must precede storing the new callbacks, or the new question's own Cancel would be taken and
    // run.
    std::function<void()> dropped = TakeQuestionCancel();
    ui::QvUiMessageBox* box = ::ShowMessageBox(true);
    if (box) {
        m_fnTextBoxOk = std::move(onOk);
        m_fnQuestionCancel = std::move(onCancel);
        box->ShowModal(text.c_str(), "", true, true);
        box->GetOkEvent().Attach(ui::UiDelegate(this, &CClientUi::OnTextBoxOk));
        box->GetCancelEvent().Attach(ui::UiDelegate(this, &CClientUi::OnQuestionCancel));
    }
    if (dropped) dropped();
    return box != nullptr;
}

void CClientUi::OnQuestionCancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Cleared before the callback runs, because that callback may open another box and store a new
    // OK.
    m_fnTextBoxOk = nullptr;
    std::function<void()> cancel = TakeQuestionCancel();
    if (cancel) cancel();
}

// Without a world layer the request is dropped, not remembered for later.
void CClientUi::AddEscapeWindow(ui::QvUiWidget* frame) {
    if (UiLayerWorld* layer = GetWorldLayer()) layer->AddEscWidget(frame);
}

void CClientUi::RemoveEscapeWindow(ui::QvUiWidget* frame) {
    if (UiLayerWorld* layer = GetWorldLayer()) layer->RemoveEscWidget(frame);
}

void CClientUi::SetHelpPrompt(const char* text) {
    if (CUiHelp* help = GetUiHelp(); help != nullptr && text != nullptr) (void)help->SetPromptMsg(text);
}

void CClientUi::OnTextBoxOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Taken first: the action may open another box.
    std::function<void()> ok = std::move(m_fnTextBoxOk);
    m_fnTextBoxOk = nullptr;
    // The question is answered with OK, so the next box must not run its Cancel.
    m_fnQuestionCancel = nullptr;
    if (ok) ok();
}

// Returns an interface that still needs Init. The lambda keeps the window pointer, so a non-null
// window must outlive the interface; with a null one, text-input requests do nothing.
std::unique_ptr<IClientUi> MakeClientUi(qv_graph::QvWindow* window) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !engine->IsInitialised()) return nullptr;
    auto inputMethod = [window](QvSysTextInput mode) {
        if (window) window->SetTextInput(qv_graph::QvWindow::TextInputClient::Interface, mode);
    };
    return std::make_unique<CClientUi>(engine->GetDesktop(), inputMethod);
}
