#include "game_user.h"

int32_t CGameUser::GetCredit(int16_t force) const {
    for (const SCredit& credit : m_Credits)
        if (credit.m_sForce == force) return credit.m_nValue;
    return 0;
}

void CGameUser::AddCredit(int16_t force, int32_t amount) {
    for (SCredit& credit : m_Credits) {
        if (credit.m_sForce == force) {
            credit.m_nValue += amount;
            return;
        }
    }
    m_Credits.push_back({force, amount});
}
