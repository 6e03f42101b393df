/*
 * Fills a window with another player's equipment and draws a turnable figure of that player. Init
 * binds the layout widgets and attaches the handlers. Open then reads a packet into the holder and
 * calls Show, which redraws the slots from the holder and builds the figure from the creature in
 * the world. The viewed player is kept as an id, with 0 for none, and the hints, the figure and
 * the leave-world handler all go by it. Tick turns the figure, and RenderModel draws it.
 */
#include "ui_see_equipment.h"

#include "game_creature.h"
#include "game_world.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_tip.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qvg_device.h"
#include "qvui_desktop.h"
#include "qvui_render_device.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "role_preview.h"

#include <cstdio>

QV_EVENT_MAP_NONE(CUiSeeEquipment)
QV_OBJECT_IMPLEMENT(CUiSeeEquipment, IUiGameWidget, 0);

// The index is the equipment slot, not the button number: slot 0 is btnPart6 and slot 8 is
// btnPart2. RefreshSlot passes the same index to the holder, so reordering the list would put
// items on the wrong buttons.
const char* const CUiSeeEquipment::SLOT_PATHS[SLOT_COUNT] = {
    "layWorld.frmItemlook.btnPart6",  "layWorld.frmItemlook.btnPart7",  "layWorld.frmItemlook.btnPart8",
    "layWorld.frmItemlook.btnPart1",  "layWorld.frmItemlook.btnPart4",  "layWorld.frmItemlook.btnPart9",
    "layWorld.frmItemlook.btnPart3",  "layWorld.frmItemlook.btnPart5",  "layWorld.frmItemlook.btnPart2",
    "layWorld.frmItemlook.btnPart12", "layWorld.frmItemlook.btnPart13", "layWorld.frmItemlook.btnPart10",
    "layWorld.frmItemlook.btnPart11"};

namespace {

constexpr uint32_t OVERLAY_ALIGN = 0x20002;
constexpr uint32_t OVERLAY_COLOUR = 0xFFFFFFFF;

// The holder keeps items only: no owner, no attribute or suit effects.
std::unique_ptr<CCreatureEquipments> MakeHolder() {
    // The cast gives make_unique a typed null pointer to forward; a bare nullptr would arrive as
    // std::nullptr_t.
    auto holder = std::make_unique<CCreatureEquipments>(static_cast<IItemOwner*>(nullptr));
    holder->SetEffectsEnabled(false);
    return holder;
}

}  // namespace

CUiSeeEquipment::CUiSeeEquipment()
    : m_Craft(ui::QvUiDesktop::GetRunning(), GetItemClt(), "see-equipment window"),
      m_pHolder(MakeHolder()),
      m_pPreview(std::make_unique<CRolePreview>(g_SeeEquipmentPreviewStyle)) {}

CUiSeeEquipment::CUiSeeEquipment(ui::QvUiDesktop& desktop, CGsItemClt& system)
    : m_Craft(&desktop, &system, "see-equipment window"),
      m_pHolder(MakeHolder()),
      m_pPreview(std::make_unique<CRolePreview>(g_SeeEquipmentPreviewStyle)) {}

CUiSeeEquipment::~CUiSeeEquipment() {
    Release();
    m_pPreview->Release();
}

bool CUiSeeEquipment::Init() {
    if (!m_Craft.IsReady()) return false;
    bool found = true;
    // Bind stands to the left of && so that it runs even after an earlier failure. With found
    // first, the first missing widget would short-circuit the remaining calls and their paths
    // would not be tried.
    found = m_Craft.Bind("layWorld.frmItemlook", m_pFrame) && found;
    found = m_Craft.Bind("layWorld.frmItemlook.model", m_pModel) && found;
    found = m_Craft.Bind("layWorld.frmItemlook.turnLeft", m_pTurnLeft) && found;
    found = m_Craft.Bind("layWorld.frmItemlook.turnRight", m_pTurnRight) && found;
    for (int32_t i = 0; i < SLOT_COUNT; ++i) found = m_Craft.Bind(SLOT_PATHS[i], m_apSlots[size_t(i)]) && found;
    if (!found) {
        Release();
        return false;
    }
    m_pFrame->Hide();
    using C = CUiSeeEquipment;
    m_pModel->EventEndRender.Attach(ui::UiDelegate(this, &C::RenderModel));
    m_Craft.LoadImages(false);
    for (ui::QvUiWidget* slot : m_apSlots) {
        slot->ModifyFlag(CUiItemCraft::FLAG_HINT, 0);
        m_Craft.SetupSlot(slot);
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnSlotHint));
    }
    m_Craft.JoinEscape(m_pFrame);
    // Init still succeeds without a broadcast, but OnCreatureLeaveWorld is then not registered
    // here.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        m_Craft.Keep(broadcast->AddListener(&g_evcre_leave_world, this, &C::OnCreatureLeaveWorld));
    return true;
}

void CUiSeeEquipment::Release() {
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiSeeEquipment::OnSlotHint);
    // The slots are written out one by one, so a change to SLOT_COUNT needs this list changed as
    // well.
    m_Craft.Release(&mine, {&m_pFrame, &m_pModel, &m_pTurnLeft, &m_pTurnRight, &m_apSlots[0], &m_apSlots[1],
                            &m_apSlots[2], &m_apSlots[3], &m_apSlots[4], &m_apSlots[5], &m_apSlots[6], &m_apSlots[7],
                            &m_apSlots[8], &m_apSlots[9], &m_apSlots[10], &m_apSlots[11], &m_apSlots[12]});
}

bool CUiSeeEquipment::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiSeeEquipment::Show() {
    if (m_pFrame == nullptr) return;
    // A second answer rebuilds the open window in place.
    m_Craft.ShowFrame(m_pFrame);
    Refresh();
    (void)BuildModel();
}

void CUiSeeEquipment::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

void CUiSeeEquipment::Refresh() {
    for (int32_t i = 0; i < SLOT_COUNT; ++i) RefreshSlot(i);
}

void CUiSeeEquipment::RefreshSlot(int32_t slot) {
    ui::QvUiWidget* button = GetSlot(slot);
    if (button == nullptr) return;
    const CItemInstance* item = m_pHolder->GetEquipment(slot);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    // An empty slot and an item without a class are treated alike. Both icon and count are
    // cleared, or the button would keep those of the item shown before.
    if (cls == nullptr) {
        button->SetBackgroundImage(nullptr);
        button->SetOverlayText("", OVERLAY_ALIGN, 0, OVERLAY_COLOUR, 0);
        return;
    }
    (void)button->LoadBackgroundImage(cls->Icon.c_str(), "");
    // The text stays empty for an item that is not countable. The longest 32-bit value,
    // -2147483648, takes 11 characters and the terminator, so 16 bytes hold it.
    char count[16] = "";
    if (cls->m_bCountable) std::snprintf(count, sizeof count, "%d", int(item->m_Count));
    button->SetOverlayText(count, OVERLAY_ALIGN, 0, OVERLAY_COLOUR, 0);
}

int32_t CUiSeeEquipment::FindSlot(const ui::QvUiWidget* widget) const {
    // The null test matters because unbound slots are null too: without it a null widget would
    // match the first of them instead of giving -1.
    for (int32_t i = 0; i < SLOT_COUNT; ++i)
        if (widget != nullptr && m_apSlots[size_t(i)] == widget) return i;
    return -1;
}

// Looks the player up by id on each call, so no creature pointer is kept that could outlive the
// creature. Callers must handle null.
CGameCreature* CUiSeeEquipment::Viewed() const {
    if (m_dwHolderId == 0 || !m_Craft.IsReady()) return nullptr;
    CGameWorld* world = m_Craft.System().GetWorld();
    return world != nullptr ? world->FindCreature(int32_t(m_dwHolderId)) : nullptr;
}

void CUiSeeEquipment::OnSlotHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t slot = FindSlot(sender);
    if (slot < 0) return;
    CItemInstance* item = m_pHolder->GetEquipment(slot);
    // An empty slot shows the name of its equipment part, which needs no player in the world.
    if (item == nullptr) {
        m_Craft.TextHint(sender, CCreatureEquipments::GetEquipPartName(slot).c_str());
        return;
    }
    // The tooltip reads the wearer's level and school: without the player
    // in the world there is none.
    CGameCreature* viewed = Viewed();
    if (viewed == nullptr) return;
    ui::QvUiRichText text;
    m_Craft.System().BuildItemTip(text, viewed, item, nullptr, nullptr, false);
    sender->SetHintRichText(&text);
}

void CUiSeeEquipment::OnCreatureLeaveWorld(void* creature) {
    const auto* leaving = static_cast<CGameCreature*>(creature);
    // The event also comes for other creatures, so only the viewed id closes the window. The
    // holder keeps its items until the next Open.
    if (leaving == nullptr || m_dwHolderId == 0 || uint32_t(leaving->GetId()) != m_dwHolderId) return;
    Hide();
    m_dwHolderId = 0;
}

// Replacing the holder destroys the old one, so a reference from GetHolder must not be kept across
// Open.
void CUiSeeEquipment::EmptyHolder() { m_pHolder = MakeHolder(); }

bool CUiSeeEquipment::Open(int32_t objectId, qv_base::QvMemPacket* packet) {
    if (packet == nullptr || !m_Craft.IsReady()) return false;
    CGameWorld* world = m_Craft.System().GetWorld();
    if (world == nullptr || world->FindCreature(objectId) == nullptr) return false;
    // Set only after the checks, so a refused call leaves the current view alone, and before Show,
    // because BuildModel finds the player through this id.
    m_dwHolderId = uint32_t(objectId);
    // The earlier player's items go before the read, so a packet that fails
    // leaves nothing of either.
    EmptyHolder();
    if (!m_pHolder->Serialize(packet)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("see-equipment window: the equipment of %d does not read\n", int(objectId));
        // Drops whatever was read before the failure. Refresh must come after this, since it draws
        // from the holder.
        EmptyHolder();
        m_dwHolderId = 0;
        Refresh();
        Hide();
        return false;
    }
    Show();
    return true;
}

void CUiSeeEquipment::Tick(uint32_t elapsedMs) {
    if (m_pModel == nullptr || !m_Craft.IsReady()) return;
    const ui::QvUiWidget* pressed = m_Craft.Desktop().GetCaptureWidget();
    // The held button sets the direction: -1 for left, 1 for right, and 0 when neither has the
    // capture.
    const int32_t direction = pressed == nullptr ? 0 : pressed == m_pTurnLeft ? -1 : pressed == m_pTurnRight ? 1 : 0;
    m_pPreview->Turn(direction, elapsedMs);
    const bool fits = CRolePreview::FitsViewport(m_pModel->GetRect(), m_Craft.Desktop().GetViewport());
    // Show or Hide is called only when the state has to change, not on every tick.
    if (fits != m_pModel->TestFlag(ui::Flag::Show, false)) {
        if (fits) m_pModel->Show();
        else m_pModel->Hide();
    }
}

bool CUiSeeEquipment::BuildModel() {
    // Returns false without touching the preview when no player is viewed or the player is not in
    // the world.
    CGameCreature* viewed = Viewed();
    if (viewed == nullptr || m_pModel == nullptr) return false;
    // The figure wears what the client knows of the player, not the holder's copy.
    return m_pPreview->Build(viewed, nullptr, m_pModel->GetRect());
}

bool CUiSeeEquipment::AttachEquipmentParts(CGameCreature* viewed, const SModel* model) {
    return m_pPreview->AttachEquipmentParts(viewed, nullptr, model);
}

void CUiSeeEquipment::RenderModel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    // This variable hides the namespace ui, yet ui::SUiRect below still resolves, because a name
    // before :: is looked up only among namespaces and types.
    ui::IUiRenderDevice* ui = m_Craft.IsReady() ? m_Craft.Desktop().GetRenderDevice() : nullptr;
    if (device == nullptr || ui == nullptr || m_pModel == nullptr) return;
    ui::SUiRect viewport;
    ui->GetViewport(viewport);
    m_pPreview->Render(*device, m_pModel->GetRect(), viewport);
}
