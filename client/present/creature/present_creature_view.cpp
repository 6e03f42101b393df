/*
 * Sends picking and drawing of a creature on to its actor or to the creature itself, and picks
 * with the default view's box when there is no actor able to answer.
 */
#include "present_creature_view.h"

#include "present_actor.h"
#include "present_creature.h"

bool CPresentCreatureView::HitTest(const CPresentCreature& cre, const qv_base::QvVector3& origin,
                                   const qv_base::QvVector3& direction, float maxDistance, float* distance) const {
    const IPresentActor* actor = cre.GetActor();
    if (actor == nullptr || !actor->CanHitTest())
        return GetBoxCreatureView().HitTest(cre, origin, direction, maxDistance, distance);
    // The actor takes plain float triples, so both vectors are unpacked in x, y, z order.
    const float from[3] = {origin.x, origin.y, origin.z};
    const float along[3] = {direction.x, direction.y, direction.z};
    return actor->HitTest(from, along, maxDistance, distance);
}

void CPresentCreatureView::Render(CPresentCreature& cre, qv_graph::QvgDevice& device, uint32_t flags) {
    (void)device;   // the creature's actors hold the device they were built for
    cre.Render(flags, int32_t(flags));
}
