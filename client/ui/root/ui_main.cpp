#include "ui_main.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_hold.h"
#include "qvui_input_box.h"
#include "qvui_messagebox.h"
#include "qvui_render_device.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"
#include "res_loader.h"
#include "res_rules.h"
#include "ui_bulletin.h"
#include "ui_game_hint.h"
#include "ui_layer_createcharacter.h"
#include "ui_layer_login.h"
#include "ui_layer_selectcharacter.h"
#include "ui_layer_world.h"
#include "ui_text.h"
#include "ui_video_setting.h"

#include <cstdlib>

QV_EVENT_MAP_NONE(UiMain)
QV_OBJECT_IMPLEMENT(UiMain, qv_base::QvObject, 0);

namespace {

UiMain* g_pUiMain = nullptr;

// The drag slot below as the game-system clients reach it.
class CDragSlot final : public IUiDragSlot {
public:
    void SetDragData(const SShortcut& record, ui::QvUiWidget* source) override { ::SetDragData(record, source); }
    const SShortcut* GetDragData(const ui::QvUiWidget* widget) override { return ::GetDragData(widget); }
};
CDragSlot g_DragSlotHook;

struct SDragSlot {
    SShortcut record;
    ui::QvUiWidget* source = nullptr;   // one reference
};
SDragSlot g_DragSlot;

struct SRestorable {
    ui::QvUiWidget* widget = nullptr;   // one reference
    ui::SUiPoint point;
};
std::vector<SRestorable> g_listRestorable;

constexpr const char* SCHOOL_KEYS[UiMain::SCHOOL_COUNT] = {"party_em", "party_fm", "party_qc", "party_bh",
                                                           "party_xq"};

IUiGameWidget* MakeLogin() { return new UiLayerLogin(); }
IUiGameWidget* MakeSelect() { return new UiLayerSelectCharacter(); }
IUiGameWidget* MakeCreate() { return new UiLayerCreateCharacter(); }
IUiGameWidget* MakeWorld() { return new UiLayerWorld(); }

ui::QvUiDesktop* MainDesktop() { return g_pUiMain ? g_pUiMain->GetDesktop() : nullptr; }

// Hides the "$Close" button of a box's frame so that only OK and Cancel end it.
void HideCloseButton(ui::QvUiWidget* frame) {
    ui::QvUiWidget* close = nullptr;
    if (frame && frame->FindChildByName("$Close", &close, false) && close) {
        close->Hide();
        close->Release();
    }
}

// A box opened over an open one stands this many pixels right of and below
// it, so the boxes behind show their edges.
constexpr int32_t BOX_CASCADE = 24;

// Places the new box's frame over the front one's, cascaded; where that
// would leave the screen it goes back to the screen's top-left corner.
void CascadeOver(const ui::QvUiDesktop& desktop, const ui::QvUiWidget& front, ui::QvUiWidget& frame) {
    const ui::SUiRect over = front.GetRect();
    const ui::SUiRect own = frame.GetRect();
    const ui::SUiRect view = desktop.GetViewport();
    ui::SUiPoint at{over.left + BOX_CASCADE, over.top + BOX_CASCADE};
    if (at.x + (own.right - own.left) > view.right) at.x = view.left;
    if (at.y + (own.bottom - own.top) > view.bottom) at.y = view.top;
    frame.MoveTo(at, false, true);
}

}  // namespace

UiMain::UiMain() : UiMain(ui::QvUiDesktop::GetRunning()) {}

UiMain::UiMain(ui::QvUiDesktop* desktop) : m_pDesktop(desktop) {
    m_apfnMakers = {nullptr, &MakeLogin, &MakeSelect, &MakeCreate, &MakeWorld};
    SetUiDragSlot(&g_DragSlotHook);
}

UiMain::~UiMain() {
    for (auto& layer : m_apLayers) layer.reset();
    m_pBulletinManager.reset();
    for (SRestorable& entry : g_listRestorable) UiRelease(entry.widget);
    g_listRestorable.clear();
    ClearDragData();
    if (GetUiDragSlot() == &g_DragSlotHook) SetUiDragSlot(nullptr);
    UiRelease(m_pHint);
    if (g_pUiMain == this) g_pUiMain = nullptr;
}

void UiMain::SetLayerMaker(int index, LayerMaker maker) {
    if (index >= 1 && index < LAYER_COUNT) m_apfnMakers[size_t(index)] = maker;
}

bool UiMain::Init() {
    // Layout texts go through the desktop's language table; the windows'
    // own texts through the game's message store (UiText).
    for (int index = 1; index < LAYER_COUNT; ++index) {
        const LayerMaker maker = m_apfnMakers[size_t(index)];
        IUiGameWidget* layer = maker ? maker() : nullptr;
        if (!layer) continue;
        m_apLayers[size_t(index)].reset(layer);
        if (!layer->Init()) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("the interface layer %d (%s) did not start\n", index, layer->GetClassType()->GetName());
            return false;
        }
        layer->Hide();
    }
    for (int school = 0; school < SCHOOL_COUNT; ++school) m_aSchoolNames[size_t(school)] = UiText(SCHOOL_KEYS[school]);
    m_pBulletinManager = std::make_unique<CBulletinManager>(m_pDesktop);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->AddListener(&g_evRestoreUIWindow, this, &UiMain::Event_RestoreUIWindow);
    return true;
}

bool UiMain::PostInit() {
    if (!m_pDesktop) return false;
    // Small buttons that must stay reachable over everything. The bag and its
    // split dialog are windows like the others: drawn in the order the
    // player opened and clicked them, so a window opened after the bag is
    // not hidden under it.
    for (const char* path : {"layWorld.btClose", "layWorld.btHelp", "layWorld.btHelp2", "layWorld.btHelp3"}) {
        ui::QvUiWidget* widget = nullptr;
        if (m_pDesktop->FindWidget(path, &widget) && widget) {
            m_pDesktop->AddTopRenderWidget(widget);
            widget->Release();
        }
    }
    // The shared popup menu is drawn last, above everything added here.
    if (ui::QvUiWidget* popup = m_pDesktop->GetPopupMenu()) {
        ui::UiHold hold(popup);
        m_pDesktop->RemoveTopRenderWidget(popup->GetId());
        m_pDesktop->AddTopRenderWidget(popup);
    }
    ui::QvUiWidgetFactory* factory = m_pDesktop->GetFactory();
    if (!factory) return false;
    CUiGameHint* hint = CUiGameHint::Make(factory->GetServices(), factory->NextId());
    if (!hint) return false;
    if (!hint->Init()) {
        hint->Release();
        return false;
    }
    m_pDesktop->SetDefaultHint(hint);
    UiRelease(m_pHint);
    m_pHint = hint;   // the creation reference
    return true;
}

void UiMain::Tick(int32_t ms) {
    if (m_nCurLayer == LAYER_LOGIN) {
        if (auto* login = dynamic_cast<UiLayerLogin*>(GetLayer(LAYER_LOGIN))) login->UpdateKeyInput();
    } else if (m_nCurLayer == LAYER_WORLD) {
        if (auto* world = dynamic_cast<UiLayerWorld*>(GetLayer(LAYER_WORLD))) world->Tick(ms);
    }
    if (m_pBulletinManager) m_pBulletinManager->Tick(ms);

    // Typed text goes to a visible edit box that takes input and holds the
    // keys: through the input method, except in a password or number box,
    // which take the characters alone; otherwise keys are keys (hot keys,
    // with no input method catching them).
    QvSysTextInput wanted = QvSysTextInput::Off;
    if (ui::QvUiWidget* key = m_pDesktop ? m_pDesktop->GetKeyInputWidget() : nullptr) {
        const auto* edit = dynamic_cast<const ui::QvUiEditBox*>(key);
        if (edit && key->IsVisible() && edit->IsEnableInput())
            wanted = edit->IsPassword() || edit->IsNumberOnly() ? QvSysTextInput::Plain : QvSysTextInput::Composed;
    }
    if (wanted != m_eTextInput) {
        if (m_fnInputMethod) m_fnInputMethod(wanted);
        m_eTextInput = wanted;
    }
    // The video page's confirmation counts down on every screen.
    if (CUiVideoSetting* video = FindVideoSetting(); video && ms > 0) video->UpdateConfirm(uint32_t(ms));
}

void UiMain::Render() {
    if (m_nCurLayer == LAYER_WORLD) {
        if (auto* world = dynamic_cast<UiLayerWorld*>(GetLayer(LAYER_WORLD))) world->Render();
    }
    ui::IUiRenderDevice* device = m_pDesktop ? m_pDesktop->GetRenderDevice() : nullptr;
    if (!device || !m_pBulletinManager) return;
    device->BeginRender();
    m_pBulletinManager->Render();
    device->EndRender();
}

void UiMain::ShowLayer(int index) {
    if (index < 0 || index >= LAYER_COUNT) return;
    for (auto& layer : m_apLayers)
        if (layer) layer->Hide();
    if (IUiGameWidget* layer = m_apLayers[size_t(index)].get()) {
        m_nCurLayer = index;
        layer->Show();
    }
}

void UiMain::HideLayer(int index) {
    if (index >= 0 && index < LAYER_COUNT && m_apLayers[size_t(index)]) m_apLayers[size_t(index)]->Hide();
    m_nCurLayer = 0;
}

void UiMain::RestoreWindows() {
    for (SRestorable& entry : g_listRestorable)
        if (entry.widget) entry.widget->MoveTo(entry.point, true, true);
}

IUiGameWidget* UiMain::GetLayer(int index) const {
    return index >= 0 && index < LAYER_COUNT ? m_apLayers[size_t(index)].get() : nullptr;
}

const std::string& UiMain::GetSchoolName(int school) const {
    static const std::string empty;
    return school >= 0 && school < SCHOOL_COUNT ? m_aSchoolNames[size_t(school)] : empty;
}

UiMain* GetUiMain() { return g_pUiMain; }
void SetUiMain(UiMain* root) { g_pUiMain = root; }

bool UiFindWidget(const char* path, ui::QvUiWidget** out) {
    if (!out) return false;
    *out = nullptr;
    ui::QvUiDesktop* desktop = MainDesktop();
    if (desktop && path && desktop->FindWidget(path, out) && *out) return true;
    // A layout that lacks a widget the code asks for fails the window's
    // start-up with the path named, instead of ending the program.
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("Can't find widget [%s]!!!!!!!!!!!!!!!!!!!\n", path ? path : "");
    return false;
}

void UiRelease(ui::QvUiWidget*& widget) {
    if (widget) widget->Release();
    widget = nullptr;
}

UiLayerWorld* GetWorldLayer() {
    return g_pUiMain ? dynamic_cast<UiLayerWorld*>(g_pUiMain->GetLayer(UiMain::LAYER_WORLD)) : nullptr;
}

int GetUiTargetId() {
    const UiLayerWorld* world = GetWorldLayer();
    return world ? world->GetCharacter().GetTargetId() : 0;
}

ui::QvUiMessageBox* ShowMessageBox(bool closeOthers) {
    ui::QvUiDesktop* desktop = MainDesktop();
    if (!desktop) return nullptr;
    if (closeOthers) (void)desktop->CloseMessageBoxes();
    ui::QvUiMessageBox* front = desktop->GetShownMessageBox();
    ui::QvUiMessageBox* box = desktop->CreateMessageBox();
    if (!box) return nullptr;
    HideCloseButton(box->GetFrame());
    if (front && front->GetFrame() && box->GetFrame()) CascadeOver(*desktop, *front->GetFrame(), *box->GetFrame());
    // Refusals and reasons run over several lines ("\r\n").
    if (auto* message = dynamic_cast<ui::QvUiEditBox*>(box->GetMessageWidget())) message->SetMultiLine(true);
    return box;
}

ui::QvUiInputBox* ShowInputBox(bool closeOthers) {
    ui::QvUiDesktop* desktop = MainDesktop();
    if (!desktop) return nullptr;
    if (closeOthers) (void)desktop->CloseInputBoxes();
    ui::QvUiInputBox* box = desktop->CreateInputBox();
    if (box) HideCloseButton(box->GetFrame());
    return box;
}

void SetDragData(const SShortcut& record, ui::QvUiWidget* source) {
    g_DragSlot.record = record;
    if (source) source->AddRef();
    UiRelease(g_DragSlot.source);
    g_DragSlot.source = source;
}

const SShortcut* GetDragData(const ui::QvUiWidget* widget) {
    if (g_DragSlot.source && g_DragSlot.source->IsDestroyed()) UiRelease(g_DragSlot.source);
    if (!widget || widget != g_DragSlot.source) return nullptr;
    return &g_DragSlot.record;
}

void ClearDragData() {
    UiRelease(g_DragSlot.source);
    g_DragSlot.record = {};
}

void RegisterRestorableWindow(const char* path) {
    ui::QvUiWidget* widget = nullptr;
    if (!UiFindWidget(path, &widget)) return;
    const ui::SUiRect& rect = widget->GetRect();
    g_listRestorable.push_back({widget, {rect.left, rect.top}});
}

size_t GetRestorableWindowCount() { return g_listRestorable.size(); }

std::string GetCreatureDisplayName(const CGameCreature* creature) {
    if (!creature) return {};
    std::string name;
    if (const auto* user = dynamic_cast<const CGameUser*>(creature); user && user->GetPrivLevel() != 0)
        name = GetPrivCfg(user->GetPrivLevel()).namePrefix;
    return name + creature->GetName();
}

bool SetWidgetHintText(ui::QvUiWidget* widget, const char* text) {
    if (!widget) return false;
    ui::SRichTextItem item;
    item.type = ui::SRichTextItem::TEXT;
    item.text = text ? text : "";
    item.font = UiText("font_title");
    item.fontsize = std::atoi(UiText("font_s_17"));
    item.color = 0xffe0e0e0;
    ui::QvUiRichText hint;
    hint.Lines().emplace_back();
    hint.Lines().back().items.push_back(std::move(item));
    widget->SetHintRichText(&hint);
    return true;
}
