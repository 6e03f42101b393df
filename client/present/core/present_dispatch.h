#pragma once
// What the action and damage dispatch of the presentation root shares with
// its callers: one damage result to show, the damage list that the skill
// client raises with "release_damage_list", and the sound seam of the
// critical hit. The dispatch itself is part of CPresent (present_dispatch.cpp).
// Main thread only.
#include <cstdint>
#include <vector>

// One entry of a release's damage list, as the server sends it.
struct SSkillDamage {
    uint32_t dwTargetId = 0;
    uint32_t dwFlags = 0;
    int32_t nValue = 0;
};
// The list raised with "release_damage_list" (its third argument points to one).
using SkillDamageList = std::vector<SSkillDamage>;

// One damage result to show.
struct SDamageShow {
    uint32_t dwAttackerId = 0;
    uint32_t dwTargetId = 0;
    uint32_t dwFlags = 0;
    int32_t nValue = 0;    // damage (positive) or healing (negative); 0 shows no number
    uint32_t dwTime = 0;   // the engine tick when it was received
};

// Bits of SDamageShow::dwFlags.
namespace damage_flags {
constexpr uint32_t HIT = 0x1;
inline uint32_t Dodge(uint32_t f) { return (f >> 1) & 3; }
inline uint32_t Parry(uint32_t f) { return (f >> 3) & 3; }
constexpr uint32_t CRITICAL = 0x20;
// 1 an attack's hit (waits for it), 2 periodic, 3 other; 0 is invalid.
inline uint32_t Kind(uint32_t f) { return (f >> 6) & 3; }
inline uint32_t HitCount(uint32_t f) { return (f >> 8) & 0x1F; }
constexpr uint32_t SPECIAL_MASK = 0xE000;
inline uint8_t Sequence(uint32_t f) { return uint8_t(f >> 24); }
}  // namespace damage_flags

// Plays a sound file at a world point (3D, full volume).
using PresentSoundPlayer = void (*)(const char* file, const float pos[3]);

// Whether an end stamp has passed: now is strictly more than waitMs after
// since, measured across the tick's wrap at 2^32.
inline bool IsWaitOver(uint32_t since, uint32_t now, uint32_t waitMs) { return uint32_t(now - since) > waitMs; }
