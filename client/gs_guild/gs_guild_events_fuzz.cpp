// Arbitrary bytes to the guild system: the first byte picks one of the
// guild's 31 server events, whose arguments the rest of the bytes are, as
// message 1014 brings them (household indexes and bank cells included,
// whatever their range). The player belongs to a guild with a territory and
// a bank, made again whenever an event took it away, so every handler is
// reached. The system must answer without a crash, an overrun or a hang,
// and the guild's households must stay within its capacity.
#include "gs_guild_clt.h"
#include "gs_harness.h"

#include "game_client.h"
#include "game_user.h"
#include "guild.h"
#include "guild_territory.h"
#include "qv_decl_shared_events.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGsGuildClt::s_classType};

struct CFuzzHarness final : gs_harness::GsHarnessTest {
    void TestBody() override {}
};

constexpr int64_t GUILD_ID = 7;

CFuzzHarness* Harness() {
    static CFuzzHarness* harness = [] {
        auto* made = new CFuzzHarness();   // kept to the process's end
        made->SetUp();
        made->m_pDir = std::make_unique<qv_test::ScratchDir>("fuzz_guild");
        made->m_cwd.emplace(made->m_pDir->Path());
        if (!made->Start("chat = CHarnessChatSystem\nguild = CGsGuildClt")) {
            std::fprintf(stderr, "guild fuzz: the harness's world does not start\n");
            std::abort();
        }
        made->user->SetDbId(100);
        GetGuildSettings().GuildHouseHoldCapacity = {2, 4, 6, 8, 10};
        return made;
    }();
    return harness;
}

// The player's guild (level 2, household capacity 4) and its territory.
void EnsureGuild(CGsGuildClt& system, CGameUser& user) {
    if (system.FindGuild(GUILD_ID) == nullptr) {
        auto guild = std::make_unique<CGuild>();
        guild->SetId(GUILD_ID);
        guild->SetName("Lotus");
        guild->SetLevel(2);
        auto member = std::make_unique<SGuildMember>();
        member->m_llUserId = 100;
        member->m_strName = "me";
        member->m_nOfficial = GUILD_OFFICIAL_LEADER;
        (void)guild->AddMember(member, false);
        (void)guild->AddHousehold("East");
        (void)system.AddGuild(std::move(guild));
    }
    user.SetGuildId(GUILD_ID);
    if (system.FindTerritory(GUILD_ID) == nullptr) {
        auto territory = std::make_unique<CGuildTerritory>();
        territory->SetGuildId(GUILD_ID);
        (void)system.AddTerritory(std::move(territory));
    }
}

const qv_base::QvEventDef* const EVENTS[] = {
    &g_evdaz_guild_ui_create_show,      &g_evdaz_guild_create,
    &g_evdaz_guild_to_destroy,          &g_evdaz_guild_real_destroy,
    &g_evdaz_guild_invite,              &g_evdaz_guild_response,
    &g_evdaz_guild_user_joined,         &g_evdaz_guild_user_left,
    &g_evdaz_guild_bulletin,            &g_evdaz_guild_household_update,
    &g_evdaz_guild_data,                &g_evdaz_guild_user_data_change,
    &g_evdaz_guild_leader_change,       &g_evdaz_guild_user_vavudi_changed,
    &g_evdaz_guild_user_title_changed,  &g_evdaz_guild_user_official_changed,
    &g_evdaz_guild_user_level_changed,  &g_evdaz_guild_user_area_changed,
    &g_evdaz_guild_user_contribute_changed, &g_evdaz_guildterr_data,
    &g_evdaz_guildterr_contribute_show, &g_evdaz_guildterr_enter,
    &g_evdaz_guildterr_leave,           &g_evdaz_guildbank_data,
    &g_evdaz_guildbank_item_update,     &g_evdaz_guildbank_item_exchange_grid,
    &g_evdaz_guildbank_item_removed,    &g_evdaz_guildbank_item_added,
    &g_evdaz_guildbank_money_updated,   &g_evdaz_guildbank_history_data,
    &g_evdaz_guild_rank_data,
};
static_assert(std::size(EVENTS) == 31);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CFuzzHarness* harness = Harness();
    auto* guild = dynamic_cast<CGsGuildClt*>(harness->System("guild"));
    EnsureGuild(*guild, *harness->user);
    const qv_base::QvEventDef* event = EVENTS[data[0] % std::size(EVENTS)];
    const uint16_t id = event->GetRemoteID();
    const int32_t before = guild->FindGuild(GUILD_ID)->GetHouseholdCount();
    std::vector<uint8_t> bytes = {uint8_t(id), uint8_t(id >> 8)};
    bytes.insert(bytes.end(), data + 1, data + size);
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    (void)harness->client->GetClientSender().ReceiveEvent(&in, guild);
    // A household event never grows the list past the guild's capacity,
    // whatever index it names.
    if (event == &g_evdaz_guild_household_update) {
        const CGuild* record = guild->FindGuild(GUILD_ID);
        if (record != nullptr && record->GetHouseholdCount() > std::max(before, record->GetHouseholdCapacity()))
            std::abort();
    }
    harness->chats.clear();
    harness->boxes.clear();
    harness->sent.clear();
    return 0;
}
