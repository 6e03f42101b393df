#pragma once
// CPresentEvent (g_PresentEvent): the presentation's answers to game and
// server events that do not go through the creature registry's own
// listeners: speech over heads, equipment models, doors and flags, level-up
// and tame effects, effects asked for on a creature or on the ground, the
// hidden game master's look, creature scale, and the floating texts of the
// local player entering and leaving battle and gaining or losing an effect.
// It keeps nothing but the presentation root: every handler looks up what it
// needs when its event arrives and does nothing lasting when something is
// missing. Effect names are accepted only as plain names, whoever sends them.
// Main thread only.
#include "qv_object.h"

#include <cstdint>

class CGameCreature;
class CPresent;
struct CEffectClass;
namespace qv_base {
class QvEventBroadcast;
}
namespace ui {
struct SRichTextLine;
}

class CPresentEvent : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CPresentEvent)

public:
    // Floating-text kinds and colour of the handlers' texts.
    static constexpr uint32_t KIND_BATTLE = 0x20;
    static constexpr uint32_t KIND_EFFECT_ADDED = 0x8;
    static constexpr uint32_t KIND_EFFECT_REMOVED = 0x10;
    static constexpr uint32_t TEXT_COLOR = 0xFF00FF00;

    CPresentEvent() = default;
    ~CPresentEvent() override = default;
    CPresentEvent(const CPresentEvent&) = delete;
    CPresentEvent& operator=(const CPresentEvent&) = delete;

    // Stores the root and subscribes the twenty handlers in table order.
    virtual bool Init(CPresent* present, qv_base::QvEventBroadcast* broadcast);
    // Forgets the root and drops the subscriptions, so a later Init starts afresh.
    virtual bool Shutdown();
    CPresent* GetPresent() const { return m_pPresent; }

    bool Event_CreatureEnterBattle(CGameCreature* gameCre);
    bool Event_CreatureLeaveBattle(CGameCreature* gameCre);
    bool Event_CreatureLevelUp(CGameCreature* gameCre);
    bool Event_ChatPlaneText(int32_t creatureId, const char* text);
    bool Event_ChatRichText(int32_t creatureId, const ui::SRichTextLine* line);
    bool Event_ItemEquipmentEquiped(CGameCreature* gameCre, int32_t part);
    bool Event_ItemEquipmentUnequiped(CGameCreature* gameCre, int32_t part);
    bool Event_ItemEquipmentChanged(CGameCreature* gameCre, int32_t part);
    bool Event_CreatureBeTamedShow(int32_t creatureId, int32_t unused);
    bool Event_DoorOpened(CGameCreature* gameCre);
    bool Event_DoorClosed(CGameCreature* gameCre);
    bool Event_StickFlag(CGameCreature* gameCre);
    bool OnEvent_SkillEffectAdded(int32_t creatureId, const CEffectClass* effectClass, int32_t show);
    bool OnEvent_SkillEffectRemoved(CGameCreature* gameCre, int32_t effectId);
    bool Event_AddCreEff(int32_t creatureId, const char* effectName, const char* bone);
    bool Event_AddSceneEff(int32_t unused, const char* effectName, float x, float y);
    bool RecvEvent_GmShowHide(bool shown);
    bool Event_CreatureScaleChanged(CGameCreature* gameCre);

private:
    bool BattleText(CGameCreature* gameCre, const char* key, const char* op);
    // A green text line at the head of the presentation creature.
    void FloatText(uint32_t kind, int32_t display, const char* text, const class CPresentCreature& cre,
                   float glyphWidth, float glyphHeight);

    CPresent* m_pPresent = nullptr;
};

extern CPresentEvent g_PresentEvent;
