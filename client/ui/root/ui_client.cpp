/*
 * Hands the client core's input to the desktop and its other calls to the root or the world layer,
 * and keeps the callbacks of open message boxes. Init creates the root, which most layer and
 * bulletin calls need; before it, or after Shutdown, those do nothing. OpenBox ties a box's events
 * to a CBoxAnswer, the first event spends it, and a later Tick drops it. Shutdown cuts the
 * remaining records off from their boxes before it destroys them.
 */
#include "ui_client.h"

#include "present.h"

#include "qv_log.h"
#include "qv_window.h"
#include "qvui_console_text.h"
#include "qvui_desktop.h"
#include "qvui_engine.h"
#include "qvui_messagebox.h"
#include "ui_bulletin.h"
#include "ui_help.h"
#include "ui_layer_world.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>

CClientUi::CClientUi(ui::QvUiDesktop& desktop, std::function<void(QvSysTextInput)> inputMethod)
    : m_desktop(desktop), m_fnInputMethod(std::move(inputMethod)) {}

// Shutdown asks the desktop for its state, so the desktop must still exist here. After an earlier
// Shutdown there are no answers and no root left to release.
CClientUi::~CClientUi() { Shutdown(); }

bool CClientUi::Init() {
    // The world map's mark of the player is a model of the game's folders.
    CPresent::AddActorFolders();
    m_pRoot = std::make_unique<UiMain>(&m_desktop);
    // Passed without a move, so the member keeps its function for another Init after a Shutdown.
    m_pRoot->SetInputMethodSwitch(m_fnInputMethod);
    SetUiMain(m_pRoot.get());
    if (m_pRoot->Init()) {
        m_pConsoleText = std::make_unique<ui::QvUiConsoleText>(m_desktop);
        return true;
    }
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("the user interface did not start\n");
    // Cleared before the root is destroyed, so a failed start leaves no global pointer to it.
    SetUiMain(nullptr);
    m_pRoot.reset();
    return false;
}

void CClientUi::Shutdown() {
    // Boxes still open stay on the running desktop: their buttons must not
    // reach answers that go with this interface. A desktop that has stopped
    // has deleted its boxes.
    if (m_desktop.GetState() == ui::QvUiDesktop::dsRun) {
        for (const std::unique_ptr<CBoxAnswer>& answer : m_Answers) answer->Abandon();
    }
    m_Answers.clear();
    // A pointer obtained from GetConsoleText ends here and must not be used afterwards.
    m_pConsoleText.reset();
    if (!m_pRoot) return;
    m_pRoot.reset();
    SetUiMain(nullptr);
}

// A failure here is only logged; the interface keeps running without the widget.
void CClientUi::LateSetup() {
    if (m_pRoot && !m_pRoot->PostInit()) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("the game hint widget could not be made\n");
    }
}

void CClientUi::Tick(int32_t ms) {
    // Runs before the root's tick, so a record spent during that tick stays in the list until the
    // next one.
    DropSpentAnswers();
    if (m_pRoot) m_pRoot->Tick(ms);
}

void CClientUi::Render() {
    m_desktop.Render();
    if (m_pRoot) m_pRoot->Render();
}

qv_graph::IQvConsoleText* CClientUi::GetConsoleText() { return m_pConsoleText.get(); }

IUiShortcut* CClientUi::GetShortcut() {
    // Unlike ShownWorldLayer, this doesn't ask whether the layer is the current one, so the
    // shortcut can be reached while the layer is hidden.
    UiLayerWorld* world = m_pRoot ? GetWorldLayer() : nullptr;
    return world ? &world->GetShortcut() : nullptr;
}

void CClientUi::OnDeviceReset() { m_desktop.OnDeviceReset(); }

bool CClientUi::OnMouseDown(int button, int x, int y) {
    (void)m_desktop.OnMouseMove(x, y);
    // The desktop's button call takes no position. Without the move before it, the press would act
    // where the pointer was last reported.
    return m_desktop.OnMouseDown(button);
}

bool CClientUi::OnMouseUp(int button, int x, int y) {
    (void)m_desktop.OnMouseMove(x, y);
    return m_desktop.OnMouseUp(button);
}

void CClientUi::OnMouseMove(int x, int y) { (void)m_desktop.OnMouseMove(x, y); }

bool CClientUi::OnMouseWheel(int delta, int x, int y) { return m_desktop.OnMouseWheel(delta, x, y); }

// The desktop takes a key first; one it leaves goes through the stage, and
// the world stage hands it to the world layer (OnWorldKeyDown).
bool CClientUi::OnKeyDown(uint8_t key) { return m_desktop.OnKeyDown(key); }

bool CClientUi::OnKeyUp(uint8_t key) { return m_desktop.OnKeyUp(key); }

UiLayerWorld* CClientUi::ShownWorldLayer() const {
    return m_pRoot && m_pRoot->GetCurrentLayer() == UiMain::LAYER_WORLD ? GetWorldLayer() : nullptr;
}

int CClientUi::OnWorldKeyDown(uint8_t key) {
    UiLayerWorld* world = ShownWorldLayer();
    // 0 also stands for a layer that isn't showing, so the caller sees the key as not taken.
    return world ? world->OnKeyDown(key) : 0;
}

int CClientUi::OnWorldKeyUp(uint8_t key) {
    UiLayerWorld* world = ShownWorldLayer();
    return world ? world->OnKeyUp(key) : 0;
}

void CClientUi::AddBulletin(const char* text, int32_t count, uint32_t colour) {
    CBulletinManager* bulletins = m_pRoot ? m_pRoot->GetBulletinManager() : nullptr;
    // A null text is dropped here; CBulletinManager itself would queue it as an empty line and
    // give it a pass.
    if (bulletins && text) bulletins->AddBulletin(text, count, colour);
}

// The cast keeps bytes above 127 positive: 0xD6 arrives as 214, where a signed char holds -42.
bool CClientUi::OnChar(char ch) { return m_desktop.OnChar(uint8_t(ch)); }

void CClientUi::OnPaste(const char* text) { (void)m_desktop.OnPaste(text); }

void CClientUi::ShowLayer(int index) {
    if (m_pRoot) m_pRoot->ShowLayer(index);
}

void CClientUi::HideLayer(int index) {
    if (m_pRoot) m_pRoot->HideLayer(index);
}

bool CClientUi::ShowMessageBox(const char* textKey, bool showOk, bool showCancel) {
    // With both callbacks empty, OpenBox keeps no record, so this box never counts in
    // GetPendingBoxCount.
    return OpenBox(EBoxOthers::Close, UiText(textKey), showOk, showCancel, {}, {});
}

void CClientUi::CloseMessageBoxes() {
    // Each closed question answers Cancel through its own close event.
    (void)m_desktop.CloseMessageBoxes();
}

bool CClientUi::ConfirmQuit(std::function<void()> onConfirm) {
    // Cancel has no callback: it spends the record and runs nothing.
    return OpenBox(EBoxOthers::KeepOpen, UiText("msg_exit_game"), true, true, std::move(onConfirm), {});
}

bool CClientUi::ShowTextBox(EBoxOthers others, const std::string& text, bool showCancel,
                            std::function<void()> onOk) {
    return OpenBox(others, text.c_str(), true, showCancel, std::move(onOk), {});
}

bool CClientUi::ShowQuestionBox(EBoxOthers others, const std::string& text, std::function<void()> onOk,
                                std::function<void()> onCancel) {
    return OpenBox(others, text.c_str(), true, true, std::move(onOk), std::move(onCancel));
}

bool CClientUi::OpenBox(EBoxOthers others, const char* text, bool showOk, bool showCancel,
                        std::function<void()> onOk, std::function<void()> onCancel) {
    // Closing the others answers their questions first (their Cancel may
    // itself open a box, which this one then stands over).
    ui::QvUiMessageBox* box = ::ShowMessageBox(others == EBoxOthers::Close);
    // Neither callback runs when no box is made, so the caller has to act on the false result.
    if (!box) return false;
    if (onOk || onCancel) {
        // The box's delegates hold the record's address. The unique_ptr keeps that address fixed
        // when the vector grows, and attaching before ShowModal means no event of the shown box is
        // missed.
        m_Answers.push_back(std::make_unique<CBoxAnswer>(*box, std::move(onOk), std::move(onCancel)));
    }
    box->ShowModal(text, "", showOk, showCancel);
    return true;
}

void CClientUi::DropSpentAnswers() {
    std::erase_if(m_Answers, [](const std::unique_ptr<CBoxAnswer>& answer) { return answer->IsSpent(); });
}

size_t CClientUi::GetPendingBoxCount() const {
    // Spent records are skipped because they stay listed until the next Tick: right after a lone
    // box is answered the vector holds 1 and this returns 0.
    return size_t(std::count_if(m_Answers.begin(), m_Answers.end(),
                                [](const std::unique_ptr<CBoxAnswer>& answer) { return !answer->IsSpent(); }));
}

CClientUi::CBoxAnswer::CBoxAnswer(ui::QvUiMessageBox& box, std::function<void()> onOk,
                                  std::function<void()> onCancel)
    : m_pBox(&box), m_fnOk(std::move(onOk)), m_fnCancel(std::move(onCancel)) {
    box.GetOkEvent().Attach(ui::UiDelegate(this, &CBoxAnswer::OnOk));
    box.GetCancelEvent().Attach(ui::UiDelegate(this, &CBoxAnswer::OnCancel));
    box.GetCloseEvent().Attach(ui::UiDelegate(this, &CBoxAnswer::OnClose));
}

void CClientUi::CBoxAnswer::Abandon() {
    if (!m_pBox) return;
    // Each Detach must name the same receiver and method as its Attach in the constructor, so an
    // event added there needs its line here too.
    m_pBox->GetOkEvent().Detach(ui::UiDelegate(this, &CBoxAnswer::OnOk));
    m_pBox->GetCancelEvent().Detach(ui::UiDelegate(this, &CBoxAnswer::OnCancel));
    m_pBox->GetCloseEvent().Detach(ui::UiDelegate(this, &CBoxAnswer::OnClose));
    m_pBox = nullptr;
    m_fnOk = nullptr;
    m_fnCancel = nullptr;
}

void CClientUi::CBoxAnswer::OnOk(ui::QvUiWidget*, ui::SUiEventArgs*) { Answer(true); }

void CClientUi::CBoxAnswer::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { Answer(false); }

void CClientUi::CBoxAnswer::OnClose(ui::QvUiWidget*, ui::SUiEventArgs*) { Answer(false); }

void CClientUi::CBoxAnswer::Answer(bool ok) {
    // One box can raise more than one event. If a close follows OK, it finds the box pointer null
    // and returns, so Cancel doesn't run as well.
    if (!m_pBox) return;
    // Spent before the action runs: the action may open or close boxes.
    m_pBox = nullptr;
    // Moved to a local because the action may shut the interface down and destroy this record. No
    // member is touched once the action has started.
    std::function<void()> action = ok ? std::move(m_fnOk) : std::move(m_fnCancel);
    // Both are emptied, which also releases whatever the callback that wasn't chosen had captured.
    m_fnOk = nullptr;
    m_fnCancel = nullptr;
    if (action) action();
}

void CClientUi::AddEscapeWindow(ui::QvUiWidget* frame) {
    // Works on a hidden layer as well; with no world layer the call does nothing.
    if (UiLayerWorld* layer = GetWorldLayer()) layer->AddEscWidget(frame);
}

void CClientUi::RemoveEscapeWindow(ui::QvUiWidget* frame) {
    if (UiLayerWorld* layer = GetWorldLayer()) layer->RemoveEscWidget(frame);
}

void CClientUi::SetHelpPrompt(const char* text) {
    // A null text leaves the current prompt as it was; an empty one is passed on.
    if (CUiHelp* help = GetUiHelp(); help != nullptr && text != nullptr) (void)help->SetPromptMsg(text);
}

std::unique_ptr<IClientUi> MakeClientUi(qv_graph::QvWindow* window) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !engine->IsInitialised()) return nullptr;
    // The lambda keeps the bare window pointer, so a window given here must outlive the interface.
    // With null, requests for text input are ignored.
    auto inputMethod = [window](QvSysTextInput mode) {
        if (window) window->SetTextInput(qv_graph::QvWindow::TextInputClient::Interface, mode);
    };
    // The desktop belongs to the engine and is held by reference, so the engine must outlast the
    // returned object.
    return std::make_unique<CClientUi>(engine->GetDesktop(), inputMethod);
}
