// Reads the creature's packet forms (full, sync, attribute change) and the
// object header from arbitrary bytes. Input: a mode byte (low 2 bits pick the
// form, bit 2 starts from a valid form of a described creature that the rest
// of the input then cuts and flips), a flags byte, a bit-part length, the bit
// part, then the byte part. A read that fails must leave the creature exactly
// as it was; a header may only make a creature.
#include "game_creature.h"
#include "game_world.h"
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

using qv_base::QvMemPacket;

CGameWorld* g_pWorld = nullptr;
CGameCreature* g_pTemplate = nullptr;

void StartOnce() {
    if (g_pWorld) return;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    g_pWorld = new CGameWorld();
    g_pWorld->AllowWireClass(1004);
    g_pTemplate = static_cast<CGameCreature*>(g_pWorld->CreateObject(1004, 5, 0, 0));
    SCreatureAttr& a = g_pTemplate->GetAttr();
    a.Name = "Fuzzy";
    a.Party = 1;
    a.Hp = 10;
    a.Level = 12;
    g_pTemplate->SetDungeon(3, 2);
    g_pTemplate->SetHome("home");
}

std::vector<uint8_t> Snapshot(CGameCreature& c) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    c.SerializeFull(&out, CGameCreature::FULL_ALL);
    c.SerializeSync(&out, 15);
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    bytes.insert(bytes.end(), out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
    const SCreatureAttr& attr = c.GetAttr();
    const auto* raw = reinterpret_cast<const uint8_t*>(&attr.Hp);
    bytes.insert(bytes.end(), raw, raw + 4);
    return bytes;
}

void Form(CGameCreature& c, QvMemPacket* packet, int form, int32_t flags) {
    switch (form) {
    case 0: c.SerializeFull(packet, flags & 1 ? CGameCreature::FULL_ALL : flags); break;
    case 1: c.SerializeSync(packet, flags & 15); break;
    default: c.SerializeAttrChange(packet); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size < 3) return 0;
    const int mode = data[0];
    const int32_t flags = data[1];
    const size_t bitBytes = std::min<size_t>(data[2], size - 3);
    std::vector<uint8_t> bits(data + 3, data + 3 + bitBytes);
    std::vector<uint8_t> bytes(data + 3 + bitBytes, data + size);
    const int form = mode & 3;
    int32_t bitCount = int32_t(bits.size() * 8);

    if (form != 3 && (mode & 4)) {
        // Start from a valid form; the byte part of the input flips and cuts it.
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        if (form == 2) g_pTemplate->GetAttr().Hp = 10 + flags;   // something changed
        Form(*g_pTemplate, &out, form, flags);
        std::vector<uint8_t> valid(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
        for (size_t i = 0; i < bytes.size() && !valid.empty(); ++i) valid[i % valid.size()] ^= bytes[i];
        if (!bits.empty() && !valid.empty()) valid.resize(valid.size() - bits[0] % (valid.size() + 1));
        bytes = valid;
        bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
        bitCount = out.GetContentBits();
    }
    if (bitCount > QvMemPacket::MAX_BITS || bytes.size() > size_t(QvMemPacket::MAX_BYTES)) return 0;
    QvMemPacket in;
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), bits.data(), bitCount)) return 0;

    if (form == 3) {
        bool created = false;
        CGameObject* object = g_pWorld->CreateObjectFromPacket(&in, &created);
        if (object && !object->IsKindOf(&CGameCreature::s_classType))
            qv_fuzz::Fail("creature forms fuzz", "header made a class that is not allowed");
        if (created) g_pWorld->DestroyObject(object, true);
        return 0;
    }
    // Automatic ids may meet one the wire chose; the world refuses those.
    CGameCreature* c = static_cast<CGameCreature*>(g_pWorld->CreateObject(1004, 0, 0, 0));
    if (!c) return 0;
    const std::vector<uint8_t> before = Snapshot(*c);
    Form(*c, &in, form, flags);
    if (in.IsError() && Snapshot(*c) != before)
        qv_fuzz::Fail("creature forms fuzz", "a failed read changed the creature");
    g_pWorld->DestroyObject(c, true);
    return 0;
}
