#pragma once
// CUiSeeEquipment: the see-equipment window "layWorld.frmItemlook". It shows
// another player's equipment as the server's "daz_item_other_equipment_data"
// answer brought it, in thirteen slot buttons with icons, counts and hints
// built for that player, and a turnable figure of that player dressed in the
// equipment the client knows of them. It takes no drops and sends nothing;
// it closes when the viewed player leaves the world. The server decides who
// may be looked at. Main thread only; the desktop and the item client
// outlive the window.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_item_craft.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qv_base {
class QvMemPacket;
}
class CCreatureEquipments;
class CGameCreature;
class CRolePreview;
struct SModel;

class CUiSeeEquipment final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiSeeEquipment)

public:
    static constexpr int32_t SLOT_COUNT = 13;
    // The layout paths of the slot buttons, by equipment slot.
    static const char* const SLOT_PATHS[SLOT_COUNT];

    // On the running desktop and the world's item client (the class registry's factory).
    CUiSeeEquipment();
    // desktop and system are borrowed and outlive the window.
    CUiSeeEquipment(ui::QvUiDesktop& desktop, CGsItemClt& system);
    ~CUiSeeEquipment() override;
    CUiSeeEquipment(const CUiSeeEquipment&) = delete;
    CUiSeeEquipment& operator=(const CUiSeeEquipment&) = delete;

    // False (every missing path logged) when the layout lacks a widget.
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void RefreshSlot(int32_t slot);
    // Shows the frame at (150, 200), refreshes the slots and rebuilds the figure.
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    void Release();

    // The server's answer about the player: the equipment read into the
    // holder, then the window shown. A packet that does not read empties
    // the holder and hides the window. False when nothing is shown.
    bool Open(int32_t objectId, qv_base::QvMemPacket* packet);
    void Tick(uint32_t elapsedMs);
    bool BuildModel();
    bool AttachEquipmentParts(CGameCreature* viewed, const SModel* model);
    void RenderModel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSlotHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCreatureLeaveWorld(void* creature);

    // The viewed player's id (0 none) and the equipment the server sent.
    uint32_t GetHolderId() const { return m_dwHolderId; }
    const CCreatureEquipments& GetHolder() const { return *m_pHolder; }
    CRolePreview& GetPreview() const { return *m_pPreview; }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetModelWidget() const { return m_pModel; }
    ui::QvUiWidget* GetTurnButton(bool right) const { return right ? m_pTurnRight : m_pTurnLeft; }
    ui::QvUiWidget* GetSlot(int32_t slot) const {
        return slot >= 0 && slot < SLOT_COUNT ? m_apSlots[size_t(slot)] : nullptr;
    }
    int32_t FindSlot(const ui::QvUiWidget* widget) const;

private:
    CGameCreature* Viewed() const;
    void EmptyHolder();

    CUiItemCraft m_Craft;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pModel = nullptr;
    ui::QvUiWidget* m_pTurnLeft = nullptr;
    ui::QvUiWidget* m_pTurnRight = nullptr;
    std::array<ui::QvUiWidget*, SLOT_COUNT> m_apSlots{};
    uint32_t m_dwHolderId = 0;
    std::unique_ptr<CCreatureEquipments> m_pHolder;
    std::unique_ptr<CRolePreview> m_pPreview;
};
