// The guild client's burst on opening the guild page: the "daz_guild_data"
// form of a guild of 200 members in 10 households read into the client's
// existing record, then the member list put in the page's order (rank,
// household, online, level, id) with each member's household looked up, as
// the main window's rebuild does before it fills its lines. The goal is
// under 2 ms for both.
#include "gs_guild.h"
#include "gs_guild_sort.h"
#include "guild.h"
#include "qv_mem_packet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> GuildData() {
    GetGuildSettings().GuildMaxLevel = 5;
    GetGuildSettings().GuildMemberCapacity = {40, 80, 120, 160, 200};
    CGuild guild;
    guild.SetId(7);
    guild.SetName("SampleGuild");
    guild.SetLevel(5);
    guild.SetBulletin(nullptr, std::string(180, 'b'), false);
    for (int64_t id = 1; id <= 200; ++id) {
        auto member = std::make_unique<SGuildMember>();
        member->m_llUserId = 1000 + id;
        member->m_strName = "member" + std::to_string(id);
        member->m_nOfficial = id == 1 ? GUILD_OFFICIAL_LEADER : id < 4 ? GUILD_OFFICIAL_SENATOR : int32_t(id % 3);
        member->m_bOnline = id % 2 == 0;
        member->m_cLevel = uint8_t(20 + id % 60);
        (void)guild.AddMember(member, false);
    }
    for (int64_t h = 0; h < 10; ++h) {
        const int32_t index = guild.AddHousehold("house" + std::to_string(h));
        // 19 of every 20 members in a household; the rest in none.
        for (int64_t id = 1 + h * 20; id < (h + 1) * 20; ++id) guild.GetHousehold(index)->m_Members.push_back(1000 + id);
    }
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    out.WriteValue(int64_t(7));
    if (!guild.Serialize(&out)) return {};
    return {out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()};
}

void BM_GuildDataThenSortedList(benchmark::State& state) {
    const std::vector<uint8_t> data = GuildData();
    CGuild guild;
    std::vector<std::pair<SGuildMember*, int32_t>> sorted;
    sorted.reserve(200);
    for (auto _ : state) {
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        int64_t id = 0;
        if (data.empty() || !in.LoadData(data.data(), int32_t(data.size()), nullptr, 0) || !in.ReadValue(id) ||
            !guild.Serialize(&in) || guild.GetMemberCount() != 200 || guild.GetHouseholdCount() != 10) {
            state.SkipWithError("the guild data does not read");
            break;
        }
        sorted.clear();
        for (const auto& entry : guild.GetMembers())
            sorted.emplace_back(entry.second.get(), guild.GetHouseholdIndexOfMember(entry.first));
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return CompareGuildMembers(*a.first, a.second, *b.first, b.second);
        });
        benchmark::DoNotOptimize(sorted.front());
    }
}
BENCHMARK(BM_GuildDataThenSortedList)->Unit(benchmark::kMicrosecond);

}  // namespace

