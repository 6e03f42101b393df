/*
 * Builds a posed 3D figure of a creature in its equipment and draws it inside an interface widget
 * with a camera of its own. Build makes the role actor, skins it from the appearance tables and
 * the worn items, then hangs the weapon on it, directly or through an effect actor. Turn changes
 * the yaw that Render applies to the role, and Render borrows the device and puts back what it
 * changed. A style passed at construction sets the placement, one bone rule and the name used in
 * the log. Build must succeed before there is a figure to turn or draw, and after a failed Build
 * none is left.
 */
#include "role_preview.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_scene.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "present.h"
#include "present_scene.h"
#include "present_tables.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "res_loader.h"
#include "res_model.h"

#include <cmath>
#include <string>

// Each pair is a height and a scale. The first five belong to parties 0 to 4 and the sixth serves
// a party outside that range. With false here, the second weapon's bone comes from the model row
// even when the item names one.
const SRolePreviewStyle g_BagPreviewStyle{
    {{{-28.0f, 1.0f}, {-34.0f, 0.88f}, {-28.0f, 1.0f}, {-26.0f, 0.96f}, {-26.0f, 1.0f}, {-30.0f, 1.0f}}},
    false,
    "bag window"};
// With true here, the item's own second bone is used when it has one.
const SRolePreviewStyle g_SeeEquipmentPreviewStyle{
    {{{-24.0f, 1.0f}, {-29.0f, 0.78f}, {-25.0f, 1.0f}, {-23.0f, 0.96f}, {-25.0f, 1.0f}, {-20.0f, 1.0f}}},
    true,
    "see-equipment window"};

namespace {

constexpr int32_t SLOT_MAIN_WEAPON = 0;
constexpr int32_t SLOT_CLOTHING = 3;
constexpr int32_t SLOT_GLOVES = 4;
constexpr int32_t SLOT_SHOES = 5;
// The device's render states the draw changes (Direct3D numbering).
constexpr int32_t RS_ZENABLE = 0;
constexpr int32_t RS_ZWRITEENABLE = 1;
constexpr int32_t RS_LIGHTING = 9;
constexpr int32_t RS_AMBIENT = 13;
// Render saves and restores by position in this list, so a state it newly changes must be added
// here and the saved array and both loops enlarged to match.
constexpr int32_t SAVED_STATES[4] = {RS_AMBIENT, RS_ZENABLE, RS_ZWRITEENABLE, RS_LIGHTING};
constexpr float PI = 3.14159265358979f;

// Only reports, and stays silent without a logger. The caller still has to return or carry on with
// a fallback itself.
void Refuse(const SRolePreviewStyle& style, const char* why) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s figure: %s\n", style.owner, why);
}

}  // namespace

CRolePreview::CRolePreview(const SRolePreviewStyle& style) : m_Style(style) {}

CRolePreview::~CRolePreview() { Release(); }

// Leaves the camera, position and yaw alone, so a rebuilt figure keeps the angle the player turned
// it to.
void CRolePreview::Release() {
    // Parts first: they hang on the effect or the role.
    for (std::unique_ptr<IPresentActor>& part : m_apWeaponParts) part.reset();
    m_pWeaponEffect.reset();
    m_pRole.reset();
}

// An actor system already set in m_pActors wins, then the one of the creature's own scene. The
// result is null when neither these nor the client's presentation offers one, so callers must test
// it.
IPresentActorSystem* CRolePreview::Actors(CGameCreature* creature) const {
    if (m_pActors != nullptr) return m_pActors;
    CGameScene* scene = creature != nullptr ? creature->GetScene() : nullptr;
    if (auto* shown = scene != nullptr ? dynamic_cast<CPresentScene*>(scene->GetKbxScenePtr()) : nullptr)
        return &shown->GetActors();
    // Else the actors of the scene the client's presentation shows.
    CGameClient* client = GetGameClient();
    auto* present = client != nullptr ? dynamic_cast<CPresent*>(client->GetPresent()) : nullptr;
    CPresentScene* current = present != nullptr ? present->GetScene() : nullptr;
    return current != nullptr ? &current->GetActors() : nullptr;
}

// One check serves both appearance tables.
static_assert(MAX_HAIR == MAX_HEAD);

// Numbers the styles in one row, two sexes to a party and five styles to a sex: party 2, sex 1,
// style 3 gives (2 * 2 + 1) * 5 + 3 = 28. The index is written only on success. Build needs just
// the yes or no, as it reads the tables by their three subscripts.
bool CRolePreview::AppearanceIndex(int32_t party, int32_t sex, int32_t style, int32_t* index) {
    if (party < 0 || party >= MAX_PARTY || sex < 0 || sex >= MAX_SEX || style < 0 || style >= MAX_HAIR) return false;
    *index = (party * 2 + sex) * 5 + style;
    return true;
}

// Compares the left, right and bottom edges; edges that touch count as fitting.
bool CRolePreview::FitsViewport(const ui::SUiRect& widget, const ui::SUiRect& viewport) {
    return widget.left >= viewport.left && widget.right <= viewport.right && widget.bottom <= viewport.bottom;
}

// The yaw is in radians and grows with elapsed time, so the speed does not depend on the frame
// rate. The sign of direction chooses the way round. Without a role the call is dropped and the
// angle stays.
void CRolePreview::Turn(int32_t direction, uint32_t elapsedMs) {
    if (direction == 0 || !m_pRole) return;
    m_fYaw += float(direction) * float(elapsedMs) * TURN_PER_MS;
}

// Returns a part that is already built, or null after logging. An empty name never reaches the
// actor system, and a part that fails to build is destroyed here.
std::unique_ptr<IPresentActor> CRolePreview::MakePart(IPresentActorSystem& actors, const std::string& name) {
    std::unique_ptr<IPresentActor> part = name.empty() ? nullptr : actors.CreateInstance(name.c_str());
    if (!part) {
        Refuse(m_Style, "a weapon part has no actor");
        return nullptr;
    }
    if (!part->Build()) {
        Refuse(m_Style, "a weapon part is not made on the device");
        return nullptr;
    }
    return part;
}

// The old figure goes first, so a failure never leaves the previous creature on show. False means
// that no role is held; a missing skin or an appearance style out of range does not fail the
// build.
bool CRolePreview::Build(CGameCreature* creature, const CCreatureEquipments* equipment, const ui::SUiRect& widget) {
    Release();
    // The camera looks at the origin from in front and a little above.
    const float width = float(widget.right - widget.left + 1);
    // Widget edges are inclusive, hence the added one: top 0 and bottom 399 make a height of 400.
    const float height = float(widget.bottom - widget.top + 1);
    // The aspect is width over height, so 200 by 400 gives 0.5. A widget with no height takes 1
    // instead of dividing by zero.
    m_Camera.SetProjection(45.0f * PI / 180.0f, height > 0.0f ? width / height : 1.0f, 3.0f, 5000.0f);
    m_Camera.LookAt(qv_base::QvVector3(0.0f, -80.0f, 20.0f), qv_base::QvVector3(0.0f, 0.0f, 0.0f),
                    qv_base::QvVector3(0.0f, 0.0f, 1.0f));
    if (creature == nullptr) return false;
    const int32_t party = creature->GetAttr().Party;
    const int32_t sex = creature->GetAttr().Sex;
    // The range test comes before the cast because a negative party would turn into a huge index.
    // Party -1 takes entry 5.
    const SPreviewPlacement& place = m_Style.placements[size_t(party >= 0 && party < 5 ? party : 5)];
    m_afPos[0] = m_afPos[1] = 0.0f;
    m_afPos[2] = place.z;
    m_afScale[0] = m_afScale[1] = m_afScale[2] = place.scale;

    IPresentActorSystem* actors = Actors(creature);
    if (actors == nullptr) {
        Refuse(m_Style, "no actor system");
        return false;
    }
    // Tested before the narrowing to char below, where a large value could wrap round to a valid
    // row.
    const bool inTables = party >= 0 && party < MAX_PARTY && sex >= 0 && sex < MAX_SEX;
    const SActor* actorRow = inTables ? GetActorRes(char(party), char(sex)) : nullptr;
    const SModel* model = actorRow != nullptr ? GetModelRes(actorRow->modelId) : nullptr;
    if (model == nullptr) {
        Refuse(m_Style, "no actor or model row for the school and sex");
        return false;
    }
    m_pRole = actors->CreateInstance(model->act.c_str());
    if (!m_pRole) {
        Refuse(m_Style, "the model's actor is missing");
        return false;
    }
    m_pRole->SetScale(m_afScale[0], m_afScale[1], m_afScale[2]);
    m_pRole->SetPlacement(m_afPos, m_afPos);
    // Related acts load before the device build, and the build is skipped when they fail. The role
    // already exists here, so it has to be released.
    if (!m_pRole->LoadRelatedActs() || !m_pRole->Build()) {
        Refuse(m_Style, "the role is not made on the device");
        Release();
        return false;
    }
    // Hair and head from the appearance tables; a style outside them keeps
    // the model's own skins (a hostile creature record must not read past a
    // table).
    int32_t index = 0;
    // Party and sex passed the same bounds above, so a refusal here can only come from the style.
    // It is logged and the build goes on.
    if (AppearanceIndex(party, sex, creature->GetAttr().Appearance0, &index)) {
        const std::string& hair = g_aRoleHair[party][sex][creature->GetAttr().Appearance0].strSkin;
        if (!hair.empty()) (void)m_pRole->AddSkin(hair.c_str());
    } else {
        Refuse(m_Style, "the hair style is outside the appearance table");
    }
    if (AppearanceIndex(party, sex, creature->GetAttr().Appearance1, &index)) {
        const std::string& head = g_aRoleHead[party][sex][creature->GetAttr().Appearance1].strSkin;
        if (!head.empty()) (void)m_pRole->AddSkin(head.c_str());
    } else {
        Refuse(m_Style, "the head style is outside the appearance table");
    }
    // Runs after the role is built, since skins and weapon parts are put on it.
    if (!AttachEquipmentParts(creature, equipment, model)) {
        // No half-attached weapon stays drawn.
        Release();
        return false;
    }
    (void)m_pRole->PlayPose("wait", true, 1.0f);
    return true;
}

// True means nothing went wrong, not that something was attached: no creature, no equipment or no
// weapon also gives true. A given equipment set takes precedence over the creature's own.
bool CRolePreview::AttachEquipmentParts(CGameCreature* creature, const CCreatureEquipments* equipment,
                                        const SModel* model) {
    if (!m_pRole || model == nullptr) {
        Refuse(m_Style, !m_pRole ? "no role to dress" : "no model row to dress from");
        return false;
    }
    if (creature == nullptr) return true;
    if (equipment == nullptr) equipment = creature->GetEquipments();
    if (equipment == nullptr) return true;
    const int32_t party = creature->GetAttr().Party;
    const int32_t sex = creature->GetAttr().Sex;
    std::string name;
    // Pairs each slot with the model's skin for it, used when the item there yields no model name.
    const std::pair<int32_t, const std::string*> skins[] = {
        {SLOT_CLOTHING, &model->bodySkin}, {SLOT_GLOVES, &model->handSkin}, {SLOT_SHOES, &model->footSkin}};
    for (const auto& [slot, fallback] : skins) {
        // One string serves all three slots, so this call has to overwrite it; a name left from
        // the previous slot would hide the fallback.
        GetItemModelName(name, party, sex, equipment->GetEquipment(slot), true);
        const std::string& skin = name.empty() ? *fallback : name;
        if (!skin.empty()) (void)m_pRole->AddSkin(skin.c_str());
    }
    const CItemInstance* weapon = equipment->GetEquipment(SLOT_MAIN_WEAPON);
    if (weapon == nullptr) return true;
    IPresentActorSystem* actors = Actors(creature);
    if (actors == nullptr) {
        Refuse(m_Style, "no actor system for the weapon");
        return false;
    }
    return AttachWeapon(*actors, party, sex, weapon, *model);
}

// On failure, parts attached earlier stay in the members, and Build clears them with Release.
bool CRolePreview::AttachWeapon(IPresentActorSystem& actors, int32_t party, int32_t sex, const CItemInstance* weapon,
                                const SModel& model) {
    const CItemClass* cls = weapon->GetItemClass();
    std::string first, second;
    GetItemModelName(first, party, sex, weapon, true);
    GetItemModelName(second, party, sex, weapon, false);
    // The item's own draw-in bones, else the model row's.
    const std::string* itemBone1 = cls != nullptr ? &cls->weapon1DrawInLink : nullptr;
    // Left null when the style does not take the second bone from the item, which sends the choice
    // below to the model row.
    const std::string* itemBone2 = cls != nullptr && m_Style.secondBoneFromItem ? &cls->weapon1DrawInLink2 : nullptr;
    const std::string& bone1 = itemBone1 != nullptr && !itemBone1->empty() ? *itemBone1 : model.weapon1DrawInLink;
    const std::string& bone2 = itemBone2 != nullptr && !itemBone2->empty() ? *itemBone2 : model.weapon2DrawInLink;
    // A parts count given to onEffect must not exceed this list: party 0 uses the first two bones,
    // party 3 all three.
    static const char* const EFFECT_BONES[PART_COUNT] = {"Blink1a", "Blink1b", "Blink1c"};

    // Hangs the effect on the role, then a separate actor of the first weapon model on each effect
    // bone. The second model name is not used on this path.
    const auto onEffect = [&](const char* effectName, int32_t parts) {
        m_pWeaponEffect = MakePart(actors, effectName);
        if (!m_pWeaponEffect || !m_pWeaponEffect->AttachTo(m_pRole.get(), "root")) return false;
        for (int32_t i = 0; i < parts; ++i) {
            std::unique_ptr<IPresentActor> part = MakePart(actors, first);
            if (!part || !part->AttachTo(m_pWeaponEffect.get(), EFFECT_BONES[i])) return false;
            m_apWeaponParts[size_t(i)] = std::move(part);
        }
        (void)m_pWeaponEffect->PlayPose("wait", true, 1.0f);
        return true;
    };
    // The part is stored only once attached; one that fails is destroyed on return.
    const auto onRole = [&](int32_t i, const std::string& name, const std::string& bone, bool wait) {
        std::unique_ptr<IPresentActor> part = MakePart(actors, name);
        if (!part || !part->AttachTo(m_pRole.get(), bone.c_str())) return false;
        if (wait) (void)part->PlayPose("wait", true, 1.0f);
        m_apWeaponParts[size_t(i)] = std::move(part);
        return true;
    };
    bool done = true;
    // Party 2 carries two different models and tries the second only after the first holds. A
    // party without a case shows no weapon and still succeeds.
    switch (party) {
    case 0: done = onEffect("eff_e_wait", 2); break;
    case 1: done = onRole(0, first, bone1, false); break;
    case 2: done = onRole(0, first, bone1, true) && onRole(1, second, bone2, true); break;
    case 3: done = onEffect("eff_b_wait", 3); break;
    case 4: done = onRole(0, first, bone1, false); break;
    default: break;
    }
    if (!done) Refuse(m_Style, "the weapon cannot be put at its resting place");
    return done;
}

// Accepts null, so Render can pass the effect and all part slots whether filled or not.
void CRolePreview::RenderOne(IPresentActor* actor) {
    if (actor == nullptr) return;
    // The opaque pass, then the transparent one.
    actor->RenderPass(2, 1);
    actor->RenderPass(1, 1);
}

void CRolePreview::Render(qv_graph::QvgDevice& device, const ui::SUiRect& widget, const ui::SUiRect& viewport) {
    ui::SUiRect r;
    r.left = widget.left > viewport.left ? widget.left : viewport.left;
    r.top = widget.top > viewport.top ? widget.top : viewport.top;
    r.right = widget.right < viewport.right ? widget.right : viewport.right;
    r.bottom = widget.bottom < viewport.bottom ? widget.bottom : viewport.bottom;
    // Edges are inclusive, so a strip one pixel wide is still drawn. Leaving here needs no
    // restoring, as the device is untouched so far.
    if (r.right < r.left || r.bottom < r.top) return;

    uint32_t saved[4];
    for (int i = 0; i < 4; ++i) saved[i] = device.GetRenderState(SAVED_STATES[i]);
    const uint32_t format = device.GetVertexFormat();
    qv_base::QvMatrix16 view, projection;
    (void)device.GetTransform(qv_graph::QVGTS_VIEW, &view);
    (void)device.GetTransform(qv_graph::QVGTS_PROJECTION, &projection);
    qv_base::QvCamera* camera = device.GetCamera();

    // Only depth: the interface already drawn around and under the figure stays.
    (void)device.Clear(false, false, true, 0, 1.0f, 0);
    // From here to PopViewport there must be no early return, or the viewport and the changed
    // states would stay on the device. A clip from 100 to 249 is 150 wide.
    device.PushViewport(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, 0.0f, 1.0f);
    (void)device.SetRenderState(RS_AMBIENT, AMBIENT);
    (void)device.SetRenderState(RS_ZENABLE, 1);
    (void)device.SetRenderState(RS_ZWRITEENABLE, 1);
    (void)device.SetRenderState(RS_LIGHTING, 0);
    // The device's camera sets the view and projection transforms and the
    // camera matrix (the inverse view) that actor drawing reads.
    device.SetCamera(&m_Camera);

    if (m_pRole) {
        float m[16] = {};
        const float c = std::cos(m_fYaw), s = std::sin(m_fYaw);
        // A turn about the z axis with the position in the last row. At a quarter turn c is 0 and
        // s is 1, so the figure's x axis points along y.
        m[0] = c, m[1] = s, m[4] = -s, m[5] = c, m[10] = 1.0f, m[15] = 1.0f;
        m[12] = m_afPos[0], m[13] = m_afPos[1], m[14] = m_afPos[2];
        // Only the role gets this matrix; the effect and weapon parts are attached to it, directly
        // or through the effect.
        m_pRole->SetMatrix(m);
        RenderOne(m_pRole.get());
    }
    RenderOne(m_pWeaponEffect.get());
    for (std::unique_ptr<IPresentActor>& part : m_apWeaponParts) RenderOne(part.get());

    // The world's camera recomputes its matrices as they were; the saved
    // transforms cover a device whose transforms were set apart from it.
    device.SetCamera(camera);
    (void)device.SetTransform(qv_graph::QVGTS_VIEW, &view);
    (void)device.SetTransform(qv_graph::QVGTS_PROJECTION, &projection);
    device.PopViewport();
    (void)device.SetVertexFormat(format);
    for (int i = 0; i < 4; ++i) (void)device.SetRenderState(SAVED_STATES[i], saved[i]);
}
