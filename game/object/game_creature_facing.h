#pragma once
// Facing tests between creatures, for the skill conditions of the expression
// functions ("IsBack"). Main thread only.
class CGameCreature;

// Whether self stands behind the target: the angle between the target's
// facing and the direction from the target to self, wrapped into one turn
// (-pi..pi), is larger than a right angle. False without both creatures or
// when they are the same.
bool IsBehindTarget(const CGameCreature* self, const CGameCreature* target);
