// Reads the dungeon's wire and stored forms from arbitrary bytes: the first
// byte chooses the form (the running dungeon, a dungeon-team member, a whole
// team, the team attributes, a ranking line, a ranking list, or a team loaded from a
// dictionary whose three blocks are cut from the input); the rest is the
// packet's byte part. What is read is written again. Nothing may crash,
// overrun, hang or leak.
#include "gs_dungeon.h"
#include "qv_dict.h"
#include "qv_fuzz_files.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The flat form of a packet holding the bytes.
std::string Flat(const std::string& bytes) {
    std::string flat;
    const size_t n = std::min<size_t>(bytes.size(), 0xFFFF);
    flat.push_back(char(n & 0xFF));
    flat.push_back(char(n >> 8));
    flat.append(bytes, 0, n);
    flat.append(2, '\0');
    return flat;
}

// The shared system with the side's own operations left empty: the ranking lists.
struct FuzzDungeons final : CGsDungeon {
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

void WriteBack(auto& record) {
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, 8);
    out.BeginWrite();
    (void)record.Serialize(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > size_t(qv_base::QvMemPacket::MAX_BYTES)) return 0;
    const uint8_t mode = data[0];
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, 8);
    if (!packet.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) return 0;
    switch (mode % 7) {
    case 0: {
        CDungeon dungeon;
        (void)dungeon.Serialize(&packet);
        WriteBack(dungeon);
        break;
    }
    case 1: {
        SDungeonTeamMember member;
        (void)member.Serialize(&packet);
        WriteBack(member);
        break;
    }
    case 2: {
        CDungeonTeam team;
        (void)team.Serialize(&packet);
        WriteBack(team);
        break;
    }
    case 3: {
        CDungeonTeam team;
        (void)team.SerializeAttrib(&packet);
        break;
    }
    case 4: {
        SDungeonTeamRankLine line;
        (void)line.Serialize(&packet);
        WriteBack(line);
        break;
    }
    case 6: {
        static FuzzDungeons dungeons;
        (void)dungeons.ReadRankList(mode & 1, &packet);
        if (dungeons.GetRankList(mode & 1).size() > size_t(qv_base::QvMemPacket::MAX_BYTES) / 11) abort();
        break;
    }
    default: {
        const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data + 1, size - 1, 3);
        qv_base::QvDict dict;
        const char* const keys[] = {"member", "memberdata", "joinlimit"};
        for (size_t i = 0; i < pieces.size(); ++i) {
            // Odd modes store the piece as it is, even ones in the flat packet form.
            const std::string block = (mode & 0x40) ? pieces[i] : Flat(pieces[i]);
            dict.SetBinary(keys[i], block.data(), int32_t(block.size()));
        }
        dict.GetOrAdd("dbid")->SetInt(int32_t(mode));
        dict.GetOrAdd("name")->SetString("fuzz");
        CDungeonTeam team;
        if (team.Load(&dict)) {
            qv_base::QvDict saved;
            if (!team.Save(&saved)) abort();
        }
        break;
    }
    }
    return 0;
}
