#pragma once
// The order of the guild main window's member list: leaders and senators
// first by rank, then the other members grouped by household in household
// order (members of no household last), each group by rank; inside that,
// online before offline, higher level first, then the smaller id, so two
// distinct members never tie.
#include "guild.h"

#include <cstdint>

// Whether a is listed before b; hhA and hhB are their household indexes (-1 none).
inline bool CompareGuildMembers(const SGuildMember& a, int32_t hhA, const SGuildMember& b, int32_t hhB) {
    const bool highA = a.m_nOfficial >= GUILD_OFFICIAL_SENATOR;
    const bool highB = b.m_nOfficial >= GUILD_OFFICIAL_SENATOR;
    if (highA || highB) {
        if (a.m_nOfficial != b.m_nOfficial) return a.m_nOfficial > b.m_nOfficial;
    } else if (hhA != hhB) {
        if (hhA < 0) return false;
        if (hhB < 0) return true;
        return hhA < hhB;
    }
    if (a.m_nOfficial != b.m_nOfficial) return a.m_nOfficial > b.m_nOfficial;
    if (a.m_bOnline != b.m_bOnline) return a.m_bOnline;
    if (a.m_cLevel != b.m_cLevel) return a.m_cLevel > b.m_cLevel;
    return a.m_llUserId < b.m_llUserId;
}

// The household a member window's move sends a member to from household h
// (-1: none): on (next) or back. A manager (rank 2) skips households that
// already have one while there is such a household in that direction. False
// when the member cannot move that way (no household to go to).
bool GuildHouseholdMoveTarget(const CGuild& guild, const SGuildMember& member, int32_t h, bool next, int32_t& target);
