/*
 * Gives a user's creature its HUD, its hair and head skins, and pose names that fit the weapon in
 * hand. Init and Shutdown wrap the base creature's own steps, and a model change runs the base
 * step before the skins are put on. Pose lookup takes a plain name such as "attack" and rewrites
 * it in place from the party, the weapon type and whether a main-hand weapon is present. Asking
 * for a wait pose also acts on the creature: it draws the weapons out or in.
 */
#include "present_user.h"

#include "game_creature.h"
#include "hud.h"
#include "present_log.h"
#include "present_tables.h"
#include "present_weapon.h"
#include "res_loader.h"
#include "res_model.h"

namespace {

// Values compared with what GetWeaponType returns; any other type gets no suffix.
constexpr int32_t WEAPON_BLADE = 7;
constexpr int32_t WEAPON_DAGGER = 8;
constexpr int32_t WEAPON_BOW = 9;
constexpr int32_t WEAPON_GUN = 10;

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The suffix for a party 4 bow or gun, or a party 2 blade or dagger; null otherwise.
const char* RangedSuffix(int32_t party, int32_t weapon) {
    if (party != 4) return nullptr;
    return weapon == WEAPON_BOW ? "_bow" : weapon == WEAPON_GUN ? "_gun" : nullptr;
}
const char* MeleeSuffix(int32_t party, int32_t weapon) {
    if (party != 2) return nullptr;
    return weapon == WEAPON_BLADE ? "_bla" : weapon == WEAPON_DAGGER ? "_dag" : nullptr;
}

}  // namespace

CPresentUser::~CPresentUser() = default;

// A failed start is undone before false is returned: the HUD goes first if it was made, then the
// base.
bool CPresentUser::Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags) {
    static const char* const op = "CPresentUser::Init";
    if (!PRESENT_CHECK(CPresentCreature::Init(present, scene, gameCre, flags), "nPresentNpcInitFlag", op)) {
        CPresentCreature::Shutdown(0);
        return false;
    }
    m_pHud = std::make_unique<CHudUser>();
    if (!PRESENT_CHECK(m_pHud->Init(this, 0), "nHudInitFlag", op) ||
        !PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) {
        ReleaseHud();
        CPresentCreature::Shutdown(0);
        return false;
    }
    // A hidden GM is shown at 0.5 instead of 1.0. This reads m_pData, so it must stay after the
    // check above.
    SetVisible(m_pData->IsHiddenGm() ? 0.5f : 1.0f);
    return true;
}

// The HUD was initialised with a pointer to this creature, so it is released while the base is
// still up.
bool CPresentUser::Shutdown(int32_t flags) {
    ReleaseHud();
    return CPresentCreature::Shutdown(flags);
}

bool CPresentUser::_OnModelChange() {
    static const char* const op = "CPresentUser::_OnModelChange";
    if (!PRESENT_CHECK(CPresentCreature::_OnModelChange(), "nRetCode", op)) return false;
    return PRESENT_CHECK(_LoadAppearance(), "nRetCode", op);
}

// False means a missing object. A look out of range or a model that is not the user's own returns
// true, so the model change still succeeds.
bool CPresentUser::_LoadAppearance() {
    static const char* const op = "CPresentUser::_LoadAppearance";
    if (!PRESENT_CHECK(m_pGameCre != nullptr && m_pData, "m_pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", op)) return false;
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    // A dead model shows no skins.
    if (m_nDeathState == DEATH_DEAD && m_pModel->vanishType == 4 && m_pData->IsDead()) return true;
    int32_t party = 0;
    int32_t sex = 0;
    int32_t hair = 0;
    int32_t head = 0;
    m_pData->GetAppearance(party, sex, hair, head);
    // Each value is checked on both sides before it indexes a table; a look
    // out of range keeps the model's own skins.
    if (!PRESENT_CHECK(party < MAX_PARTY && party >= 0, "(cParty < MAX_PARTY) && (cParty >= 0)", op) ||
        !PRESENT_CHECK(sex < MAX_SEX && sex >= 0, "(cSex < MAX_SEX) && (cSex >= 0)", op) ||
        !PRESENT_CHECK(hair < MAX_HAIR && hair >= 0, "(cHair < MAX_HAIR) && (cHair >= 0)", op) ||
        !PRESENT_CHECK(head < MAX_HEAD && head >= 0, "(cHead < MAX_HEAD) && (cHead >= 0)", op))
        return true;
    const SActor* actor = GetActorRes(char(party), char(sex));
    // Without the actor rows (no tables loaded) the model is taken as the user's own.
    if (actor != nullptr && actor->modelId != m_pModel->id) return true;

    // An empty skin name in the table leaves the part as it is. Otherwise the old skin is taken
    // off first, and if the new one can't be put on, the model's own skin fills the gap.
    const std::string& hairSkin = g_aRoleHair[party][sex][hair].strSkin;
    if (!hairSkin.empty()) {
        TakePartSkin(0);
        if (!PutPartSkin(0, hairSkin)) (void)PutPartSkin(0, m_pModel->hairSkin);
    }
    const std::string& headSkin = g_aRoleHead[party][sex][head].strSkin;
    if (headSkin.empty()) return true;
    TakePartSkin(1);
    if (!PutPartSkin(1, headSkin)) (void)PutPartSkin(1, m_pModel->headSkin);
    return true;
}

// The name stays unchanged, with true returned, when it is empty, the model is not dynamic or
// there is no creature data. For example, party 4 with weapon type 9 turns "attack" into
// "attack_bow", and with no main-hand weapon it becomes "attack_non".
bool CPresentUser::GetRealPoseName(std::string& name) {
    static const char* const op = "CPresentUser::GetRealPoseName";
    if (name.empty()) return true;
    if (!PRESENT_CHECK(m_pModel != nullptr, "m_pModel", op)) return false;
    if (!m_pModel->dynamic || m_pGameCre == nullptr || !m_pData) return true;
    if (!PRESENT_CHECK(m_pData->HasEquipments(), "m_pGameCre->m_pEquipments", op)) return false;
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    const int32_t w = m_pData->GetWeaponType();
    const CPresentWeapon* weapon = m_apWeapon[weapon_equip_main_hand].get();
    const bool armed = weapon != nullptr;
    int32_t p = 0;
    int32_t sex = 0;
    int32_t hair = 0;
    int32_t head = 0;
    m_pData->GetAppearance(p, sex, hair, head);
    const char* ranged = RangedSuffix(p, w);
    const char* melee = MeleeSuffix(p, w);

    if (name == "walk") {
        // A normal weapon that is drawn in counts as empty hands for walking.
        if (!armed || (weapon->GetWeaponKind() == CPresentWeapon::KIND_NORMAL &&
                       weapon->GetState() == CPresentWeapon::STATE_DRAWN_IN)) {
            name = "walk_non";
        } else if (ranged != nullptr) {
            name = std::string("walk") + ranged;
        }
    } else if (name == "attack" || name == "hurt") {
        if (!armed) {
            name += "_non";
        } else if (ranged != nullptr) {
            name += ranged;
        } else if (melee != nullptr) {
            name += melee;
        }
    } else if (name == "die" || name == "dead") {
        // Remembered now, because the suffix added below would make the comparison fail.
        const bool dead = name == "dead";
        if (!armed) {
            name += "_non";
        } else if (ranged != nullptr) {
            name += ranged;
        }
        // Only "dead" falls back to its plain name when the graph lacks the suffixed pose; "die"
        // keeps its suffix.
        if (dead && !m_pGraph->HasPose(name.c_str())) name = "dead";
    } else if (StartsWith(name, "wait")) {
        const bool battle = m_pData->IsInBattle();
        // Unarmed and out of battle, the wait name is kept as asked.
        if (!armed) {
            if (battle) name = "wait_fight_non";
        } else if (m_bPeaceWait == 0 && (m_bFightWait != 0 || battle)) {
            return _SetFightWaitPose(w, name);
        } else {
            (void)_DrawInWeapon(weapon_equip_part_total);
        }
    } else if ((name == "sitdown" || name == "situp" || name == "stun") && p == 1 && !armed) {
        name += "_none";
    }
    return true;
}

// Parties 2 and 4 have a pose for each of their two weapon types; with another type the incoming
// name stays. The rest take "wait_fight". The weapons are drawn out in each case, and the result
// of that does not affect the return value.
bool CPresentUser::_SetFightWaitPose(int32_t weaponType, std::string& name) {
    if (!PRESENT_CHECK(m_pData != nullptr, "m_pGameCre", "CPresentUser::_SetFightWaitPose")) return false;
    int32_t party = 0;
    int32_t sex = 0;
    int32_t hair = 0;
    int32_t head = 0;
    m_pData->GetAppearance(party, sex, hair, head);
    if (party == 4) {
        if (weaponType == WEAPON_BOW) name = "wait_bow";
        if (weaponType == WEAPON_GUN) name = "wait_gun";
    } else if (party == 2) {
        if (weaponType == WEAPON_BLADE) name = "wait_fight_bla";
        if (weaponType == WEAPON_DAGGER) name = "wait_fight_dag";
    } else {
        name = "wait_fight";
    }
    (void)_DrawOutWeapon(weapon_equip_part_total);
    return true;
}
