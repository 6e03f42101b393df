#pragma once
// CPresentCache: at start-up, loads the actor, skin and material files the
// game shows most and holds one reference to each until Shutdown, so the
// actor system never loads them while the player plays. "Debug"/"EscapeCache"
// switches it off. Main thread only.
#include "present_actor.h"

#include <cstdint>
#include <string>
#include <vector>

struct SModel;
namespace qv_base {
class QvIni;
}

class CPresentCache {
public:
    // The common effects every session shows, in load order.
    static const char* const s_aszFixedEffects[20];

    explicit CPresentCache(IPresentActorSystem& actors) : m_Actors(actors) {}
    ~CPresentCache() { Shutdown(); }
    CPresentCache(const CPresentCache&) = delete;
    CPresentCache& operator=(const CPresentCache&) = delete;

    // Preloads unless "EscapeCache" is set or the cache already holds objects.
    bool Init(qv_base::QvIni* userConfig);
    bool Shutdown();
    bool AddObject(int32_t kind, const char* name);

    // Cached rows (non-zero id, bCache set): act, the four skins, the material
    // library, the dead model; then the hair and head skins.
    void PreloadModels(const std::vector<const SModel*>& rows);
    void PreloadEffects();

    // What was asked for, "kind:name", in order (loaded or not).
    const std::vector<std::string>& GetRequests() const { return m_vecRequest; }
    size_t GetHeldCount() const { return m_vecHeld.size(); }

private:
    IPresentActorSystem& m_Actors;
    std::vector<uint32_t> m_vecHeld;
    std::vector<std::string> m_vecRequest;
};
