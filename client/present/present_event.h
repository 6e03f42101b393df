#pragma once
// CPresentEvent: the presentation's answers to game events that do not go
// through the creature registry's own listeners. So far: effects asked for on
// a creature or on the ground, locally or by the server. Names are accepted
// only as plain effect names, whoever sends them. Main thread only.
#include "qv_object.h"

#include <cstdint>

class CPresent;
namespace qv_base {
class QvEventBroadcast;
}

class CPresentEvent : public qv_base::QvObject {
public:
    bool Init(CPresent* present, qv_base::QvEventBroadcast* broadcast);
    bool Shutdown();

    bool Event_AddCreEff(int32_t creatureId, const char* effectName, const char* bone);
    bool Event_AddSceneEff(int32_t unused, const char* effectName, float x, float y);

private:
    CPresent* m_pPresent = nullptr;
};
