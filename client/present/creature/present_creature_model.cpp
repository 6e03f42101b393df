// The model of a presentation creature: building it from the model row, the
// equipment shown on it, its weapons, its mount, its buffers and its hits.
#include "present_creature.h"

#include "game_creature.h"
#include "gs_release_param.h"
#include "object_action.h"
#include "present_action.h"
#include "present_log.h"
#include "present_scene.h"
#include "present_tables.h"
#include "present_weapon.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "res_model.h"

namespace {

// Both bounds are exclusive in the range checks, so valid parts run from 0 to 12.
constexpr int32_t equip_None = -1;
constexpr int32_t equip_Count = 13;
constexpr int32_t PART_MAIN_WEAPON = 0;
constexpr int32_t PART_CLOTHING = 3;
constexpr int32_t PART_GLOVES = 4;
constexpr int32_t PART_SHOES = 5;
constexpr const char* kPartRange = "(eEquipPart < equip_Count) && (eEquipPart > equip_None)";
// Indexed by skin slot, so the order must match the cases in DefaultPartSkin: slot 2 is the body
// there and here.
constexpr const char* kPartSkinNames[CPresentCreature::PART_SKIN_COUNT] = {"hair", "head", "body", "hand", "foot"};

// The part skin slot of an equipment part (body, hand, foot), -1 for others.
int32_t SkinSlotOfPart(int32_t part) {
    // No equipment part leads to slots 0 and 1, so hair and head are not changed by Equip or
    // Unequip.
    switch (part) {
        case PART_CLOTHING: return 2;
        case PART_GLOVES: return 3;
        case PART_SHOES: return 4;
        default: return -1;
    }
}

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

}  // namespace

const std::string& CPresentCreature::DefaultPartSkin(int32_t slot) const {
    // Gives the returned reference something lasting to point at when there is no model row or the
    // slot is unknown.
    static const std::string none;
    if (m_pModel == nullptr) return none;
    switch (slot) {
        case 0: return m_pModel->hairSkin;
        case 1: return m_pModel->headSkin;
        case 2: return m_pModel->bodySkin;
        case 3: return m_pModel->handSkin;
        case 4: return m_pModel->footSkin;
        default: return none;
    }
}

// Records the skin name only after the graph has accepted it, because TakePartSkin later removes
// the skin by that name. It does not remove a skin already in the slot, so callers changing a skin
// call TakePartSkin first.
bool CPresentCreature::PutPartSkin(int32_t slot, const std::string& skin) {
    if (!m_pGraph || !IsSafeDataName(skin) || !m_pGraph->AddSkin(skin.c_str()))
        return false;
    m_astrPartSkin[slot] = skin;
    return true;
}

// Forgets the name even when there is no graph, so the slot reads as empty afterwards in either
// case.
void CPresentCreature::TakePartSkin(int32_t slot) {
    if (m_astrPartSkin[slot].empty()) return;
    if (m_pGraph) (void)m_pGraph->RemoveSkin(m_astrPartSkin[slot].c_str());
    m_astrPartSkin[slot].clear();
}

// Brings the shown model in line with the data's model row and death state. It returns at once
// when nothing has to change; otherwise it releases the old model and builds actor, skins, weapons
// and the linked effect in that order. False means that a precondition or a required step failed.
bool CPresentCreature::_OnModelChange() {
    static const char* const op = "CPresentCreature::_OnModelChange";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    const SModel* row = m_pData->GetModel();
    if (!PRESENT_CHECK(row != nullptr, "pModel", op)) return false;
    const bool dead = m_pData->IsDead();
    // Only rows with vanishType 4 switch to a separate dead model; other creatures keep their live
    // act when they die.
    const bool deadModel = dead && row->vanishType == 4;
    // A revived creature that still shows its dead model gets its live one back.
    const bool wrongBody = m_bDeadModelShown && !deadModel;
    // Keeps the present graph when the row is the same and the body is the right one. A creature
    // with a dead model that has just died still has another death state, so it is rebuilt once;
    // that build sets DEATH_DEAD and the next call returns here.
    if (row == m_pModel && m_pGraph && !(deadModel && m_nDeathState != DEATH_DEAD) && !wrongBody) return true;

    m_pModel = row;
    _ReleaseModel();
    m_bNoModelLogged = false;
    const std::string& act = deadModel ? row->deadModel : row->act;
    // Leaves the creature empty and invisible rather than half built. The new row stays in
    // m_pModel, but with m_pGraph null the early return above cannot be taken, so the next call
    // tries again.
    auto fail = [&](const char* text) {
        PresentProcessError(text, __LINE__, op);
        for (int32_t hand = 0; hand < 2; ++hand) DropWeapon(hand);
        RemoveAllEffects();
        m_pGraph.reset();
        m_bActive = 0;
        m_fAlpha = 0.0f;
        m_fAlphaTarget = 0.0f;
        return false;
    };
    // Names from the rows open only plain actor names under the search paths.
    std::unique_ptr<IPresentActor> graph;
    if (m_pScene != nullptr && IsSafeDataName(act)) graph = m_pScene->GetActors().CreateInstance(act.c_str());
    if (!graph) {
        if (qv_base::QvLog* log = Log()) log->Info("Can not create the model %u 's %s\n", unsigned(row->id), act.c_str());
        return fail("pGraph");
    }
    // The actor is loaded and built while still local, so one that fails here is destroyed without
    // having become m_pGraph.
    if (!graph->LoadRelatedActs() || !graph->Build()) return fail("nRetCode");
    m_pGraph = std::move(graph);
    m_bDeadModelShown = deadModel;
    m_pGraph->SetPoseNotify(this);
    SetVisible(1.0f);
    // Current and target scale both take the data's value, so the new model starts with the two
    // equal.
    m_fScale = m_fScaleTarget = m_pData->GetScale();

    // A dead model gets no replacement skin, part skins, weapons or linked effect. Setting the
    // death state here is what stops the next refresh from building it again.
    if (deadModel) {
        m_nDeathState = DEATH_DEAD;
        return true;
    }
    if (m_pGraph->GetSkinCount() > 0) {
        if (IsSafeDataName(row->replaceSkin)) {
            const char* first = m_pGraph->GetSkinName(0);
            if (first != nullptr) {
                // Copied because the pointer comes from the actor, which is about to remove the
                // skin that has this name.
                const std::string firstName = first;
                (void)m_pGraph->RemoveSkin(firstName.c_str());
            }
            (void)m_pGraph->AddSkin(row->replaceSkin.c_str());
        }
        // Follows the skin swap on purpose: set earlier, the material would have gone to the skin
        // that the swap takes away.
        if (IsSafeDataName(row->replaceMat))
            (void)m_pGraph->SetSkinMaterial(0, row->replaceMat.c_str());
    }
    for (int32_t slot = 0; slot < PART_SKIN_COUNT; ++slot) {
        const std::string& skin = DefaultPartSkin(slot);
        // A slot without a default is passed over quietly, and one that fails to load is only
        // logged. Neither makes the model build fail.
        if (skin.empty() || PutPartSkin(slot, skin)) continue;
        if (qv_base::QvLog* log = Log())
            log->Info("Load model %d %s skin error.\n", int(row->id), kPartSkinNames[slot]);
    }
    if (!row->weapon1.empty()) {
        // The row's party chooses the class of the main weapon: 0 and 3 get a CPathWeapon, other
        // values a CNormalWeapon. The second hand below is a CNormalWeapon whatever the party.
        if (row->party == 0 || row->party == 3) {
            m_apWeapon[weapon_equip_main_hand] = std::make_unique<CPathWeapon>();
        } else {
            m_apWeapon[weapon_equip_main_hand] = std::make_unique<CNormalWeapon>();
        }
        CPresentWeapon& weapon = *m_apWeapon[weapon_equip_main_hand];
        // The weapon is already stored in its hand when Init runs, so on failure the DropWeapon
        // calls in fail clean it up.
        if (!weapon.Init(m_pPresent, m_pScene, this, row->weapon1.c_str(), row->weapon1Link.c_str()))
            return fail("m_apWeapon[weapon_equip_main_hand]");
        // The bone must be set before DrawIn is called. Without one in the row, DrawIn is skipped
        // and the weapon stays as Init left it.
        if (!row->weapon1DrawInLink.empty()) {
            weapon.SetDrawInLink(row->weapon1DrawInLink.c_str());
            weapon.DrawIn();
        }
        weapon.OnPlayPose("wait", true, 1.0f);
    }
    if (!row->weapon2.empty()) {
        m_apWeapon[weapon_equip_second_hand] = std::make_unique<CNormalWeapon>();
        CPresentWeapon& weapon = *m_apWeapon[weapon_equip_second_hand];
        if (!weapon.Init(m_pPresent, m_pScene, this, row->weapon2.c_str(), row->weapon2Link.c_str()))
            return fail("m_apWeapon[weapon_equip_second_hand]");
        if (!row->weapon2DrawInLink.empty()) {
            weapon.SetDrawInLink(row->weapon2DrawInLink.c_str());
            weapon.DrawIn();
        }
        weapon.OnPlayPose("wait", true, 1.0f);
    }
    // Added with flags 0, so it lacks FLAG_BUFFER and _BufferRefresh will not take it down for
    // missing from the buffer list.
    if (!row->linkEffect.empty()) AddEffect(row->linkEffect.c_str(), true, row->linkBone.c_str(), 0, true);
    OnGraphOpt();
    return true;
}

// Refreshes the whole look from the data. The model comes first because equipment and effects are
// put on the graph it builds; the death pose comes last. A failed model ends the refresh, while
// failures of single items or buffers are ignored.
bool CPresentCreature::OnDataChange() {
    static const char* const op = "CPresentCreature::OnDataChange";
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pData->HasEquipments(), "m_pGameCre->m_pEquipments", op)) return false;
    if (!PRESENT_CHECK(_OnModelChange(), "nRetCode", op)) return false;
    if (m_pModel->dynamic) {
        // Only these four parts have something to show: the weapon, and the three parts that map
        // to a skin slot. An empty part is unequipped only if something is still shown for it. For
        // empty gloves, part 4, slot 3 is looked at, and Unequip puts the default hand skin back
        // if that slot is filled.
        for (const int32_t part : {PART_MAIN_WEAPON, PART_CLOTHING, PART_GLOVES, PART_SHOES}) {
            SPresentItemLook item;
            bool itemClass = false;
            if (m_pData->GetEquipItem(part, item, itemClass)) {
                (void)Equip(part);
            } else if (part == PART_MAIN_WEAPON ? m_apWeapon[weapon_equip_main_hand] != nullptr
                                                : !m_astrPartSkin[SkinSlotOfPart(part)].empty()) {
                (void)Unequip(part);
            }
        }
    }
    (void)_BufferRefresh();
    // Comes after the buffers, since a stun among them plays its own pose, which would otherwise
    // follow the dead one.
    if (m_pData->IsDead()) {
        PlayPose("dead", true, 1.0f, false);
    } else {
        // Has to be reset for a living creature: if DEATH_DEAD remained, _OnModelChange would take
        // the next death as already shown and keep the live model.
        m_nDeathState = DEATH_ALIVE;
    }
    return true;
}

bool CPresentCreature::MakeHeldWeapon(int32_t hand, const std::string& model, const std::string& link,
                                      const std::string& carry) {
    // The old weapon goes before the new one is tried, so a failed Init leaves the hand empty and
    // not with the previous weapon.
    DropWeapon(hand);
    auto weapon = std::make_unique<CNormalWeapon>();
    if (!weapon->Init(m_pPresent, m_pScene, this, model.c_str(), link.c_str())) return false;
    // The carrying bone is set before DrawIn, which puts the new weapon away at first;
    // _DrawOutWeapon takes it out later.
    weapon->SetDrawInLink(carry.c_str());
    weapon->DrawIn();
    weapon->OnPlayPose("wait", true, 1.0f);
    m_apWeapon[hand] = std::move(weapon);
    return true;
}

// Shows the item worn in one part. True does not promise a visible change: rows that are not
// dynamic and parts without a weapon or skin slot also return true. False means a failed
// precondition, an empty part, an item without its class or a weapon that could not be set up.
bool CPresentCreature::Equip(int32_t part) {
    static const char* const op = "CPresentCreature::Equip";
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", op)) return false;
    if (!PRESENT_CHECK(part < equip_Count && part > equip_None, kPartRange, op)) return false;
    if (!PRESENT_CHECK(m_pData->HasEquipments(), "m_pGameCre->m_pEquipments", op)) return false;
    SPresentItemLook item;
    bool itemClass = false;
    if (!PRESENT_CHECK(m_pData->GetEquipItem(part, item, itemClass), "pEquipInstance", op)) return false;
    if (!PRESENT_CHECK(itemClass, "pItemClass", op)) return false;
    if (!m_pModel->dynamic) return true;
    // Reports and returns false without undoing anything. If the second weapon fails, the main
    // weapon set just before it stays in place.
    auto refuse = [&](const char* text) {
        PresentProcessError(text, __LINE__, op);
        if (qv_base::QvLog* log = Log()) log->Info("The item %u can not be equipped.\n", item.dwClassId);
        return false;
    };
    if (part == PART_MAIN_WEAPON) {
        // A path weapon is created without a link bone, while a held weapon is given one. An empty
        // first model ends the call before the old weapon is dropped.
        if (item.bPath) {
            if (item.strModel1.empty()) return true;
            DropWeapon(weapon_equip_main_hand);
            auto weapon = std::make_unique<CPathWeapon>();
            if (!weapon->Init(m_pPresent, m_pScene, this, item.strModel1.c_str(), nullptr))
                return refuse("nPresentWeaponInitFlag");
            m_apWeapon[weapon_equip_main_hand] = std::move(weapon);
        } else if (!item.strModel1.empty()) {
            // Bones named by the item win over those of the model row, each on its own: an item
            // with a holding bone but no carrying bone uses its own for the first and the row's
            // for the second.
            const std::string& link = item.strWeaponLink.empty() ? m_pModel->weapon1Link : item.strWeaponLink;
            const std::string& carry = item.strDrawInLink.empty() ? m_pModel->weapon1DrawInLink : item.strDrawInLink;
            if (!MakeHeldWeapon(weapon_equip_main_hand, item.strModel1, link, carry))
                return refuse("nPresentWeaponInitFlag");
        }
        if (item.strModel2.empty()) return true;
        // Reached after path and held main weapons alike, because neither branch returns on
        // success. The second weapon is built as a held one in both cases.
        const std::string& link = item.strWeaponLink2.empty() ? m_pModel->weapon2Link : item.strWeaponLink2;
        const std::string& carry = item.strDrawInLink2.empty() ? m_pModel->weapon2DrawInLink : item.strDrawInLink2;
        if (!MakeHeldWeapon(weapon_equip_second_hand, item.strModel2, link, carry))
            return refuse("nPresentWeaponInitFlag");
        return true;
    }
    const int32_t slot = SkinSlotOfPart(part);
    if (slot < 0) return true;
    // The old skin must go first: PutPartSkin overwrites the recorded name, and without that name
    // the old skin could no longer be removed from the graph.
    TakePartSkin(slot);
    // A skin that cannot be added is replaced by the row's default, so the body part does not stay
    // bare if that one loads. The call still returns true.
    if (!PutPartSkin(slot, item.strModel1)) {
        if (qv_base::QvLog* log = Log()) log->Info("The item %u model error.\n", item.dwClassId);
        (void)PutPartSkin(slot, DefaultPartSkin(slot));
    }
    return true;
}

bool CPresentCreature::Unequip(int32_t part) {
    static const char* const op = "CPresentCreature::Unequip";
    if (!PRESENT_CHECK(m_pGameCre != nullptr, "m_pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", op)) return false;
    if (!m_pModel->dynamic) return true;
    if (!PRESENT_CHECK(part < equip_Count && part > equip_None, kPartRange, op)) return false;
    if (part == PART_MAIN_WEAPON) {
        // Both hands are emptied because one main weapon item can fill both. Unlike the skins
        // below, the row's own weapons are not put back.
        DropWeapon(weapon_equip_main_hand);
        DropWeapon(weapon_equip_second_hand);
        return true;
    }
    const int32_t slot = SkinSlotOfPart(part);
    // Parts without a slot and slots that show nothing are left alone; the default skin returns
    // only in place of one that was removed.
    if (slot < 0 || m_astrPartSkin[slot].empty()) return true;
    TakePartSkin(slot);
    (void)PutPartSkin(slot, DefaultPartSkin(slot));
    return true;
}

bool CPresentCreature::EquipChange(int32_t part) {
    static const char* const op = "CPresentCreature::EquipChange";
    if (!PRESENT_CHECK(m_pGameCre != nullptr, "m_pGameCre", op)) return false;
    if (!PRESENT_CHECK(part < equip_Count && part > equip_None, kPartRange, op)) return false;
    // Meant for a part that now holds an item. Equip fails on an empty part, so taking an item off
    // goes through Unequip.
    return PRESENT_CHECK(Equip(part), "nRetCode", op);
}

bool CPresentCreature::_DrawOutWeapon(int32_t part) {
    if (!PRESENT_CHECK(part >= weapon_equip_main_hand && part <= weapon_equip_part_total,
                       "(eWeaponPart >= weapon_equip_main_hand) && (eWeaponPart <= weapon_equip_part_total)",
                       "CPresentCreature::_DrawOutWeapon"))
        return false;
    // The part names one hand, or both when it is weapon_equip_part_total. An empty hand is
    // skipped and does not count as a failure.
    for (int32_t hand = 0; hand < 2; ++hand) {
        if ((part == hand || part == weapon_equip_part_total) && m_apWeapon[hand]) m_apWeapon[hand]->DrawOut();
    }
    return true;
}

bool CPresentCreature::_DrawInWeapon(int32_t part) {
    if (!PRESENT_CHECK(part >= weapon_equip_main_hand && part <= weapon_equip_part_total,
                       "(eWeaponPart >= weapon_equip_main_hand) && (eWeaponPart <= weapon_equip_part_total)",
                       "CPresentCreature::_DrawInWeapon"))
        return false;
    // Picks the hands in the same way as _DrawOutWeapon, but puts the weapons away.
    for (int32_t hand = 0; hand < 2; ++hand) {
        if ((part == hand || part == weapon_equip_part_total) && m_apWeapon[hand]) m_apWeapon[hand]->DrawIn();
    }
    return true;
}

// ---- Mount

bool CPresentCreature::Ride() {
    static const char* const op = "CPresentCreature::Ride";
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    // These checks come before the old mount is taken down, so a call that fails here changes
    // nothing.
    if (!PRESENT_CHECK(m_pData->IsRide(), "m_pGameCre->IsRide()", op)) return false;
    (void)UnRide();
    // The previous mount is gone by now, so a failure from here on leaves the creature without
    // one.
    const std::string model = m_pData->GetRideModel();
    qv_base::QvLog* log = Log();
    if (model.empty()) {
        if (log != nullptr)
            log->Info("Can not find the item %d at level %d.\n", m_pData->GetRideItemId(), m_pData->GetRideItemLevel());
        return false;
    }
    std::unique_ptr<IPresentActor> mount;
    if (m_pScene != nullptr && IsSafeDataName(model)) mount = m_pScene->GetActors().CreateInstance(model.c_str());
    if (!mount) {
        if (log != nullptr) log->Info("Can not find the act file %s.\n", model.c_str());
        return false;
    }
    if (!PRESENT_CHECK(mount->Build(), "nRetCode", op)) return false;
    // The rider is freed from its present attachment before it is bound to the new mount. If the
    // attachment fails, the mount is still local and is destroyed on return.
    m_pGraph->Detach();
    if (!PRESENT_CHECK(m_pGraph->AttachTo(mount.get(), "B_ride"), "nRetCode", op)) return false;
    // Moving the pointer does not move the actor, so the attachment made through mount.get() stays
    // valid. From here on the creature owns the mount.
    m_pRideGraph = std::move(mount);
    m_strRideModel = model;
    if (CPathWeapon* path = GetPathWeapon()) path->ClearPracticeFlag();
    m_bFightWait = 0;
    m_bPeaceWait = 1;
    PlayPose("wait", false, 1.0f, false);
    // A mount missing from the ride table gets an empty row: no rider pose.
    auto it = g_mapRideInfo.try_emplace(model, SRideInfo{model, std::string(), 150.0f}).first;
    const std::string ridePose = it->second.strRidePose;
    // This pose loops while riding; UnRide ends it by looking up the pose name in the same table.
    PlayPose(ridePose.c_str(), true, 1.0f, true);
    return true;
}

bool CPresentCreature::UnRide() {
    static const char* const op = "CPresentCreature::UnRide";
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    // Being without a mount counts as success, which lets Ride call this first without asking.
    if (!m_pRideGraph) return true;
    // The mount is known by the name it was made from, so a ride item that
    // changed meanwhile cannot leave it shown for ever.
    std::string model = m_pData->GetRideModel();
    if (model.empty()) model = m_strRideModel;
    if (!PRESENT_CHECK(!model.empty(), "!strModel.empty()", op)) return false;
    // The rider must be detached before the mount is destroyed, as it is attached to that very
    // actor.
    if (m_pGraph) m_pGraph->Detach();
    m_pRideGraph.reset();
    m_strRideModel.clear();
    // Gives back the flag that Ride cleared on the path weapon.
    if (CPathWeapon* path = GetPathWeapon()) path->SetPracticeFlag();
    auto it = g_mapRideInfo.try_emplace(model, SRideInfo{model, std::string(), 150.0f}).first;
    ClearLoopPose(it->second.strRidePose.c_str());
    m_bFightWait = 0;
    m_bPeaceWait = 0;
    PlayPose("wait", false, 1.0f, false);
    // The wait pose was just played over a creature that may be on the move, so a running move
    // action starts its walk again.
    if (m_pAction && m_pAction->GetType() == CPresentAction::TYPE_MOVE_TO) m_pAction->RestartWalk();
    if (m_pData->IsDead() && m_pGraph) {
        // A local string, because GetRealPoseName may put another name in it or leave it empty.
        // The pose then goes directly to the graph and not through the creature's own PlayPose.
        std::string wait = "wait";
        if (GetRealPoseName(wait) && !wait.empty()) (void)m_pGraph->PlayPose(wait.c_str(), false, 1.0f);
    }
    return true;
}

// ---- Buffers and hits

bool CPresentCreature::OnBuffer(const SPresentBuffer* buffer, bool newlyAdded) {
    if (!PRESENT_CHECK(buffer != nullptr, "pEffectClass", "CPresentCreature::OnBuffer")) return false;
    // The stun pose loops, and nothing here ends it. _BufferRefresh clears it once no listed
    // buffer stuns any more.
    if (buffer->nSpecial == IPresentCreatureData::SPECIAL_STUN) {
        m_bFightWait = 1;
        m_bPeaceWait = 0;
        PlayPose("wait", false, 1.0f, false);
        PlayPose("stun", true, 1.0f, true);
    }
    if (buffer->wType == IPresentCreatureData::RIDE_EFFECT_TYPE) {
        (void)Ride();
        // Ride runs on a refresh as well and sets the mount up anew, but the one-time effect
        // belongs only to a buffer that has just been added. A failed Ride does not stop the
        // effects below.
        if (newlyAdded) AddEffect("eff_ride", false, "root", SPresentEffect::FLAG_HIT, true);
    }
    // Fallback bone for effects that name none. The conditional yields a temporary copy, which the
    // reference keeps alive until the function ends.
    const std::string& hitBone = m_pModel != nullptr ? m_pModel->dotHitPoint : std::string();
    if (newlyAdded && !buffer->strStartEff.empty()) {
        // The effect's own bone is used first, then the model's dotHitPoint; when both are empty
        // the effect is not shown. The looping effect below follows the same order.
        const std::string& bone = !buffer->strStartEffLink.empty() ? buffer->strStartEffLink : hitBone;
        if (!bone.empty()) AddEffect(buffer->strStartEff.c_str(), false, bone.c_str(), SPresentEffect::FLAG_HIT, true);
    }
    // A looping effect already shown goes on looping: built again it would
    // only start over (a refresh, or a creature back in view, shows it again).
    if (!buffer->strEff.empty() && !IsShowingBuffer(buffer->strEff)) {
        const std::string& bone = !buffer->strEffLink.empty() ? buffer->strEffLink : hitBone;
        if (!bone.empty()) AddEffect(buffer->strEff.c_str(), true, bone.c_str(), SPresentEffect::FLAG_BUFFER, true);
    }
    // Listeners hear only of buffers that are new. Refreshes pass false, so showing the same
    // buffer again announces nothing.
    if (newlyAdded) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
            const void* row = buffer->pEffectClass;
            broadcast->SendEvent(&g_evPresentEffect, int32_t(m_dwCreatureId), row, int32_t(1));
        }
    }
    return true;
}

bool CPresentCreature::IsShowingBuffer(const std::string& effect) const {
    // Several effects may share a name, so all entries under it are looked at. A one-time effect
    // of that name does not count, nor does a loop already ending, so a buffer that returns during
    // the ending gets a new loop.
    auto [first, last] = m_mapEffect.equal_range(effect);
    return std::any_of(first, last, [](const auto& entry) {
        const SPresentEffect& shown = entry.second;
        return (shown.nFlags & SPresentEffect::FLAG_BUFFER) != 0 && shown.bLoop != 0 && shown.pGraph &&
               !shown.pGraph->IsEnding();
    });
}

// Makes the shown buffer effects match the data's list: first it takes down those no longer
// listed, then it shows the listed ones, and last it ends riding and stun if their cause is gone.
bool CPresentCreature::_BufferRefresh() {
    static const char* const op = "CPresentCreature::_BufferRefresh";
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pData->HasSkills(), "m_pGameCre->m_pSkills", op)) return false;
    bool stun = false;
    // This call builds the records that GetBuffer returns below. Another count before the last
    // loop is done would rebuild them and leave the pointers in use dangling.
    const int32_t count = m_pData->GetBufferCount();
    // The buffer effects the list no longer shows go (the looping ones aside
    // for a moment: the buffer may be announced again at once); the others
    // stay as they are.
    auto listed = [&](const std::string& name) {
        for (int32_t i = 0; i < count; ++i) {
            const SPresentBuffer* buffer = m_pData->GetBuffer(i);
            if (buffer != nullptr && buffer->strEff == name) return true;
        }
        return false;
    };
    for (auto it = m_mapEffect.begin(); it != m_mapEffect.end();) {
        // Hit effects and the row's linked effect lack the buffer flag and are kept. If loops A
        // and B are shown and only A is listed, B is taken down, while A stays and OnBuffer does
        // not add it twice.
        if ((it->second.nFlags & SPresentEffect::FLAG_BUFFER) == 0 || listed(it->first)) {
            ++it;
            continue;
        }
        // The key is still read here, so the entry is erased only afterwards, and erase supplies
        // the next position. TakeDownEffect must therefore leave this entry in the map.
        TakeDownEffect(it->first, std::move(it->second));
        it = m_mapEffect.erase(it);
    }
    for (int32_t i = 0; i < count; ++i) {
        const SPresentBuffer* buffer = m_pData->GetBuffer(i);
        // An effect without its class ends the refresh at this point, so the buffers after it and
        // the riding and stun steps are not reached.
        if (!PRESENT_CHECK(buffer != nullptr, "pEffectClass", op)) return false;
        if (buffer->nSpecial == IPresentCreatureData::SPECIAL_STUN) stun = true;
        (void)OnBuffer(buffer, false);
    }
    if (!m_pData->IsRide() && m_pRideGraph) (void)UnRide();
    // Decided after the whole list has been read: if one of two stuns runs out, the other still
    // sets the flag and the pose goes on.
    if (!stun && m_pGraph && IsCurPose("stun")) {
        ClearLoopPose("stun");
        m_bFightWait = 0;
        m_bPeaceWait = 0;
    }
    return true;
}

bool CPresentCreature::OnAction(uint32_t launcherId, const SReleaseParam* releaseParam, uint16_t damageFlags) {
    static const char* const op = "CPresentCreature::OnAction";
    if (!PRESENT_CHECK(releaseParam != nullptr, "pReleaseParam", op)) return false;
    if (!PRESENT_CHECK(m_pScene != nullptr, "m_pScene", op)) return false;
    if (m_pGameCre != nullptr && m_pData) {
        // Only the low eight bits count as a hit. Flags of 0x0100 leave 0 and cause no flinch,
        // while 0x0101 leaves 1 and does, provided that Benefit is 0.
        const bool flinch = (damageFlags & 0xFF) != 0 && releaseParam->Benefit == 0;
        // Worked out before the pending knock-down is applied, so an action which that step starts
        // or ends does not change this decision.
        const bool held = (m_pAction && !m_pAction->CanBreak()) || m_pData->IsDead() || m_pRideGraph != nullptr;
        // A knock-down by this launcher that waited for the hit shows now.
        if (CObjectAction* action = m_pGameCre->GetObjectAction())
            action->ApplyPendingBeatenDown(int32_t(launcherId), int32_t(damageFlags));
        if (flinch && !held) PlayPose("hurt", false, 1.0f, false);
    }
    const std::string& effect = releaseParam->graph_HitEff;
    const std::string& link = releaseParam->graph_HitEffLink;
    // The hit effect does not need a game creature; without one, only the flinch and the
    // knock-down are skipped.
    if (effect.empty()) return true;
    if (link.empty()) {
        // With no bone named, the effect goes to the model's hitPoint. If the model has none it is
        // left out, and the call still returns true.
        if (m_pModel != nullptr && !m_pModel->hitPoint.empty())
            AddEffect(effect.c_str(), false, m_pModel->hitPoint.c_str(), SPresentEffect::FLAG_HIT, true);
    } else if (link == "ground") {
        // A ground effect goes to the scene at the creature's position and not to one of its
        // bones, so its name is checked here. The second point lies one direction vector ahead at
        // the same height: position (10, 20, 0) facing (0, 1) gives (10, 21, 0).
        if (IsPlainEffectName(effect.c_str()))
            (void)m_pScene->AddEffect(effect.c_str(), false, m_vPos[0], m_vPos[1], m_vPos[2], m_vPos[0] + m_vDir[0],
                                      m_vPos[1] + m_vDir[1], m_vPos[2], false);
    } else {
        AddEffect(effect.c_str(), false, link.c_str(), SPresentEffect::FLAG_HIT, true);
    }
    return true;
}
