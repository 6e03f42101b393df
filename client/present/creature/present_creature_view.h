#pragma once
// CPresentCreatureView: the client's look of the presentation creatures. A
// creature is drawn through its own actor (the model lit by the ground, the
// fade alpha, its mount, effects, weapons, action and shadow) in each pass of
// the frame, and hovered by its actor's hit mesh or bounding box; a creature
// whose actor cannot answer (none yet, or an actor without data of its own)
// is tested as the person-sized box of the default view. Main thread only.
#include "present.h"

class CPresentCreatureView final : public IPresentCreatureView {
public:
    bool HitTest(const CPresentCreature& cre, const qv_base::QvVector3& origin, const qv_base::QvVector3& direction,
                 float maxDistance, float* distance) const override;
    // flags: the frame's pass (2 opaque, 1 transparent).
    void Render(CPresentCreature& cre, qv_graph::QvgDevice& device, uint32_t flags) override;
};
