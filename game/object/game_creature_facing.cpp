#include "game_creature_facing.h"

#include "game_creature.h"

#include <cmath>

bool IsBehindTarget(const CGameCreature* self, const CGameCreature* target) {
    if (!self || !target || self == target) return false;
    constexpr float PI = 3.14159265f;
    constexpr float RIGHT_ANGLE = 1.5707964f;
    const float a = std::atan2(target->GetDir().y, target->GetDir().x);
    const float b = std::atan2(self->GetPos().y - target->GetPos().y, self->GetPos().x - target->GetPos().x);
    // Without the wrap, a target facing just below -x and a caster just above
    // it (a near -pi, b near pi) would read as behind.
    float d = std::fmod(a - b, 2.0f * PI);
    if (d > PI) d -= 2.0f * PI;
    if (d < -PI) d += 2.0f * PI;
    return std::fabs(d) > RIGHT_ANGLE;
}
