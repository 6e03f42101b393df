#pragma once
// A guild system for tests and fuzz targets: the shared system with an empty
// Tick and command hook, installed as the started system while it lives.
#include "gs_guild.h"
#include "guild.h"
#include "guild_territory.h"

class CTestGuildSystem final : public CGsGuild {
public:
    CTestGuildSystem() { SetGuildSystem(this); }
    ~CTestGuildSystem() override {
        if (GetGuildSystem() == this) SetGuildSystem(nullptr);
    }
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // A new guild of the id, owned by the system.
    CGuild* MakeGuild(int64_t id, uint8_t level = 1) {
        auto guild = std::make_unique<CGuild>();
        guild->SetId(id);
        guild->SetLevel(level);
        CGuild* made = guild.get();
        AddGuild(std::move(guild));
        return made;
    }
    // A new territory of the guild id, owned by the system.
    CGuildTerritory* MakeTerritory(int64_t guildId) {
        auto territory = std::make_unique<CGuildTerritory>();
        territory->SetGuildId(guildId);
        CGuildTerritory* made = territory.get();
        AddTerritory(std::move(territory));
        return made;
    }
};
