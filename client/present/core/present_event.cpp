/*
 * Turns game and server events into what the player sees: effects, poses, equipment, speech
 * bubbles and floating texts. Init stores the presentation root and registers the handlers with
 * the broadcast, and the broadcast then calls them with a game creature or a creature id. A
 * handler checks its arguments and the root, asks the root for the presentation creature with that
 * id, and acts on it or on the scene. The floating texts go through FloatText, and just for the
 * local user. A handler returns false for a failed check and true when there was nothing to show,
 * so the return value does not tell whether something was drawn.
 */
#include "present_event.h"

#include "float_number.h"
#include "game_creature.h"
#include "game_user.h"
#include "gs_skill_system.h"
#include "hud.h"
#include "present.h"
#include "present_log.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_richtext.h"
#include "res_language.h"

#include <string>

CPresentEvent g_PresentEvent;

QV_EVENT_MAP_NONE(CPresentEvent);
QV_OBJECT_IMPLEMENT(CPresentEvent, qv_base::QvObject, 0);

namespace {

// A refused name is logged with the handler; it never reaches the actor system.
bool CheckName(const char* name, const char* op) {
    // The null test has to come first, because both the name test and the "%s" of the log line
    // read the string.
    if (!PRESENT_CHECK(name != nullptr, "pcszEff", op)) return false;
    if (IsPlainEffectName(name)) return true;
    // The precision in "%.64s" cuts the logged name to its first 64 bytes, so a sender cannot
    // flood the log with one long name. Without a logger the name is still refused, just silently.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s: refused effect name \"%.64s\"\n", op, name);
    return false;
}

// Reads through the pointer without a test, so callers check the creature for null before they
// come here. The cast keeps the bits of the signed id: -1 becomes 0xFFFFFFFF.
uint32_t IdOf(const CGameCreature* cre) { return static_cast<uint32_t>(cre->GetId()); }

// The speech of a rich-text line is the text of its text items; the bubble
// shows plain text.
std::string PlainTextOf(const ui::SRichTextLine& line) {
    std::string text;
    // Items of other types add nothing and leave no gap: "rich ", a picture and "words" give "rich
    // words". A line with no text items gives an empty string, which is still handed to the
    // bubble.
    for (const ui::SRichTextItem& item : line.items)
        if (item.IsText()) text += item.text;
    return text;
}

}  // namespace

// Both pointers are checked before anything is stored, so a failed Init leaves the root and the
// subscriptions as they were. To start again, call Shutdown first, since that is what removes the
// earlier registrations.
bool CPresentEvent::Init(CPresent* present, qv_base::QvEventBroadcast* broadcast) {
    if (!PRESENT_CHECK(present != nullptr, "pPresent", "CPresentEvent::Init")) return false;
    if (!PRESENT_CHECK(broadcast != nullptr, "pBroadcast", "CPresentEvent::Init")) return false;
    // Set before the first registration, so a handler never gets an event from this Init while the
    // root is still null.
    m_pPresent = present;
    broadcast->AddListener(&g_evcre_enter_battle, this, &CPresentEvent::Event_CreatureEnterBattle);
    broadcast->AddListener(&g_evcre_leave_battle, this, &CPresentEvent::Event_CreatureLeaveBattle);
    broadcast->AddListener(&g_evCre_LevelUp, this, &CPresentEvent::Event_CreatureLevelUp);
    broadcast->AddListener(&g_evChatPlainText, this, &CPresentEvent::Event_ChatPlaneText);
    broadcast->AddListener(&g_evChatRichText, this, &CPresentEvent::Event_ChatRichText);
    broadcast->AddListener(&g_evequipment_item_equiped, this, &CPresentEvent::Event_ItemEquipmentEquiped);
    broadcast->AddListener(&g_evequipment_item_unequiped, this, &CPresentEvent::Event_ItemEquipmentUnequiped);
    broadcast->AddListener(&g_evequipment_item_changed, this, &CPresentEvent::Event_ItemEquipmentChanged);
    broadcast->AddListener(&g_evQV_NpcBeTamedShow, this, &CPresentEvent::Event_CreatureBeTamedShow);
    broadcast->AddListener(&g_evQV_DoorOpened, this, &CPresentEvent::Event_DoorOpened);
    broadcast->AddListener(&g_evQV_DoorClosed, this, &CPresentEvent::Event_DoorClosed);
    broadcast->AddListener(&g_evQV_StickFlag, this, &CPresentEvent::Event_StickFlag);
    broadcast->AddListener(&g_evPresentEffect, this, &CPresentEvent::OnEvent_SkillEffectAdded);
    broadcast->AddListener(&g_evskill_effect_removed, this, &CPresentEvent::OnEvent_SkillEffectRemoved);
    // Two events share this handler, and two more share Event_AddSceneEff below. A change to
    // either handler's parameters therefore has to suit both of its events.
    broadcast->AddListener(&g_evadd_creature_effect, this, &CPresentEvent::Event_AddCreEff);
    broadcast->AddListener(&g_evdaz_add_creature_effect, this, &CPresentEvent::Event_AddCreEff);
    broadcast->AddListener(&g_evadd_scene_effect, this, &CPresentEvent::Event_AddSceneEff);
    broadcast->AddListener(&g_evdaz_add_scene_effect, this, &CPresentEvent::Event_AddSceneEff);
    broadcast->AddListener(&g_evuser_show_hide, this, &CPresentEvent::RecvEvent_GmShowHide);
    broadcast->AddListener(&g_evCre_Scale_Changed, this, &CPresentEvent::Event_CreatureScaleChanged);
    return true;
}

bool CPresentEvent::Shutdown() {
    // The registrations live in this object; dropping them lets a second Init subscribe afresh.
    while (GetRegistrations().IsLinked()) {
        // Each pass takes the first record of the list. The loop ends because ReleaseRecord
        // unlinks that record, so no pointer into the list may be kept across the call.
        auto* record = static_cast<qv_base::QvEventListener*>(GetRegistrations().m_pNext->m_pOwner);
        record->m_pBroadcast->ReleaseRecord(record);
    }
    // From here on a handler that is called directly fails its root check, except for the unequip
    // and effect-removed handlers, which accept a null root quietly.
    m_pPresent = nullptr;
    return true;
}

// Uses the root without testing it, so callers must have done so. A presentation without a number
// sink drops the text silently, and a number the sink does not take is not reported either.
void CPresentEvent::FloatText(uint32_t kind, int32_t display, const char* text, const CPresentCreature& cre,
                              float glyphWidth, float glyphHeight) {
    IFloatNumberSink* sink = m_pPresent->GetFloatNumberSink();
    if (sink == nullptr) return;
    SFloatNumber number;
    number.dwKind = kind;
    number.nDisplay = display;
    number.dwColor = TEXT_COLOR;
    number.strText = text;
    cre.GetBodyPos(number.afPos, 1.0f, false);
    number.fGlyphWidth = glyphWidth;
    number.fGlyphHeight = glyphHeight;
    (void)sink->AddNumber(number);
}

// Shared body of the two battle events; op carries the calling handler's name into the log. The
// presentation is demanded before the local user is singled out. So an unpresented creature 99 is
// logged and returns false, while a presented wolf returns true without a text.
bool CPresentEvent::BattleText(CGameCreature* gameCre, const char* key, const char* op) {
    if (!PRESENT_CHECK(gameCre != nullptr, "pCreature", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre));
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (gameCre != m_pPresent->GetUser()) return true;
    // Built just to read the default display value, so battle texts follow that default if it
    // changes. The glyph size is given explicitly instead: 9 by 12, larger than the default 6 by 8
    // of the effect texts.
    SFloatNumber defaults;
    FloatText(KIND_BATTLE, defaults.nDisplay, GetMessageText(key), *cre, 9.0f, 12.0f);
    return true;
}

bool CPresentEvent::Event_CreatureEnterBattle(CGameCreature* gameCre) {
    return BattleText(gameCre, "float_msg_enter_battle", "CPresentEvent::Event_CreatureEnterBattle");
}

bool CPresentEvent::Event_CreatureLeaveBattle(CGameCreature* gameCre) {
    return BattleText(gameCre, "float_msg_leave_battle", "CPresentEvent::Event_CreatureLeaveBattle");
}

bool CPresentEvent::Event_CreatureLevelUp(CGameCreature* gameCre) {
    static const char* const op = "CPresentEvent::Event_CreatureLevelUp";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre));
    // Unlike the battle texts, a creature without a presentation is normal here and is not logged.
    if (cre == nullptr) return true;
    // AddEffect reports failure as 0. The comparison turns that into the bool the check needs, and
    // a failure is logged under the name nRetCode.
    return PRESENT_CHECK(cre->AddEffect("eff_levelup", false, "root", 1, true) != 0, "nRetCode", op);
}

bool CPresentEvent::Event_ChatPlaneText(int32_t creatureId, const char* text) {
    static const char* const op = "CPresentEvent::Event_ChatPlaneText";
    if (!PRESENT_CHECK(creatureId != 0, "dwCreatureId", op)) return false;
    if (!PRESENT_CHECK(text != nullptr, "pcszText", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(static_cast<uint32_t>(creatureId));
    // No presentation, a fading creature and a creature without a display all count as nothing to
    // say: the text is dropped and the event still succeeds. The order matters, as the later tests
    // read through cre.
    if (cre == nullptr || !cre->IsActive() || cre->GetHud() == nullptr) return true;
    return PRESENT_CHECK(cre->GetHud()->SetSpeakContent(text), "nRetCode", op);
}

bool CPresentEvent::Event_ChatRichText(int32_t creatureId, const ui::SRichTextLine* line) {
    static const char* const op = "CPresentEvent::Event_ChatRichText";
    if (!PRESENT_CHECK(creatureId != 0, "dwCreatureId", op)) return false;
    if (!PRESENT_CHECK(line != nullptr, "pLine", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(static_cast<uint32_t>(creatureId));
    if (cre == nullptr || !cre->IsActive() || cre->GetHud() == nullptr) return true;
    // The joined string is a temporary that lives until the call has finished, so the pointer is
    // good for the duration of SetSpeakContent and no longer.
    return PRESENT_CHECK(cre->GetHud()->SetSpeakContent(PlainTextOf(*line).c_str()), "nRetCode", op);
}

bool CPresentEvent::Event_ItemEquipmentEquiped(CGameCreature* gameCre, int32_t part) {
    static const char* const op = "CPresentEvent::Event_ItemEquipmentEquiped";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre));
    // A fading creature is skipped quietly, because equipment events may still arrive for it after
    // it has left.
    if (cre == nullptr || !cre->IsActive()) return true;
    return PRESENT_CHECK(cre->Equip(part), "nRetCode", op);
}

bool CPresentEvent::Event_ItemEquipmentUnequiped(CGameCreature* gameCre, int32_t part) {
    static const char* const op = "CPresentEvent::Event_ItemEquipmentUnequiped";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    // A missing root is tolerated here, so an item taken off after Shutdown neither logs nor
    // fails. The equip and change handlers treat the same state as an error.
    if (m_pPresent == nullptr) return true;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre));
    if (cre == nullptr || !cre->IsActive()) return true;
    return PRESENT_CHECK(cre->Unequip(part), "nRetCode", op);
}

bool CPresentEvent::Event_ItemEquipmentChanged(CGameCreature* gameCre, int32_t part) {
    static const char* const op = "CPresentEvent::Event_ItemEquipmentChanged";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre));
    if (cre == nullptr) return true;
    // Stricter than equip and unequip: a change on a creature that is present but inactive is
    // logged and returns false.
    if (!PRESENT_CHECK(cre->IsActive(), "pPresentCre->IsActive()", op)) return false;
    return PRESENT_CHECK(cre->EquipChange(part), "nRetCode", op);
}

bool CPresentEvent::Event_CreatureBeTamedShow(int32_t creatureId, int32_t unused) {
    (void)unused;
    static const char* const op = "CPresentEvent::Event_CreatureBeTamedShow";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(static_cast<uint32_t>(creatureId));
    if (cre == nullptr) return true;
    // Taming shows the same effect as a level-up, on the same bone and with the same arguments, so
    // a change of look for one of them has to be made in both places.
    return PRESENT_CHECK(cre->AddEffect("eff_levelup", false, "root", 1, true) != 0, "nRetCode", op);
}

bool CPresentEvent::Event_DoorOpened(CGameCreature* gameCre) {
    static const char* const op = "CPresentEvent::Event_DoorOpened";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    // The result of PlayPose is dropped and a missing presentation is accepted, so true means that
    // the arguments and the root were valid, not that the door moved. Event_StickFlag works the
    // same way with its own pose.
    if (CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre)))
        (void)cre->PlayPose("open", false, 1.0f, false);
    return true;
}

bool CPresentEvent::Event_DoorClosed(CGameCreature* gameCre) {
    static const char* const op = "CPresentEvent::Event_DoorClosed";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    // A closed door keeps the pose it shows; the next data change rebuilds it.
    return true;
}

bool CPresentEvent::Event_StickFlag(CGameCreature* gameCre) {
    static const char* const op = "CPresentEvent::Event_StickFlag";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    if (CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre)))
        (void)cre->PlayPose("stick", false, 1.0f, false);
    return true;
}

bool CPresentEvent::OnEvent_SkillEffectAdded(int32_t creatureId, const CEffectClass* effectClass, int32_t show) {
    static const char* const op = "CPresentEvent::OnEvent_SkillEffectAdded";
    // Checked ahead of the show flag, so an unknown class is logged even for an effect that would
    // not be shown.
    if (!PRESENT_CHECK(effectClass != nullptr, "pEffectClass", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    if (show == 0) return true;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(static_cast<uint32_t>(creatureId));
    if (cre == nullptr) return true;
    CGameCreature* user = m_pPresent->GetUser();
    if (!PRESENT_CHECK(user != nullptr, "pUser", op)) return false;
    // The event carries an id rather than a creature, so ids are compared as unsigned values.
    // OnEvent_SkillEffectRemoved receives the creature itself and compares pointers.
    if (static_cast<uint32_t>(creatureId) != IdOf(user)) return true;
    const std::string text = "<" + effectClass->Name + ">";
    SFloatNumber defaults;
    FloatText(KIND_EFFECT_ADDED, 2, text.c_str(), *cre, defaults.fGlyphWidth, defaults.fGlyphHeight);
    return true;
}

bool CPresentEvent::OnEvent_SkillEffectRemoved(CGameCreature* gameCre, int32_t effectId) {
    static const char* const op = "CPresentEvent::OnEvent_SkillEffectRemoved";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(effectId != 0, "dwEffectId", op)) return false;
    if (m_pPresent == nullptr) return true;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre));
    if (cre == nullptr) return true;
    // The removal event brings just an id, so the class is looked up for its name. This comes
    // before the local-user test: an unknown id is logged for any presented creature, but stays
    // silent for one without a presentation.
    const CEffectClass* effectClass = GetSkillSystem()->FindEffectClass(effectId);
    if (!PRESENT_CHECK(effectClass != nullptr, "pEffectClass", op)) return false;
    CGameCreature* user = m_pPresent->GetUser();
    if (!PRESENT_CHECK(user != nullptr, "pUser", op)) return false;
    if (gameCre != user) return true;
    // The name is bracketed as in the added text and followed by a message from the language
    // table, so Shield gives "<Shield>" plus that message.
    const std::string text = "<" + effectClass->Name + ">" + GetMessageText("msg_float_info4");
    SFloatNumber defaults;
    FloatText(KIND_EFFECT_REMOVED, 2, text.c_str(), *cre, defaults.fGlyphWidth, defaults.fGlyphHeight);
    return true;
}

bool CPresentEvent::Event_AddCreEff(int32_t creatureId, const char* effectName, const char* bone) {
    static const char* const op = "CPresentEvent::Event_AddCreEff";
    // The name is judged before the creature is looked up, so a name such as "../eff_buff" is
    // refused whether or not the creature exists.
    if (!CheckName(effectName, op)) return false;
    if (!PRESENT_CHECK(bone != nullptr, "pcszLink", op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(static_cast<uint32_t>(creatureId));
    // The sender asked for an effect on this very creature, so a missing presentation is an error
    // here, where level-up and taming let it pass.
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    return PRESENT_CHECK(cre->AddEffect(effectName, false, bone, 1, true) != 0, "nRetCode", op);
}

bool CPresentEvent::Event_AddSceneEff(int32_t unused, const char* effectName, float x, float y) {
    (void)unused;
    static const char* const op = "CPresentEvent::Event_AddSceneEff";
    if (!CheckName(effectName, op)) return false;
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CPresentScene* scene = m_pPresent->GetScene();
    if (!PRESENT_CHECK(scene != nullptr, "pPresentScene", op)) return false;
    float z = 0.0f;
    // The event gives just x and y; the height comes from the ground below them. Where there is no
    // ground, as at 5000, 5 in the tests, the handler stops before any effect is created.
    if (!PRESENT_CHECK(scene->GetGroundHeight(x, y, &z), "nRetCode", op)) return false;
    return PRESENT_CHECK(scene->AddEffect(effectName, false, x, y, z, 0.0f, 1.0f, 0.0f, false) != 0, "nRetCode", op);
}

// Hiding dims the user to half alpha instead of removing the figure. IsUser guards the downcast,
// since GetUser returns the base type. If the presentation is missing the result is false, yet the
// flag has already been stored.
bool CPresentEvent::RecvEvent_GmShowHide(bool shown) {
    static const char* const op = "CPresentEvent::RecvEvent_GmShowHide";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CGameCreature* user = m_pPresent->GetUser();
    if (!PRESENT_CHECK(user != nullptr, "pUser", op)) return false;
    // The flag is written first: a presentation made later reads it.
    if (user->IsUser()) static_cast<CGameUser*>(user)->SetGmShow(shown);
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(user));
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    (void)cre->SetVisible(shown ? 1.0f : 0.5f);
    return true;
}

bool CPresentEvent::Event_CreatureScaleChanged(CGameCreature* gameCre) {
    static const char* const op = "CPresentEvent::Event_CreatureScaleChanged";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    // Returns false without a log line, unlike the null checks of the other handlers.
    if (gameCre == nullptr) return false;
    CPresentCreature* cre = m_pPresent->GetPresentCreature(IdOf(gameCre));
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    // Sets a target and not the scale itself: the presentation creature moves towards it over the
    // following ticks.
    cre->SetScaleTarget(gameCre->GetScale());
    return true;
}
