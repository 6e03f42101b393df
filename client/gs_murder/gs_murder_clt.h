#pragma once
// CGsMurderClt: the client side of the game system "murder" (bounties), so
// far what the head-up displays need and the chat shows: a posted bounty
// ("daz_murder_begin") is announced and, when it names the local player,
// marks that player (the murder mark over the name) and tells him who posted
// it; a finished one ("daz_murder_end") is announced and clears the mark.
// The contracts themselves are the shared part's (CGsMurder). Main thread only.
#include "gs_murder.h"

#include <cstdint>
#include <string>

class CGameUser;
class CGameWorld;
namespace qv_base {
class QvMemPacket;
}

class CGsMurderClt : public CGsMurder {
    QV_OBJECT_DECLARE(CGsMurderClt)

public:
    static constexpr uint32_t MESSAGE_FLAGS = 0x12;
    static constexpr uint32_t BOUNTY_CHANNEL = 14;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;
    // The local player, or null; the default is the world stage's.
    using UserLookup = CGameUser* (*)();
    // Where the announcements go; the default is the chat's system messages.
    using Announce = void (*)(const std::string& text, uint32_t flags, uint32_t channel);

    // The shared part's settings, through the client's script manager.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    void OnMurderBegin(qv_base::QvMemPacket* packet);
    void OnMurderEnd(const int64_t* id, const char* firstName, const char* targetName);
    // The reward as gold, silver and copper with their words, nothing for 0.
    static std::string RewardText(uint32_t copper);

    static void SetUserLookup(UserLookup lookup);
    static void SetAnnounce(Announce announce);
};

// The world's "murder" system, or null.
CGsMurderClt* GetMurderSystem(CGameWorld* world);
