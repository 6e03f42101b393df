// Loads a user record whose "data" block comes from arbitrary bytes. Input: a
// mode byte, then the block. Mode bit 1 starts from the byte part of a saved
// record of a described user and takes the rest of the input as edits (three
// bytes each: offset low, offset high, xor mask; an offset past the end cuts
// the bytes there). Mode bit 0 appends the correct check value to the byte
// part (so the reader gets past the check); otherwise the bytes are the flat
// block as stored. A record that loads must save again and that save must load.
#include "game_user.h"
#include "game_world.h"
#include "qv_dict.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using qv_base::QvDict;
using qv_base::QvMemPacket;

CGameWorld* g_pRecordWorld = nullptr;
std::vector<uint8_t> g_Template;   // byte part of a saved record, without its check value

void StartRecordWorld() {
    if (g_pRecordWorld) return;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    g_pRecordWorld = new CGameWorld();
    auto* user = static_cast<CGameUser*>(g_pRecordWorld->CreateObject(1005, 0, 0, 0));
    user->SetDbId(7);
    user->GetAttr().Level = 12;
    user->GetAttr().Hp = 0;
    user->SetDecCount(3, 5);
    user->SetUltraBank(2, 9);
    user->SetCredits({{1, 10}, {2, 20}});
    const uint8_t shortcut[] = {3, 0, 7};
    user->SetShortcut(shortcut, 3);
    QvDict saved;
    if (!user->Save(&saved)) qv_fuzz::Fail("user record fuzz", "template did not save");
    QvMemPacket packet;
    if (!packet.LoadFromBlock(*saved.Get("data")->GetBlock()))
        qv_fuzz::Fail("user record fuzz", "template did not load");
    g_Template.assign(packet.GetBuffer(), packet.GetBuffer() + packet.GetByteLimit() - 4);
    g_pRecordWorld->DestroyObject(user, true);
}

std::vector<uint8_t> Edited(const uint8_t* edits, size_t size) {
    std::vector<uint8_t> bytes = g_Template;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const size_t offset = size_t(edits[i]) | size_t(edits[i + 1]) << 8;
        if (offset >= bytes.size()) {
            bytes.resize(offset % (bytes.size() + 1));
        } else {
            bytes[offset] ^= edits[i + 2];
        }
    }
    return bytes;
}

std::vector<uint8_t> Flat(const std::vector<uint8_t>& bytes) {
    QvMemPacket packet(64000, 0);
    packet.BeginWrite();
    packet.WriteData(bytes.data(), int32_t(bytes.size()));
    int32_t flatSize = packet.GetBufferSize();
    std::vector<uint8_t> flat(static_cast<size_t>(flatSize));
    packet.SaveToBuffer(flat.data(), flatSize);
    return flat;
}

std::vector<uint8_t> WithCheck(const uint8_t* data, size_t size) {
    if (size > 64000 - 4) size = 64000 - 4;
    QvMemPacket packet(64000, 0);
    packet.BeginWrite();
    packet.WriteData(data, int32_t(size));
    uint32_t check = UserRecordCheckValue(data, int32_t(size));
    packet.Serialize(check);
    int32_t flatSize = packet.GetBufferSize();
    std::vector<uint8_t> flat(static_cast<size_t>(flatSize));
    packet.SaveToBuffer(flat.data(), flatSize);
    return flat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartRecordWorld();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> block;
    if (mode & 2) {
        std::vector<uint8_t> bytes = Edited(data + 1, size - 1);
        block = (mode & 1) ? WithCheck(bytes.data(), bytes.size()) : Flat(bytes);
    } else {
        block = (mode & 1) ? WithCheck(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
    }
    QvDict record;
    record.GetOrAdd("dbid")->SetInt64(7);
    record.GetOrAdd("name")->SetString("Fuzzy");
    record.GetOrAdd("data")->SetBlob(block.data(), int32_t(block.size()));

    auto* user = static_cast<CGameUser*>(g_pRecordWorld->CreateObject(1005, 0, 0, 0));
    if (!user) qv_fuzz::Fail("user record fuzz", "no user");
    const bool loaded = user->Load(&record);
    if (!loaded && (mode & 3) == 3 && size == 1)
        qv_fuzz::Fail("user record fuzz", "the unedited template did not load");
    if (loaded) {
        QvDict saved;
        if (!user->Save(&saved)) qv_fuzz::Fail("user record fuzz", "a loaded user did not save");
        saved.GetOrAdd("dbid")->SetInt64(7);
        auto* again = static_cast<CGameUser*>(g_pRecordWorld->CreateObject(1005, 0, 0, 0));
        if (!again->Load(&saved)) qv_fuzz::Fail("user record fuzz", "a saved record did not load");
        if (again->GetAttr().Level != user->GetAttr().Level || again->GetCredits().size() != user->GetCredits().size())
            qv_fuzz::Fail("user record fuzz", "the saved record differs");
        g_pRecordWorld->DestroyObject(again, true);
    }
    g_pRecordWorld->DestroyObject(user, true);
    return 0;
}
