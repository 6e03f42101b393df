#pragma once
// The tooltip of one effect on a creature, as the buff icons of the character
// frames show it: a rich-text document (game/misc's builder) with the
// effect's name as its title and its description below. Main thread only.
#include <string>

class CGameCreature;
class CEffectInstance;

// Appends the document to out; false (out unchanged) without a creature, an
// effect or the effect's row.
bool BuildEffectTip(const CGameCreature* creature, const CEffectInstance* effect, std::string& out);
