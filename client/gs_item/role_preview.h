#pragma once
// CRolePreview: the turnable 3D figure of a player that the bag window and the
// see-equipment window draw into their model widgets. It builds an actor of
// the player's school and sex with the hair and head chosen at creation, the
// worn clothing, gloves and shoes as skins and the main weapon at its resting
// place, and draws it with its own camera between a save and a restore of
// every device state it touches, so the interface drawn after it is unchanged.
// Each window keeps its own placement table and draw-in bone columns
// (SRolePreviewStyle). Main thread only.
#include "present_actor.h"
#include "qvm_camera.h"
#include "qvui_rect.h"

#include <array>
#include <cstdint>
#include <memory>

class CCreatureEquipments;
class CGameCreature;
class CItemInstance;
struct SModel;
namespace qv_graph {
class QvgDevice;
}

// Where the figure of a school stands before the camera (x and y are 0).
struct SPreviewPlacement {
    float z = -30.0f;
    float scale = 1.0f;
};

struct SRolePreviewStyle {
    // Schools 0 to 4, then every other school.
    std::array<SPreviewPlacement, 6> placements;
    // Whether the second weapon part's bone is first read from the item
    // class's "weapon1DrawInLink2" (the see-equipment figure); otherwise the
    // item rows name no second bone and the model row's "weapon2DrawInLink"
    // is used.
    bool secondBoneFromItem = false;
    // The window's name in logged refusals.
    const char* owner = "";
};

// The bag window's and the see-equipment window's tables.
extern const SRolePreviewStyle g_BagPreviewStyle;
extern const SRolePreviewStyle g_SeeEquipmentPreviewStyle;

class CRolePreview {
public:
    static constexpr int32_t PART_COUNT = 3;
    // Radians the turn buttons turn the figure per millisecond held.
    static constexpr float TURN_PER_MS = 0.002f;
    static constexpr uint32_t AMBIENT = 0xFFCCCCCC;

    explicit CRolePreview(const SRolePreviewStyle& style);
    ~CRolePreview();
    CRolePreview(const CRolePreview&) = delete;
    CRolePreview& operator=(const CRolePreview&) = delete;

    // The actor system the figure is made with (borrowed). Null: the actor
    // system of the scene the player stands in, looked up at each build.
    void SetActors(IPresentActorSystem* actors) { m_pActors = actors; }

    // Whether an actor system is there to make the creature's figure with
    // (the presentation's scene comes after the player's first events).
    bool HasActors(CGameCreature* creature) const { return Actors(creature) != nullptr; }
    // Releases every actor instance of the figure.
    void Release();
    // Releases and rebuilds the figure of the creature, wearing the
    // equipment (the creature's own when null), for a model widget of the
    // rectangle. False, with the figure empty, when a table row, an actor or
    // its creation fails; a figure is never left half built.
    bool Build(CGameCreature* creature, const CCreatureEquipments* equipment, const ui::SUiRect& widget);
    // Puts the clothing, glove and shoe skins and the main weapon onto the
    // role. False (logged) without a role or a model row, or when a weapon
    // part cannot be made.
    bool AttachEquipmentParts(CGameCreature* creature, const CCreatureEquipments* equipment, const SModel* model);

    // Draws the figure into the model widget's rectangle clipped to the
    // interface's viewport: depth cleared, own viewport and camera, every
    // device state restored afterwards. Nothing for an empty clip.
    void Render(qv_graph::QvgDevice& device, const ui::SUiRect& widget, const ui::SUiRect& viewport);

    // The held turn button's step: -1 left, +1 right, 0 none.
    void Turn(int32_t direction, uint32_t elapsedMs);
    float GetYaw() const { return m_fYaw; }
    void SetYaw(float yaw) { m_fYaw = yaw; }

    // Whether a model widget may show: its left, right and bottom edges
    // inside the viewport (its top may leave it).
    static bool FitsViewport(const ui::SUiRect& widget, const ui::SUiRect& viewport);
    // The appearance row of a school, sex and style; false (logged by the
    // caller) for any value outside the tables.
    static bool AppearanceIndex(int32_t party, int32_t sex, int32_t style, int32_t* index);

    IPresentActor* GetRole() const { return m_pRole.get(); }
    IPresentActor* GetWeaponEffect() const { return m_pWeaponEffect.get(); }
    IPresentActor* GetWeaponPart(int32_t i) const {
        return i >= 0 && i < PART_COUNT ? m_apWeaponParts[size_t(i)].get() : nullptr;
    }
    qv_base::QvCamera& GetCamera() { return m_Camera; }
    const float* GetPosition() const { return m_afPos; }
    const float* GetScale() const { return m_afScale; }

private:
    IPresentActorSystem* Actors(CGameCreature* creature) const;
    // A new instance of the named actor made on the device, or null (logged).
    std::unique_ptr<IPresentActor> MakePart(IPresentActorSystem& actors, const std::string& name);
    bool AttachWeapon(IPresentActorSystem& actors, int32_t party, int32_t sex, const CItemInstance* weapon,
                      const SModel& model);
    void RenderOne(IPresentActor* actor);

    const SRolePreviewStyle& m_Style;
    IPresentActorSystem* m_pActors = nullptr;
    IPresentActorSystem* m_pBuiltWith = nullptr;
    std::unique_ptr<IPresentActor> m_pRole;
    std::unique_ptr<IPresentActor> m_pWeaponEffect;
    std::array<std::unique_ptr<IPresentActor>, PART_COUNT> m_apWeaponParts;
    qv_base::QvCamera m_Camera;
    float m_afPos[3] = {0.0f, 0.0f, 0.0f};
    float m_afScale[3] = {1.0f, 1.0f, 1.0f};
    float m_fYaw = 0.0f;
};
