// Reads arbitrary bytes as every form of the guild records: the first byte
// chooses the form (a guild, a member, a household, a territory, a building,
// a history record, a rank entry or the history list from a packet; a guild
// or a territory record from a dictionary whose blobs the rest fills). A
// refused read never crashes, overruns or leaks, and a guild read from a
// packet holds at most 999 members and no member of id 0.
#include "gs_guild_test_util.h"
#include "guild_bank.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The input split in up to n pieces at bytes 0xFF 0xFE.
std::string Piece(const uint8_t* data, size_t size, int index) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const size_t at = all.find("\xFF\xFE", start);
        if (at == std::string::npos) return std::string();
        start = at + 2;
    }
    const size_t end = all.find("\xFF\xFE", start);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64000) return 0;
    static CTestGuildSystem* system = new CTestGuildSystem;   // lives for the run
    (void)system;
    const uint8_t kind = data[0] % 10;
    ++data;
    --size;
    if (kind < 8) {
        qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        if (!packet.LoadData(data, int32_t(size), nullptr, 0)) return 0;
        switch (kind) {
        case 0: {
            CGuild guild;
            if (guild.Serialize(&packet)) {
                if (guild.GetMemberCount() > CGuild::MEMBER_COUNT_MAX || guild.FindMemberById(0)) std::abort();
                for (const auto& entry : guild.GetMembers())
                    if (entry.second->m_pGuild != &guild) std::abort();
            }
            break;
        }
        case 1: {
            SGuildMember member;
            if (member.Serialize(&packet) && member.m_llUserId == 0) std::abort();
            break;
        }
        case 2: {
            SGuildHousehold household;
            (void)household.Serialize(&packet);
            break;
        }
        case 3: {
            CGuildTerritory territory;
            (void)territory.Serialize(&packet);
            break;
        }
        case 4: {
            SGuildBuilding building;
            (void)building.Serialize(&packet);
            break;
        }
        case 5: {
            SGuildBankHistoryRecord record;
            (void)record.Serialize(&packet);
            break;
        }
        case 6: {
            SGuildRankEntry entry;
            (void)entry.Serialize(&packet);
            break;
        }
        default: {
            CGuildBankHistory history(nullptr);
            (void)history.Serialize(&packet);
            break;
        }
        }
        return 0;
    }
    qv_base::QvDict record;
    if (kind == 8) {
        static const char* const KEYS[] = {"member", "memberdata", "membercontrib", "household", "userdata", "icon"};
        for (int i = 0; i < 6; ++i) {
            const std::string piece = Piece(data, size, i);
            if (!piece.empty()) record.SetBinary(KEYS[i], piece.data(), int32_t(piece.size()));
        }
        record.GetOrAdd("level")->SetInt(int32_t(size % 7));
        CGuild guild;
        (void)guild.Load(&record);
        if (guild.GetMemberCount() > CGuild::MEMBER_COUNT_MAX || guild.FindMemberById(0)) std::abort();
        return 0;
    }
    static const char* const KEYS[] = {"building", "bank", "bankhistory"};
    for (int i = 0; i < 3; ++i) {
        const std::string piece = Piece(data, size, i);
        if (!piece.empty()) record.SetBinary(KEYS[i], piece.data(), int32_t(piece.size()));
    }
    CGuildTerritory territory;
    (void)territory.Load(&record);
    if (territory.GetBank()->GetBagCount() > CItemBags::MAX_BAGS) std::abort();
    return 0;
}
