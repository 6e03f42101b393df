/*
 * Binds a display to its creature and shows it, then unbinds and hides it on exit; ticking changes
 * nothing.
 */
#include "hud.h"

bool CHud::Init(CPresentCreature* creature, int32_t flags) {
    (void)flags;
    if (creature == nullptr) return false;
    m_pCreature = creature;
    m_bVisible = true;
    return true;
}

void CHud::Exit(int32_t flags) {
    (void)flags;
    m_pCreature = nullptr;
    m_bVisible = false;
}

void CHud::Tick(int32_t ms) { (void)ms; }
