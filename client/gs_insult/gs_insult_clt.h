#pragma once
// CGSInsultClt: the client side of the insult system (corpse pulling). When
// the game logic binds a corpse to the creature that drags it ("cre_set_binder")
// the corpse's figure gets the effect "eff_pullcorpse" at its root bone, and
// every world tick the effect is stretched from the corpse to its binder's
// mid-body point and turned toward it; while the binder is out of view the
// effect freezes, and it goes at once when the corpse is released. A dragged
// NPC corpse keeps lying in its "dead" pose. With "OpenFlag" 0 in
// "config/insult.lua" nothing is subscribed and nothing is shown. It sends
// nothing. Main thread only (the world tick and the event dispatch).
#include "gs_insult.h"
#include "net_remote_event.h"

#include <cstdint>

class CGameCreature;
class CPresent;
class CPresentCreature;
namespace qv_base {
class QvEventBroadcast;
}

class CGSInsultClt : public CGSInsult {
    QV_OBJECT_DECLARE(CGSInsultClt)

public:
    static constexpr const char* EFFECT = "eff_pullcorpse";
    static constexpr const char* BONE = "root";
    static constexpr const char* DEAD_POSE = "dead";
    static constexpr float BODY_HEIGHT = 0.5f;
    // Turns the corpse-to-binder distance into the effect's length scale.
    static constexpr float DISTANCE_DIVISOR = 150.0f;

    CGSInsultClt();

    // The shared part's configuration (through the client's script manager);
    // with the system open, the binder and enter-scene events.
    bool Init(qv_base::QvIni* ini) override;
    // Stretches every bound corpse's effect toward its binder.
    void Tick(int32_t ms) override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    void Event_CreSetBinder(CGameCreature* gameCre);
    void Event_PresentCreEnterScene(CPresentCreature* presentCre);

    // The presentation whose creatures are shown (null: the client's).
    static void SetPresent(CPresent* present);

private:
    // The effect on the corpse's figure, a dragged NPC corpse kept dead; a
    // failure is logged with the caller's line.
    void AttachEffect(CPresentCreature* presentCre, CGameCreature* gameCre, const char* function, int line);

    CNetSysEventClient m_Sender;
    qv_base::QvEventBroadcast* m_pListening = nullptr;   // the broadcast subscribed to
};
