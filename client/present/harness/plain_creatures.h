#pragma once
// For tests of the presentation root that need creatures but not their looks:
// while an object of this class lives, every presentation creature reads a
// plain look (one model row, "m_plain" unless the test renames its actor;
// alive, not riding, no equipment or buffers) and its timers are not started
// on the engine. The creatures stand at the origin, or where their game
// creatures stand and face. Main thread only.
#include "present_creature_data.h"
#include "res_model.h"

#include <cstdint>

namespace present_harness {

class CPlainCreatures {
public:
    enum class EPlace { Origin, FollowGame };
    explicit CPlainCreatures(EPlace place = EPlace::Origin);
    ~CPlainCreatures();
    CPlainCreatures(const CPlainCreatures&) = delete;
    CPlainCreatures& operator=(const CPlainCreatures&) = delete;

    // Fires every creature timer that is due after ms (the fade runs on them).
    void Advance(uint32_t ms);

    static SModel s_Model;
};

}  // namespace present_harness
